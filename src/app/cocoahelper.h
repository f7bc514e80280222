// Window helpers the runtime uses on its forms, and the bundle's Resources folder. One
// instance, made on first use. Main thread (GetResourceDir: any thread).
#pragma once

#include <wx/gdicmn.h>
#include <wx/string.h>

class wxWindow;

class CocoaHelper {
public:
    static CocoaHelper& GetSingleton();

    // The application bundle's Resources folder: <folder of the executable>/../Resources, from
    // /proc/self/exe, with no final separator.
    wxString GetResourceDir() const;

    // The window becomes movable (or no longer movable) by dragging its background: a press
    // handed to the window then starts a window-manager move.
    void SetWindowCanDrag(wxWindow* window, bool canDrag);
    bool GetWindowCanDrag(wxWindow* window) const;
    // Starts moving a draggable top-level window with the button held at a screen point; false
    // when the window is not draggable or no window manager can move it.
    bool BeginWindowDrag(wxWindow* window, int button, const wxPoint& screenPoint);

    // No title bar, no border, no buttons, applied to a window that already exists.
    void MakeWindowBorderless(wxWindow* window);

    // Moves (and, when taller, shortens) a window so that it lies on the display's work area.
    void ConstrainWindowToScreen(wxWindow* window);
    // The same on rectangles in y-down screen coordinates: frame the window's outer rectangle,
    // visible the work area. The width never changes.
    static wxRect ConstrainRectToScreen(const wxRect& frame, const wxRect& visible);

private:
    CocoaHelper() = default;
};
