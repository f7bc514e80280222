#include "app/vornapp.h"

#include "app/app.h"
#include "app/choosers.h"
#include "app/vornformevents.h"
#include "core/messages.h"

#include <wx/image.h>
#include <wx/msgdlg.h>
#include <wx/textdlg.h>

void InstallDialogMessageHandlers() {
    Messages::SetBoxRequestHandler([](const Messages::BoxRequest& box) {
        wxWindow* parent = box.noParent || !wxTheApp ? nullptr : wxTheApp->GetTopWindow();
        wxMessageDialog dialog(parent, box.text, box.caption, box.style);
        if (!box.yesLabel.empty() || !box.noLabel.empty()) dialog.SetYesNoLabels(box.yesLabel, box.noLabel);
        switch (dialog.ShowModal()) {
            case wxID_YES: return wxYES;
            case wxID_NO: return wxNO;
            case wxID_CANCEL: return wxCANCEL;
            default: return wxOK;
        }
    });
    Messages::SetPromptHandler([](const wxString& message, const wxString& caption, const wxString& defaultValue,
                                  bool password, wxString& answer) {
        wxWindow* parent = wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
        if (password) {
            wxPasswordEntryDialog dialog(parent, message, caption, defaultValue, wxTextEntryDialogStyle | wxCENTRE);
            dialog.Centre();
            if (dialog.ShowModal() != wxID_OK) return false;
            answer = dialog.GetValue();
            return true;
        }
        // A text prompt has no parent and is centred on the screen.
        wxTextEntryDialog dialog(nullptr, message, caption, defaultValue, wxTextEntryDialogStyle | wxCENTRE);
        dialog.CentreOnScreen();
        if (dialog.ShowModal() != wxID_OK) return false;
        answer = dialog.GetValue();
        return true;
    });
    Messages::SetChooserHandler(RunChooser);
}

bool VornApp::OnInit() {
    // The base OnInit is not called: it would parse the arguments and refuse unknown options.
    SetAppDisplayName(GetAppName());
    // A movie's bad input must never raise an assertion dialog of the toolkit.
    wxSetAssertHandler(nullptr);
    wxInitAllImageHandlers();
    InstallDialogMessageHandlers();
    FormEventSinks sinks = GetFormEventSinks();
    sinks.exitHandler = [] { return App::GetSingleton().m_bExitHandler.load(); };
    SetFormEventSinks(std::move(sinks));

    App& app = App::GetSingleton();
    if (!app.Initialise()) {
        app.Shutdown();
        return false;  // the toolkit then ends the process with a non-zero status
    }
    return true;
}

int VornApp::OnRun() {
    wxApp::OnRun();
    return App::GetSingleton().GetExitCode();
}

int VornApp::OnExit() {
    App& app = App::GetSingleton();
    app.Shutdown(app.GetExitCode());
    return wxApp::OnExit();
}
