// Operations on top-level windows through GDK and X11 where the toolkit offers nothing after a
// window exists, and probes that read back what the X server holds for a window. Every call
// takes the toplevel's GtkWidget (a realised one for the probes) and runs on the main thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

typedef struct _GtkWidget GtkWidget;

namespace windowsystem {

// Decoration and function bits of _MOTIF_WM_HINTS, as GDK names them.
enum Decoration : unsigned {
    kDecorAll = 1 << 0,
    kDecorBorder = 1 << 1,
    kDecorResizeH = 1 << 2,
    kDecorTitle = 1 << 3,
    kDecorMenu = 1 << 4,
    kDecorMinimize = 1 << 5,
    kDecorMaximize = 1 << 6,
};
enum Function : unsigned {
    kFuncAll = 1 << 0,
    kFuncResize = 1 << 1,
    kFuncMove = 1 << 2,
    kFuncMinimize = 1 << 3,
    kFuncMaximize = 1 << 4,
    kFuncClose = 1 << 5,
};

// Sets the window's decorations and functions at once (the window manager redraws its frame).
void SetDecorations(GtkWidget* toplevel, unsigned decorations);
void SetFunctions(GtkWidget* toplevel, unsigned functions);

// Hands a button press over to the window manager, which moves the window while the button is
// held (_NET_WM_MOVERESIZE). False when no window manager supports it.
bool BeginMoveDrag(GtkWidget* toplevel, int button, int rootX, int rootY, uint32_t time);

// Brings the window to the front as the active window and gives the keyboard to focusWidget
// (one of its descendants), without unmapping it.
void PresentWithFocus(GtkWidget* toplevel, GtkWidget* focusWidget);

// Puts the toplevel window below its siblings (the window manager restacks its frame).
void LowerWindow(GtkWidget* toplevel);

// Sets the opacity a compositing manager gives the window (_NET_WM_WINDOW_OPACITY), 0 to 255;
// 255 removes the property. Without a compositor the window stays opaque.
void SetOpacity(GtkWidget* toplevel, int alpha);

// True when a compositing manager runs on the window's screen (window opacity blends only then).
bool IsCompositing(GtkWidget* toplevel);

// The X window of a realised toplevel; 0 when it has none.
unsigned long XWindowOf(GtkWidget* toplevel);

struct ShapeRect {
    int x, y, width, height;
};
// Gives the window the shape of the union of rects (window coordinates), for drawing and for
// input alike; unshaped removes any shape. The window is realised first when it is not yet.
// False when the X server has no SHAPE extension.
bool SetShape(GtkWidget* toplevel, const std::vector<ShapeRect>& rects);
bool RemoveShape(GtkWidget* toplevel);

// Probes.
// The bounding shape of the window in its own coordinates; a window without a shape gives one
// rectangle covering it. False when the X server has no SHAPE extension or no window.
bool ReadShapeRectangles(GtkWidget* toplevel, std::vector<ShapeRect>& rects);

struct MotifHints {
    unsigned long flags = 0, functions = 0, decorations = 0;
};
// False when the window carries no _MOTIF_WM_HINTS.
bool ReadMotifHints(GtkWidget* toplevel, MotifHints& hints);

// _NET_WM_WINDOW_OPACITY as 0..0xffffffff; false when the property is absent (fully opaque).
bool ReadOpacityProperty(GtkWidget* toplevel, uint32_t& opacity);

// True when the X server shows the window (map state viewable).
bool IsMappedOnScreen(GtkWidget* toplevel);

// The atoms of _NET_WM_STATE ("_NET_WM_STATE_MAXIMIZED_VERT", ...).
std::vector<std::string> ReadNetWmState(GtkWidget* toplevel);

// The root window's pixels of a screen rectangle as 0xRRGGBB, row by row (a screenshot of the
// display); empty when the rectangle is outside the screen.
std::vector<uint32_t> CaptureScreen(int x, int y, int width, int height);

}  // namespace windowsystem
