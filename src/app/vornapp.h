// The toolkit application: names the application, installs the real message boxes and prompts,
// runs the start-up, the event loop and the shut-down. Its exit status is the code a movie set
// with "qel.Application.exitWithCode" (0 otherwise); a failed start ends with a non-zero status.
#pragma once

#include <wx/app.h>

class VornApp : public wxApp {
public:
    bool OnInit() override;
    int OnRun() override;
    int OnExit() override;
};

wxDECLARE_APP(VornApp);

// Message boxes and text prompts as real dialogs (the Messages seam).
void InstallDialogMessageHandlers();
