// The one road by which the runtime shows a message box or asks for a line of text. The
// application installs handlers that show real dialogs; tests and tools install recorders. The
// handler always runs on the main thread: a call from another thread waits for it there.
#pragma once

#include <wx/defs.h>
#include <wx/string.h>

#include <functional>

namespace Messages {

// Returns wxOK, wxYES, wxNO or wxCANCEL.
using BoxHandler = std::function<int(const wxString& text, const wxString& caption, long style)>;
// Returns false when the user cancelled; answer holds the text entered.
using PromptHandler = std::function<bool(const wxString& message, const wxString& caption,
                                         const wxString& defaultValue, bool password, wxString& answer)>;

void SetBoxHandler(BoxHandler handler);
void SetPromptHandler(PromptHandler handler);

// Without a handler a box answers wxOK (wxYES for a Yes/No box) and a prompt is cancelled.
int Show(const wxString& text, const wxString& caption, long style = wxOK | wxCENTRE);
// Shows the box without waiting for the answer when called off the main thread.
void ShowLater(const wxString& text, const wxString& caption, long style = wxOK | wxCENTRE);
bool Prompt(const wxString& message, const wxString& caption, const wxString& defaultValue, bool password,
            wxString& answer);

}  // namespace Messages
