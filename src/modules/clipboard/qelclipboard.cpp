// The Clipboard module's command table. No command tests its arguments; every one gives "".
// The work runs on the main thread (a call from the asynchronous thread waits for it there)
// and only when the toolkit runs on a display.
#include "modules/clipboard/qelclipboard.h"

#include "core/mainthread.h"
#include "core/moduleframe.h"
#include "desktop/desktopclipboard.h"
#include "desktop/desktopinput.h"

#include <wx/app.h>

#include <X11/keysym.h>

namespace {

template <class Work>
void RunOnDesktop(Work work) {
    RunOnMainThread([&] {
        wxAppConsole* app = wxAppConsole::GetInstance();
        if (app && app->IsGUI() && DesktopInput::HaveDisplay()) work();
    });
}

// Every command's result.
template <class Work>
qelVariant OnDesktop(Work work) {
    RunOnDesktop(work);
    return NewString("");
}

qelVariant clear(const vorn4CallInfo_t*, int, qelVariant*) {
    return OnDesktop([] { DesktopClipboard::Clear(); });
}

qelVariant copyString(const vorn4CallInfo_t*, int argc, qelVariant* argv) {
    if (argc < 1 || !argv) return NewString("");
    // A number reads as its text.
    const char* text = qelVariantGetString(argv[0]);
    const std::string utf8 = text ? text : "";
    return OnDesktop([&] { DesktopClipboard::SetText(utf8); });
}

qelVariant copy(const vorn4CallInfo_t*, int, qelVariant*) {
    return OnDesktop([] { DesktopInput::ControlChord(XK_c); });
}

qelVariant cut(const vorn4CallInfo_t*, int, qelVariant*) {
    return OnDesktop([] { DesktopInput::ControlChord(XK_x); });
}

qelVariant paste(const vorn4CallInfo_t*, int, qelVariant*) {
    return OnDesktop([] { DesktopInput::ControlChord(XK_v); });
}

}  // namespace

module_t qelClipboard::g_module = {qelClipboard::Initialise, qelClipboard::Shutdown, nullptr, 0};

module_t* qelClipboard::GetModule() {
    if (!g_module.Initialise) g_module = {Initialise, Shutdown, nullptr, 0};
    return &g_module;
}

bool qelClipboard::Initialise() {
    ModuleAddCommand(g_module, "qel.Clipboard.clear", clear, ProxyCallback);
    ModuleAddCommand(g_module, "qel.Clipboard.copyString", copyString, ProxyCallback);
    ModuleAddCommand(g_module, "qel.Clipboard.copy", copy, ProxyCallback);
    ModuleAddCommand(g_module, "qel.Clipboard.cut", cut, ProxyCallback);
    ModuleAddCommand(g_module, "qel.Clipboard.paste", paste, ProxyCallback);
    return true;
}

void qelClipboard::Shutdown() {
    // A clipboard manager, where one runs, keeps the text after the runtime has gone.
    RunOnDesktop([] { DesktopClipboard::Store(); });
    ModuleClear(g_module);
}
