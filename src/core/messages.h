// The one road by which the runtime shows a message box, asks for a line of text or lets the
// user choose files and folders. The application installs handlers that show real dialogs;
// tests and tools install recorders. The handler always runs on the main thread: a call from
// another thread waits for it there.
#pragma once

#include <wx/defs.h>
#include <wx/string.h>

#include <functional>
#include <vector>

namespace Messages {

// One message box: its text, caption and wxMessageDialog style, with the labels of its Yes and
// No buttons (empty: the toolkit's own) and whether it is shown without a parent window,
// centred on the screen.
struct BoxRequest {
    wxString text;
    wxString caption;
    long style = wxOK | wxCENTRE;
    wxString yesLabel;
    wxString noLabel;
    bool noParent = false;
};

enum class ChooserKind { Open, Save, Folder };

// One file or folder chooser. The types are the file-name endings the chooser lets the user
// take, compared without case (empty: every type).
struct ChooserRequest {
    ChooserKind kind = ChooserKind::Open;
    wxString title;
    wxString message;
    wxString buttonLabel;  // the accept button's label (empty: the toolkit's own)
    wxString directory;    // the folder it starts in
    wxString fileName;     // the name selected (open) or proposed (save) at the start
    std::vector<wxString> types;
    bool multiple = false;
};

// Returns wxOK, wxYES, wxNO or wxCANCEL.
using BoxHandler = std::function<int(const wxString& text, const wxString& caption, long style)>;
using BoxRequestHandler = std::function<int(const BoxRequest& box)>;
// Returns false when the user cancelled; answer holds the text entered.
using PromptHandler = std::function<bool(const wxString& message, const wxString& caption,
                                         const wxString& defaultValue, bool password, wxString& answer)>;
// Returns the chosen paths in order; none when the user cancelled.
using ChooserHandler = std::function<std::vector<wxString>(const ChooserRequest& chooser)>;

// A box handler that needs only the text, caption and style (the labels and parent are dropped).
void SetBoxHandler(BoxHandler handler);
void SetBoxRequestHandler(BoxRequestHandler handler);
void SetPromptHandler(PromptHandler handler);
void SetChooserHandler(ChooserHandler handler);

// Without a handler a box answers wxOK (wxYES for a Yes/No box), a prompt and a chooser are
// cancelled.
int Show(const wxString& text, const wxString& caption, long style = wxOK | wxCENTRE);
int Show(const BoxRequest& box);
// Shows the box without waiting for the answer when called off the main thread.
void ShowLater(const wxString& text, const wxString& caption, long style = wxOK | wxCENTRE);
bool Prompt(const wxString& message, const wxString& caption, const wxString& defaultValue, bool password,
            wxString& answer);
std::vector<wxString> Choose(const ChooserRequest& chooser);

}  // namespace Messages
