/*
 * Changes and inspects top-level windows, partly through GDK and GTK calls and partly by talking
 * to the X server directly. The direct routes go from the widget to its GdkWindow and on to the X
 * display and window id, and give up quietly when a step yields nothing, as on a display that is
 * not X11. Setters that write properties or shapes flush the connection afterwards. The probes
 * synchronise first, apart from the map state query, so that earlier requests are reflected in
 * what they read; the property probes share ReadLongs.
 */
#include "platform/window/windowsystem.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

namespace windowsystem {
namespace {

// Null for a null widget and also for one not yet realised, which has no GdkWindow.
GdkWindow* GdkWindowOf(GtkWidget* toplevel) {
    return toplevel ? gtk_widget_get_window(toplevel) : nullptr;
}

Display* XDisplayOf(GdkWindow* window) {
    // The type check must come before the X11 accessor, which is valid for X11 displays alone;
    // another GDK backend gives null.
    GdkDisplay* display = gdk_window_get_display(window);
    return GDK_IS_X11_DISPLAY(display) ? gdk_x11_display_get_xdisplay(display) : nullptr;
}

}  // namespace

void SetDecorations(GtkWidget* toplevel, unsigned decorations) {
    // Before the widget is realised there is no window to change, and the call does nothing.
    if (GdkWindow* window = GdkWindowOf(toplevel)) {
        gdk_window_set_decorations(window, static_cast<GdkWMDecoration>(decorations));
    }
}

void SetFunctions(GtkWidget* toplevel, unsigned functions) {
    if (GdkWindow* window = GdkWindowOf(toplevel)) {
        gdk_window_set_functions(window, static_cast<GdkWMFunction>(functions));
    }
}

bool BeginMoveDrag(GtkWidget* toplevel, int button, int rootX, int rootY, uint32_t time) {
    GdkWindow* window = GdkWindowOf(toplevel);
    if (!window || !GTK_IS_WINDOW(toplevel)) return false;
    GdkScreen* screen = gdk_window_get_screen(window);
    if (!gdk_x11_screen_supports_net_wm_hint(screen, gdk_atom_intern_static_string("_NET_WM_MOVERESIZE"))) {
        return false;
    }
    // The window manager moves the window until the button comes up: never start that for a
    // button that is not really held (a synthetic press), or the move would never end.
    Display* display = XDisplayOf(window);
    Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    // The button range is checked before the shift. The masks for buttons 1 to 5 are consecutive
    // bits, so button 3 tests Button1Mask << 2, which is Button3Mask. XQueryPointer reports the
    // state at the server now, not at the time of the press event.
    if (!display || button < 1 || button > 5 ||
        !XQueryPointer(display, GDK_WINDOW_XID(window), &root, &child, &rx, &ry, &wx, &wy, &mask) ||
        !(mask & (Button1Mask << (button - 1)))) {
        return false;
    }
    gtk_window_begin_move_drag(GTK_WINDOW(toplevel), button, rootX, rootY, time);
    return true;
}

void LowerWindow(GtkWidget* toplevel) {
    if (GdkWindow* window = GdkWindowOf(toplevel)) gdk_window_lower(window);
}

void PresentWithFocus(GtkWidget* toplevel, GtkWidget* focusWidget) {
    if (!toplevel || !GTK_IS_WINDOW(toplevel)) return;
    gtk_window_present(GTK_WINDOW(toplevel));
    if (focusWidget) {
        // A widget that cannot take the focus would ignore the grab, so the flag is set first. It
        // stays set afterwards.
        gtk_widget_set_can_focus(focusWidget, TRUE);
        gtk_widget_grab_focus(focusWidget);
    }
}

void SetOpacity(GtkWidget* toplevel, int alpha) {
    // The property hangs on the X window, which exists once the widget is realised; realising here
    // lets the opacity be set before the window is first shown.
    if (toplevel && !gtk_widget_get_realized(toplevel)) gtk_widget_realize(toplevel);
    GdkWindow* window = GdkWindowOf(toplevel);
    if (!window || !GDK_IS_X11_WINDOW(window)) return;
    Display* display = XDisplayOf(window);
    if (!display) return;
    const Atom property = XInternAtom(display, "_NET_WM_WINDOW_OPACITY", False);
    if (alpha >= 255) {
        XDeleteProperty(display, GDK_WINDOW_XID(window), property);
    } else {
        // Scales 0..255 to the full 32-bit range: 0 stays 0, and 128 becomes about 0x80808080,
        // roughly half. The variable is an unsigned long because Xlib expects format 32 data as an
        // array of longs, even where a long has 64 bits.
        const unsigned long cardinal =
            static_cast<unsigned long>(static_cast<double>(alpha < 0 ? 0 : alpha) / 255.0 * 0xffffffffu);
        XChangeProperty(display, GDK_WINDOW_XID(window), property, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&cardinal), 1);
    }
    // Xlib buffers requests, and nothing here waits for a reply that would push them out.
    XFlush(display);
}

