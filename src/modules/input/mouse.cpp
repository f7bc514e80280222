#include "modules/input/mouse.h"

#include "core/mainthread.h"
#include "desktop/desktopinput.h"

#include <wx/app.h>
#include <wx/utils.h>
#include <wx/window.h>

namespace {

int g_hidden = 0;  // main thread only
constexpr unsigned long kClickSettleMs = 100;

// True when the toolkit's GUI runs on a display (main thread).
bool HaveDesktop() {
    wxAppConsole* app = wxAppConsole::GetInstance();
    return app && app->IsGUI() && DesktopInput::HaveDisplay();
}

// Runs the work on the main thread when there is a desktop to work on.
template <class Work>
void OnDesktop(Work work) {
    RunOnMainThread([&] {
        if (HaveDesktop()) work();
    });
}

void WarpInTopWindow(int x, int y) {
    wxWindow* top = wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
    if (top) top->WarpPointer(x, y);
}

}  // namespace

void Mouse::setPosition(int x, int y) {
    OnDesktop([&] { WarpInTopWindow(x, y); });
}

std::vector<int> Mouse::getPosition() {
    std::vector<int> position;
    OnDesktop([&] {
        const wxPoint point = wxGetMousePosition();
        position = {point.x, point.y};
    });
    return position;
}

void Mouse::generateEvent(const wxString& kind, int x, int y, bool restore) {
    unsigned button = 0;
    if (kind == "LC") button = 1;
    else if (kind == "RC") button = 3;
    else if (kind != "MC" && kind != "LDC") return;
    OnDesktop([&] {
        int oldX = 0, oldY = 0;
        const bool remembered = DesktopInput::PointerPosition(oldX, oldY);
        WarpInTopWindow(x, y);
        if (button) DesktopInput::Click(button);
        // After a click the window manager is given time to let the click through first.
        if (restore && remembered) DesktopInput::MovePointer(oldX, oldY, button ? kClickSettleMs : 0);
    });
}

void Mouse::hide() {
    OnDesktop([] {
        if (g_hidden++ == 0) DesktopInput::HideCursor();
    });
}

void Mouse::show() {
    OnDesktop([] {
        if (g_hidden == 0) return;  // nothing hidden: a show would be an X error
        if (--g_hidden == 0) DesktopInput::ShowCursor();
    });
}

void Mouse::ShowAll() {
    RunOnMainThread([] {
        if (g_hidden > 0 && HaveDesktop()) DesktopInput::ShowCursor();
        g_hidden = 0;
    });
}
