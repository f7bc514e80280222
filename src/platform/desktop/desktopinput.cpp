/*
 * Reads and moves the pointer, fakes clicks and key chords through XTest, and hides or shows the
 * cursor through XFixes. The X work of each call goes through WithDisplay, which finds the
 * display, traps errors around the requests and flushes them, so the lambdas hold nothing but the
 * requests themselves. No state is kept apart from the two cursor functions, looked up once.
 */
#include "desktop/desktopinput.h"

#include <gdk/gdk.h>
#include <gdk/gdkx.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <dlfcn.h>

namespace {

GdkDisplay* XDisplayOfToolkit() {
    GdkDisplay* display = gdk_display_get_default();
    return display && GDK_IS_X11_DISPLAY(display) ? display : nullptr;
}

// Runs work with the X display, X errors trapped, and flushes the requests to the server.
template <class Work>
void WithDisplay(Work work) {
    GdkDisplay* display = XDisplayOfToolkit();
    if (!display) return;
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    gdk_x11_display_error_trap_push(display);
    work(x);
    // Without the flush the requests could wait in Xlib's buffer until some later call sends them.
    XFlush(x);
    gdk_x11_display_error_trap_pop_ignored(display);
}

using CursorFn = void (*)(Display*, Window);

// The library's own function: the program may define one of this name that swallows the
// plug-in's cursor calls.
CursorFn RealCursorFunction(const char* name) {
    // RTLD_NEXT searches the objects loaded after the one holding this code; the default search
    // order is the fallback when that finds nothing.
    void* symbol = dlsym(RTLD_NEXT, name);
    if (!symbol) symbol = dlsym(RTLD_DEFAULT, name);
    return reinterpret_cast<CursorFn>(symbol);
}

}  // namespace

namespace DesktopInput {

bool HaveDisplay() { return XDisplayOfToolkit() != nullptr; }

bool PointerPosition(int& x, int& y) {
    bool found = false;
    WithDisplay([&](Display* display) {
        Window root = 0, child = 0;
        int winX = 0, winY = 0;
        unsigned mask = 0;
        // False also when the pointer is on another screen than this root window, so x and y count
        // only with a true result.
        found = XQueryPointer(display, DefaultRootWindow(display), &root, &child, &x, &y, &winX, &winY, &mask);
    });
    return found;
}

void MovePointer(int x, int y, unsigned long delayMs) {
    // Screen -1 stands for the screen the pointer is on.
    WithDisplay([&](Display* display) { XTestFakeMotionEvent(display, -1, x, y, delayMs); });
}

void Click(unsigned button) {
    WithDisplay([&](Display* display) {
        Window root = 0, child = 0;
        int x = 0, y = 0, winX = 0, winY = 0;
        unsigned mask = 0;
        if (!XQueryPointer(display, DefaultRootWindow(display), &root, &child, &x, &y, &winX, &winY, &mask)) return;
        // CurrentTime is 0, which XTest reads as a delay of 0 ms; the events keep the order in
        // which they are sent.
        XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
        XTestFakeButtonEvent(display, button, True, CurrentTime);
        XTestFakeButtonEvent(display, button, False, CurrentTime);
    });
}

void ControlChord(unsigned long letterKeysym) {
    WithDisplay([&](Display* display) {
        const KeyCode control = XKeysymToKeycode(display, XK_Control_L);
        const KeyCode letter = XKeysymToKeycode(display, letterKeysym);
        // A keysym that no key of the current layout produces gives keycode 0. Checking both
        // before the first press means that Control is not left down without its letter.
        if (!control || !letter) return;
        XTestFakeKeyEvent(display, control, True, CurrentTime);
        XTestFakeKeyEvent(display, letter, True, CurrentTime);
        XTestFakeKeyEvent(display, letter, False, CurrentTime);
        XTestFakeKeyEvent(display, control, False, CurrentTime);
    });
}

void HideCursor() {
    // The static keeps the result of the first lookup, a null one included, for all later calls.
    static CursorFn hide = RealCursorFunction("XFixesHideCursor");
    if (!hide) return;
    WithDisplay([&](Display* display) { hide(display, DefaultRootWindow(display)); });
}

void ShowCursor() {
    static CursorFn show = RealCursorFunction("XFixesShowCursor");
    if (!show) return;
    WithDisplay([&](Display* display) { show(display, DefaultRootWindow(display)); });
}

}  // namespace DesktopInput