bool IsCompositing(GtkWidget* toplevel) {
    // Without a widget the default screen answers.
    GdkScreen* screen = toplevel ? gtk_widget_get_screen(toplevel) : gdk_screen_get_default();
    return screen && gdk_screen_is_composited(screen);
}

unsigned long XWindowOf(GtkWidget* toplevel) {
    GdkWindow* window = GdkWindowOf(toplevel);
    if (!window || !GDK_IS_X11_WINDOW(window)) return 0;
    return GDK_WINDOW_XID(window);
}

namespace {
// Common entry of SetShape and RemoveShape: realises the widget if needed and checks for the SHAPE
// extension. xid is written on success alone, so callers must test the returned display before
// using it.
Display* ShapeDisplay(GtkWidget* toplevel, Window& xid) {
    if (!toplevel) return nullptr;
    if (!gtk_widget_get_realized(toplevel)) gtk_widget_realize(toplevel);
    GdkWindow* window = GdkWindowOf(toplevel);
    if (!window || !GDK_IS_X11_WINDOW(window)) return nullptr;
    Display* display = XDisplayOf(window);
    int eventBase = 0, errorBase = 0;
    if (!display || !XShapeQueryExtension(display, &eventBase, &errorBase)) return nullptr;
    xid = GDK_WINDOW_XID(window);
    return display;
}
}  // namespace

bool SetShape(GtkWidget* toplevel, const std::vector<ShapeRect>& rects) {
    Window xid = 0;
    Display* display = ShapeDisplay(toplevel, xid);
    if (!display) return false;
    std::vector<XRectangle> list;
    for (const ShapeRect& rect : rects) {
        // Rectangles without area are dropped; a negative size would otherwise turn into a huge
        // one in the unsigned 16-bit fields, -1 into 65535.
        if (rect.width <= 0 || rect.height <= 0) continue;
        list.push_back({static_cast<short>(rect.x), static_cast<short>(rect.y),
                        static_cast<unsigned short>(rect.width), static_cast<unsigned short>(rect.height)});
    }
    for (int kind : {ShapeBounding, ShapeInput}) {
        // ShapeSet replaces the former region instead of adding to it. With an empty list the
        // region becomes empty, so the window shows nothing and takes no input; that differs from
        // RemoveShape, which restores the default shape.
        XShapeCombineRectangles(display, xid, kind, 0, 0, list.data(), static_cast<int>(list.size()), ShapeSet,
                                Unsorted);
    }
    XFlush(display);
    return true;
}

bool RemoveShape(GtkWidget* toplevel) {
    Window xid = 0;
    Display* display = ShapeDisplay(toplevel, xid);
    if (!display) return false;
    // A mask of None together with ShapeSet takes the client's region away, and the window is a
    // full rectangle again.
    for (int kind : {ShapeBounding, ShapeInput}) XShapeCombineMask(display, xid, kind, 0, 0, None, ShapeSet);
    XFlush(display);
    return true;
}

bool ReadShapeRectangles(GtkWidget* toplevel, std::vector<ShapeRect>& rects) {
    rects.clear();
    GdkWindow* window = GdkWindowOf(toplevel);
    if (!window || !GDK_IS_X11_WINDOW(window)) return false;
    Display* display = XDisplayOf(window);
    int eventBase = 0, errorBase = 0;
    if (!display || !XShapeQueryExtension(display, &eventBase, &errorBase)) return false;
    // Waits until the server has handled the requests sent so far, so a shape set just before is
    // the one read back.
    XSync(display, False);
    int count = 0, ordering = 0;
    XRectangle* list = XShapeGetRectangles(display, GDK_WINDOW_XID(window), ShapeBounding, &count, &ordering);
    for (int i = 0; i < count; ++i) {
        rects.push_back({list[i].x, list[i].y, list[i].width, list[i].height});
    }
    // Xlib allocated the list, and XFree releases it once the rectangles are copied.
    if (list) XFree(list);
    return true;
}

namespace {

// Reads a property of 32-bit items (which Xlib hands out as longs).
bool ReadLongs(GtkWidget* toplevel, const char* name, Atom type, std::vector<unsigned long>& values) {
    // Cleared before any check, so a failed read does not leave old values behind.
    values.clear();
    GdkWindow* window = GdkWindowOf(toplevel);
    if (!window || !GDK_IS_X11_WINDOW(window)) return false;
    Display* display = XDisplayOf(window);
    if (!display) return false;
    XSync(display, False);
    Atom property = XInternAtom(display, name, False);
    Atom actualType = None;
    int actualFormat = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The length counts 32-bit units, so at most 64 items are fetched and a longer property is cut
    // there. The False keeps the property on the window after reading.
    if (XGetWindowProperty(display, GDK_WINDOW_XID(window), property, 0, 64, False, type, &actualType,
                           &actualFormat, &count, &after, &data) != Success) {
        return false;
    }
    // Success of the call does not mean that the property exists: an absent one comes back with
    // type None and format 0, which the format test refuses.
    const bool found = data && actualFormat == 32 && (type == AnyPropertyType || actualType == type);
    if (found) {
        const unsigned long* items = reinterpret_cast<const unsigned long*>(data);
        // The count is in items, and each occupies a whole long in memory, so the data must be
        // stepped through as longs.
        values.assign(items, items + count);
    }
    if (data) XFree(data);
    return found;
}

}  // namespace

bool ReadMotifHints(GtkWidget* toplevel, MotifHints& hints) {
    std::vector<unsigned long> values;
    // Any type is accepted, as this property is not stored under one of the predefined types. The
    // first three items are the ones used; a shorter property counts as missing.
    if (!ReadLongs(toplevel, "_MOTIF_WM_HINTS", AnyPropertyType, values) || values.size() < 3) return false;
    hints.flags = values[0];
    hints.functions = values[1];
    hints.decorations = values[2];
    return true;
}

bool ReadOpacityProperty(GtkWidget* toplevel, uint32_t& opacity) {
    std::vector<unsigned long> values;
    if (!ReadLongs(toplevel, "_NET_WM_WINDOW_OPACITY", XA_CARDINAL, values) || values.empty()) return false;
    opacity = static_cast<uint32_t>(values[0]);
    return true;
}

bool IsMappedOnScreen(GtkWidget* toplevel) {
    GdkWindow* window = GdkWindowOf(toplevel);
    if (!window || !GDK_IS_X11_WINDOW(window)) return false;
    Display* display = XDisplayOf(window);
    XWindowAttributes attributes;
    // IsViewable also requires the window's ancestors to be mapped, so a window mapped inside an
    // unmapped frame gives false.
    return display && XGetWindowAttributes(display, GDK_WINDOW_XID(window), &attributes) &&
           attributes.map_state == IsViewable;
}

std::vector<std::string> ReadNetWmState(GtkWidget* toplevel) {
    std::vector<std::string> names;
    std::vector<unsigned long> values;
    if (!ReadLongs(toplevel, "_NET_WM_STATE", XA_ATOM, values)) return names;
    // Needs no null check: ReadLongs has just succeeded, which required this same display.
    Display* display = XDisplayOf(GdkWindowOf(toplevel));
    for (unsigned long atom : values) {
        // An atom without a name is skipped, so the list can be shorter than the property.
        if (char* name = XGetAtomName(display, static_cast<Atom>(atom))) {
            names.emplace_back(name);
            XFree(name);
        }
    }
    return names;
}

std::vector<uint32_t> CaptureScreen(int x, int y, int width, int height) {
    std::vector<uint32_t> pixels;
    GdkDisplay* gdkDisplay = gdk_display_get_default();
    if (!gdkDisplay || !GDK_IS_X11_DISPLAY(gdkDisplay) || width <= 0 || height <= 0) return pixels;
    Display* display = gdk_x11_display_get_xdisplay(gdkDisplay);
    Window root = DefaultRootWindow(display);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, root, &attributes)) return pixels;
    // The server answers a request reaching outside the root window with an error, so the whole
    // rectangle must fit; it is not clipped.
    if (x < 0 || y < 0 || x + width > attributes.width || y + height > attributes.height) return pixels;
    XSync(display, False);
    XImage* image = XGetImage(display, root, x, y, width, height, AllPlanes, ZPixmap);
    if (!image) return pixels;
    pixels.reserve(static_cast<size_t>(width) * height);
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            // The mask keeps the low 24 bits, as a pixel may carry further bits above the colour.
            pixels.push_back(static_cast<uint32_t>(XGetPixel(image, column, row)) & 0xFFFFFFu);
        }
    }
    // Releases the pixel data together with the image structure.
    XDestroyImage(image);
    return pixels;
}

}  // namespace windowsystem
