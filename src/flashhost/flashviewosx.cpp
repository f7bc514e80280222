/*
 * Shows one plug-in instance in a wxWidgets window on GTK and translates between the two: window
 * events become NPCocoaEvent records, and the plug-in's drawing becomes a picture or an embedded
 * widget. FlashViewOSX is the instance and creates CocoaFlashView, which start links to the
 * instance and stop unlinks. With Core Animation the plug-in fills a layer that Compose copies, or
 * brings a widget that covers the view; with Core Graphics Compose lends it the picture's memory
 * for one draw event. The free functions at the end answer the plug-in's point conversions and
 * context menus.
 */
#include "flashhost/flashviewosx.h"

#include "core/variant.h"
#include "flashhost/flashviewosxview.h"
#include "package/packageform.h"

#include <wx/dcbuffer.h>
#include <wx/display.h>
#include <wx/dnd.h>
#include <wx/image.h>
#include <wx/menu.h>
#include <wx/nativewin.h>
#include <wx/toplevel.h>

#include <gdk/gdk.h>
#include <gtk/gtk.h>
#include <syslog.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// One sink for the whole process, empty until SetDragDropSink fills it, so it is tested before
// use.
FlashViewOSX::EventSink& DragDropSink() {
    static FlashViewOSX::EventSink sink;
    return sink;
}

// While this is set it takes the place of the real pop-up in NS_NPAPI_ShowCocoaContextMenu.
FlashViewOSX::MenuPresenter& ContextMenuPresenter() {
    static FlashViewOSX::MenuPresenter presenter;
    return presenter;
}

// The largest side of the picture the plug-in draws into (and of its window and layer): a view
// made larger than any display (a movie asking for a huge window) must not make the picture
// take gigabytes. Beyond it the view shows nothing more.
constexpr int kMaxDrawingSide = 8192;

// Clamps each side on its own: 10000 by -1 becomes 8192 by 0. The limit also keeps both sides
// within the 16-bit clip rectangle of NPWindow.
wxSize DrawingSize(const wxSize& size) {
    return wxSize(std::min(std::max(0, size.x), kMaxDrawingSide), std::min(std::max(0, size.y), kMaxDrawingSide));
}

// The text is an argument and not the format, so a percent sign in it is printed as it stands.
void LogLine(const char* line) {
    syslog(LOG_USER | LOG_INFO, "%s", line);
}

uint32_t ModifierFlags(const wxKeyboardState& state) {
    uint32_t flags = 0;
    if (state.ShiftDown()) flags |= NPCocoaModifierShift;
    if (state.RawControlDown()) flags |= NPCocoaModifierControl;
    if (state.AltDown()) flags |= NPCocoaModifierAlternate;
    if (state.MetaDown()) flags |= NPCocoaModifierCommand;
    return flags;
}

// Accepts dragged files for its view; whether a drop is taken is the view's decision.
class FileDrop : public wxFileDropTarget {
public:
    // Keeps a bare pointer: the target belongs to the view or to its widget window, and neither
    // outlives the view.
    explicit FileDrop(CocoaFlashView* view) : m_view(view) {}
    // A false answer ends the drop before the file list is fetched.
    bool OnDrop(wxCoord, wxCoord) override { return m_view->isDndEnabled(); }
    bool OnDropFiles(wxCoord, wxCoord, const wxArrayString& paths) override {
        return m_view->performDragOperation(paths);
    }

private:
    CocoaFlashView* m_view;
};

}  // namespace

// Window activation is missing here because it is sent to the top-level window; start binds it
// there.
wxBEGIN_EVENT_TABLE(CocoaFlashView, wxWindow)
    EVT_PAINT(CocoaFlashView::OnPaint)
    EVT_SIZE(CocoaFlashView::OnSize)
    EVT_MOUSE_EVENTS(CocoaFlashView::OnMouse)
    EVT_MOUSE_CAPTURE_LOST(CocoaFlashView::OnCaptureLost)
    EVT_KEY_DOWN(CocoaFlashView::OnKeyDown)
    EVT_KEY_UP(CocoaFlashView::OnKeyUp)
    EVT_CHAR(CocoaFlashView::OnChar)
    EVT_SET_FOCUS(CocoaFlashView::OnSetFocus)
wxEND_EVENT_TABLE()

CocoaFlashView::CocoaFlashView(wxWindow* parent, FlashViewOSX* owner)
    : wxWindow(parent, wxID_ANY, wxPoint(0, 0), parent->GetClientSize(), wxWANTS_CHARS | wxFULL_REPAINT_ON_RESIZE),
      m_owner(owner) {
    // A zeroed event has no mouse type, so a context menu asked for before a right button was
    // recorded opens at the view's corner.
    std::memset(&m_lastEvent, 0, sizeof(m_lastEvent));
    std::memset(&m_buffer, 0, sizeof(m_buffer));
    std::memset(&m_cgContext, 0, sizeof(m_cgContext));
    // wxAutoBufferedPaintDC requires this style, which also stops the toolkit from erasing the
    // view before each paint.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    // The window owns the target. It is attached although drops start disabled, since FileDrop
    // asks for the current setting at each drop.
    SetDropTarget(new FileDrop(this));
    dndEnabled = false;
}

CocoaFlashView::~CocoaFlashView() {
    // A view destroyed while a button is held must give the mouse back first.
    if (HasCapture()) ReleaseMouse();
    // After an earlier stop this finds the pointers null and has nothing left to undo.
    stop();
}

// Links the view to its instance. The plug-in must have been created first, because the drawing
// model flags and the layer come from it. A Core Graphics instance gets no window record here:
// Compose sends one before each draw.
void CocoaFlashView::start(FlashInstance* newInstance) {
    instance = newInstance;
    // Window opacity follows the instance's transparency only where a compositor blends it; the
    // picture keeps the plug-in's alpha either way.
    m_observedWindow = wxGetTopLevelParent(this);
    // The window is remembered so that stop unbinds from the same one, even if the view's parent
    // has changed since.
    if (m_observedWindow) m_observedWindow->Bind(wxEVT_ACTIVATE, &CocoaFlashView::OnWindowActivate, this);
    if (instance && instance->m_coreAnimation) {
        NPLinuxLayer* layer = nullptr;
        if (instance->GetCoreAnimationLayer(&layer) && layer) {
            flashLayer = layer;
            // The layer reports new contents through a plain function pointer, so hostData carries
            // the view for it.
            flashLayer->contentsChanged = &CocoaFlashView::LayerContentsChanged;
            flashLayer->hostData = this;
            // structSize says how long the plug-in's record is. The widget field is read only when
            // the record reaches past it; a shorter record ends before the field.
            if (flashLayer->structSize >= offsetof(NPLinuxLayer, widget) + sizeof(void*) && flashLayer->widget)
                AdoptWidget(flashLayer->widget);
        }
        const wxSize size = DrawingSize(GetClientSize());
        const wxPoint origin = GetPosition();
        NPWindow window;
        // Zeroing leaves window.window null: in this model the plug-in fills its layer and is
        // handed no drawing target.
        std::memset(&window, 0, sizeof(window));
        window.x = origin.x;
        window.y = origin.y;
        window.width = static_cast<uint32_t>(std::max(0, size.x));
        window.height = static_cast<uint32_t>(std::max(0, size.y));
        // NPRect runs top, left, bottom, right, so the height comes before the width.
        window.clipRect = {0, 0, static_cast<uint16_t>(size.y), static_cast<uint16_t>(size.x)};
        window.type = static_cast<NPWindowType>(0);
        instance->SetWindow(window);
        if (flashLayer && flashLayer->setBounds) flashLayer->setBounds(flashLayer, size.x, size.y);
    }
    // A view that is not on screen yet takes no focus now; it gets it from windowBecameKey later.
    if (IsShownOnScreen()) {
        if (m_widgetWindow) m_widgetWindow->SetFocus();
        else SetFocus();
    }
}

// Wraps the plug-in's GTK widget in a child window that covers the view, then routes its drops and
// mouse buttons through the view. ReleaseWidget takes this apart again.
void CocoaFlashView::AdoptWidget(void* handle) {
    auto* widget = static_cast<GtkWidget*>(handle);
    m_widgetWindow = new wxNativeWindow(this, wxID_ANY, widget);
    // Not disowned: the plug-in keeps the widget, so deleting the window drops only the
    // window's own reference and never destroys the plug-in's widget under it.
    m_widgetWindow->SetSize(0, 0, GetClientSize().x, GetClientSize().y);
    // Drops go to the view's own target, never to the plug-in's widget.
    gtk_drag_dest_unset(widget);
    // A window deletes its own drop target, so the one already given to the view cannot be shared.
    m_widgetWindow->SetDropTarget(new FileDrop(this));
    // GTK delivers only the events in a widget's mask; without these bits the handlers below might
    // not be called.
    gtk_widget_add_events(widget, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_ENTER_NOTIFY_MASK |
                                      GDK_LEAVE_NOTIFY_MASK);
    // All four handlers get the view as user data, and ReleaseWidget finds them by that pointer.
    g_signal_connect(widget, "button-press-event", G_CALLBACK(&CocoaFlashView::OnWidgetButton), this);
    g_signal_connect(widget, "button-release-event", G_CALLBACK(&CocoaFlashView::OnWidgetButton), this);
    g_signal_connect(widget, "enter-notify-event", G_CALLBACK(&CocoaFlashView::OnWidgetCrossing), this);
    g_signal_connect(widget, "leave-notify-event", G_CALLBACK(&CocoaFlashView::OnWidgetCrossing), this);
}

// Does nothing without a widget, so stop can call it for every instance.
void CocoaFlashView::ReleaseWidget() {
    if (!m_widgetWindow) return;
    auto* widget = static_cast<GtkWidget*>(m_widgetWindow->GetHandle());
    if (widget) {
        // Matches on the user data alone, which removes the view's four handlers and leaves the
        // plug-in's own. The widget can outlive the view, and a handler left behind would then be
        // called with a dead pointer.
        g_signal_handlers_disconnect_matched(widget, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
        // The plug-in owns the widget: take it out of the view before the window goes.
        g_object_ref(widget);
        // Removal drops the container's reference, which may be the last; the one taken above
        // keeps the widget valid until the end of this function.
        if (GtkWidget* parent = gtk_widget_get_parent(widget)) gtk_container_remove(GTK_CONTAINER(parent), widget);
    }
    m_widgetWindow->SetDropTarget(nullptr);
    delete m_widgetWindow;
    m_widgetWindow = nullptr;
    if (widget) g_object_unref(widget);
}

wxWindow* CocoaFlashView::widgetWindow() const { return m_widgetWindow; }

// The record's mouse modes for the plug-in's widget: mode 1 swallows the left or right button,
// mode 2 hands it to the window; everything else goes on to the widget.
int CocoaFlashView::OnWidgetButton(void*, void* data, void* self) {
    auto* event = static_cast<GdkEventButton*>(data);
    auto* view = static_cast<CocoaFlashView*>(self);
    // GDK numbers the left button 1, the middle 2 and the right 3. FALSE lets GTK carry on to the
    // widget, TRUE ends the event here.
    if (event->button != 1 && event->button != 3) return FALSE;
    const bool left = event->button == 1;
    const int mode = left ? view->leftMouseMode : view->rightMouseMode;
    if (mode == 1) return TRUE;
    if (mode != 2) return FALSE;
    // GTK adds a separate double-click event after the second press. That press has already been
    // passed on, so the extra event is swallowed.
    if (event->type != GDK_BUTTON_PRESS && event->type != GDK_BUTTON_RELEASE) return TRUE;
    const bool down = event->type == GDK_BUTTON_PRESS;
    wxMouseEvent passed(left ? (down ? wxEVT_LEFT_DOWN : wxEVT_LEFT_UP) : (down ? wxEVT_RIGHT_DOWN : wxEVT_RIGHT_UP));
    // The widget sits at the view's origin, so its coordinates serve as the view's, which
    // PassToWindow expects.
    passed.SetPosition(wxPoint(static_cast<int>(event->x), static_cast<int>(event->y)));
    passed.m_leftDown = left && down;
    passed.m_rightDown = !left && down;
    view->PassToWindow(passed);
    return TRUE;
}

// Only logs; FALSE leaves the crossing to the widget as well.
int CocoaFlashView::OnWidgetCrossing(void*, void* data, void*) {
    const auto* event = static_cast<GdkEventCrossing*>(data);
    LogLine(event->type == GDK_ENTER_NOTIFY ? "mouseEntered\n" : "mouseExited\n");
    return FALSE;
}

// Undoes start and can be called repeatedly, since each link is null afterwards. Until another
// start the view ignores input and paints black.
void CocoaFlashView::stop() {
    ReleaseWidget();
    if (m_observedWindow) {
        m_observedWindow->Unbind(wxEVT_ACTIVATE, &CocoaFlashView::OnWindowActivate, this);
        m_observedWindow = nullptr;
    }
    if (flashLayer) {
        // The plug-in may still change its layer after this, and must then find no callback
        // instead of a view that is going away.
        flashLayer->contentsChanged = nullptr;
        flashLayer->hostData = nullptr;
        flashLayer = nullptr;
    }
    keyEventHandler = false;
    instance = nullptr;
}

// Asks for a repaint instead of painting at once, so several changes before the next paint cost
// one Compose.
void CocoaFlashView::LayerContentsChanged(NPLinuxLayer* layer) {
    if (layer && layer->hostData) static_cast<CocoaFlashView*>(layer->hostData)->Refresh(false);
}

// Only a Core Animation plug-in is told of the new size here. A Core Graphics one learns it from
// the window record that Compose sends during the repaint.
void CocoaFlashView::OnSize(wxSizeEvent& event) {
    if (m_widgetWindow) m_widgetWindow->SetSize(0, 0, GetClientSize().x, GetClientSize().y);
    if (instance && instance->m_coreAnimation && flashLayer) {
        const wxSize size = DrawingSize(GetClientSize());
        if (flashLayer->setBounds) flashLayer->setBounds(flashLayer, size.x, size.y);
        NPWindow window;
        std::memset(&window, 0, sizeof(window));
        window.width = static_cast<uint32_t>(std::max(0, size.x));
        window.height = static_cast<uint32_t>(std::max(0, size.y));
        window.clipRect = {0, 0, static_cast<uint16_t>(size.y), static_cast<uint16_t>(size.x)};
        window.type = NPWindowTypeWindow;
        instance->SetWindow(window);
    }
    Refresh(false);
    // Lets wxWidgets do its own handling of the size as well.
    event.Skip();
}

// Builds the frame to show in m_picture and returns a reference that the next call overwrites. An
// instance with neither drawing model keeps the plain fill.
const FlashViewPicture& CocoaFlashView::Compose() {
    ++m_composes;
    const wxSize size = DrawingSize(GetClientSize());
    if (!instance) {
        m_picture.Reset(size.x, size.y, 0xFF000000u);
        return m_picture;
    }
    // Pixels the plug-in leaves untouched keep this fill: clear for a transparent movie, solid
    // black otherwise.
    m_picture.Reset(size.x, size.y, instance->m_transparent ? 0x00000000u : 0xFF000000u);
    if (instance->m_coreAnimation) {
        // The rows are copied without conversion, so a layer in another pixel format is left out.
        if (flashLayer && flashLayer->contents.pixels && flashLayer->contents.format == NPLinuxPixelFormatARGB32) {
            const NPLinuxPixelBuffer& contents = flashLayer->contents;
            // The layer can lag behind a resize, so only the overlap is copied: a 640 by 480 layer
            // in an 800 by 400 view gives 640 columns and 400 rows.
            const int rows = std::min(contents.height, m_picture.height);
            const int columns = std::min(contents.width, m_picture.width);
            for (int y = 0; y < rows; ++y) {
                // The layer's stride is in bytes and may include padding, while the picture's rows
                // are packed; one copy of the whole block would shear the image.
                const auto* source = reinterpret_cast<const uint32_t*>(contents.pixels + static_cast<size_t>(y) * contents.stride);
                std::memcpy(&m_picture.pixels[static_cast<size_t>(y) * m_picture.width], source,
                            static_cast<size_t>(columns) * sizeof(uint32_t));
            }
        }
        return m_picture;
    }
    // An empty picture has no memory to lend, so no draw event is sent for it.
    if (!instance->m_coreGraphics || m_picture.pixels.empty()) return m_picture;

    m_buffer.structSize = sizeof(m_buffer);
    m_buffer.format = NPLinuxPixelFormatARGB32;
    m_buffer.width = m_picture.width;
    m_buffer.height = m_picture.height;
    m_buffer.stride = m_picture.width * 4;
    // The plug-in draws straight into the picture. The pointer is set anew on each call because
    // Reset may have moved the pixels.
    m_buffer.pixels = reinterpret_cast<uint8_t*>(m_picture.pixels.data());
    m_cgContext.context = &m_buffer;
    m_cgContext.window = this;

    // The window record counts from the top of the window's frame, as the plug-in expects.
    wxWindow* top = wxGetTopLevelParent(this);
    // Without a top-level window the view's own height and zero offsets take the frame's place.
    const int frameHeight = top ? top->GetSize().y : size.y;
    const wxPoint inFrame = top ? GetScreenPosition() - top->GetScreenPosition() : wxPoint(0, 0);
    const int frameTop = top ? top->GetPosition().y : 0;
    const int viewTop = top ? GetScreenPosition().y - frameTop : 0;
    NPWindow window;
    std::memset(&window, 0, sizeof(window));
    window.window = &m_cgContext;
    window.x = inFrame.x;
    window.y = std::max(0, viewTop);
    window.width = static_cast<uint32_t>(size.x);
    window.height = static_cast<uint32_t>(size.y);
    // A view 400 high in a frame 600 high gets a clip from 200 to 600. For a view taller than its
    // frame the top is 0, as a negative value would wrap in the unsigned field.
    const int clipTop = std::max(0, frameHeight - size.y);
    window.clipRect.top = static_cast<uint16_t>(clipTop);
    window.clipRect.left = 0;
    window.clipRect.bottom = static_cast<uint16_t>(clipTop + size.y);
    window.clipRect.right = static_cast<uint16_t>(size.x);
    window.type = NPWindowTypeWindow;
    // Sent before every draw and not only on a resize, since the window can move and the pixel
    // memory can change in between.
    instance->SetWindow(window);

    NPCocoaEvent draw;
    std::memset(&draw, 0, sizeof(draw));
    draw.type = NPCocoaEventDrawRect;
    draw.data.draw.context = &m_buffer;
    draw.data.draw.x = 0;
    draw.data.draw.y = 0;
    draw.data.draw.width = size.x;
    draw.data.draw.height = size.y;
    // The picture is used as soon as this returns, so the plug-in has to finish drawing within the
    // call.
    instance->SendEvent(draw);
    return m_picture;
}

// Black stands in for a missing instance, a transparent movie and an unknown colour. The test
// keeps -1 from the cast, which would turn it into white.
uint32_t CocoaFlashView::BackgroundColour() const {
    if (!instance || instance->m_transparent || instance->BackgroundColour() < 0) return 0;
    return static_cast<uint32_t>(instance->BackgroundColour());
}

void CocoaFlashView::OnPaint(wxPaintEvent&) {
    ++m_paints;
    if (m_widgetWindow) {
        // The plug-in's widget covers the view and draws the movie itself; GTK paints the view
        // under it again for every frame the widget draws. The view shows the background only,
        // which is also what the form shows until the widget first draws: no picture is made.
        wxPaintDC dc(this);
        const uint32_t colour = BackgroundColour();
        // The shift binds tighter than the mask, so 0x336699 splits into 0x33, 0x66 and 0x99.
        dc.SetBackground(wxBrush(wxColour(colour >> 16 & 0xFF, colour >> 8 & 0xFF, colour & 0xFF)));
        dc.Clear();
        return;
    }
    // wxWidgets expects a paint DC from each paint handler, so it is made ahead of the early
    // returns.
    wxAutoBufferedPaintDC dc(this);
    const FlashViewPicture& picture = Compose();
    if (picture.width <= 0 || picture.height <= 0) return;
    // Premultiplied ARGB shown over black: the colour channels are the composed colour.
    wxImage image(picture.width, picture.height, false);
    // The allocation can fail for a large picture; nothing is drawn then.
    if (!image.IsOk()) return;
    unsigned char* rgb = image.GetData();
    for (size_t i = 0; i < picture.pixels.size(); ++i) {
        const uint32_t pixel = picture.pixels[i];
        // The casts keep the low eight bits: 0x80402010 gives 0x40, 0x20 and 0x10, and the alpha
        // is dropped.
        rgb[i * 3] = static_cast<unsigned char>(pixel >> 16);
        rgb[i * 3 + 1] = static_cast<unsigned char>(pixel >> 8);
        rgb[i * 3 + 2] = static_cast<unsigned char>(pixel);
    }
    dc.DrawBitmap(wxBitmap(image), 0, 0);
}

// A Core Animation plug-in announces changes through LayerContentsChanged, so its rectangles are
// ignored. For the rest, corners become origin and size: 10, 20, 110, 70 is 100 by 50 at (10, 20).
void CocoaFlashView::doRedrawRect(float left, float top, float right, float bottom) {
    if (instance && instance->m_coreAnimation) return;
    RefreshRect(wxRect(static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
                       static_cast<int>(bottom - top)),
                false);
}

// Takes the button in NPAPI's numbering, 0 left, 1 right and 2 middle, not in that of wxWidgets.
// Positions are the view's own, counted from its top left corner.
void CocoaFlashView::SendMouse(NPCocoaEventType type, const wxMouseEvent& event, int button, int clicks) {
    if (!instance) return;
    NPCocoaEvent record;
    std::memset(&record, 0, sizeof(record));
    record.type = type;
    record.data.mouse.modifierFlags = ModifierFlags(event);
    record.data.mouse.pluginX = event.GetX();
    record.data.mouse.pluginY = event.GetY();
    record.data.mouse.buttonNumber = button;
    record.data.mouse.clickCount = clicks;
    instance->SendEvent(record);
    // Only the right button is remembered: NS_NPAPI_ShowCocoaContextMenu places its menu by this
    // record.
    if (button == 1 && (type == NPCocoaEventMouseDown || type == NPCocoaEventMouseUp)) m_lastEvent = record;
}

void CocoaFlashView::PassToWindow(wxMouseEvent& event) {
    wxWindow* parent = GetParent();
    if (!parent) return;
    // Works on a copy, so the caller's event keeps its own source and position.
    wxMouseEvent passed(event);
    passed.SetEventObject(parent);
    passed.SetId(parent->GetId());
    // Goes by way of the screen, the space both windows share: (5, 5) in a view at (30, 40) of its
    // parent becomes (35, 45).
    const wxPoint inParent = parent->ScreenToClient(ClientToScreen(event.GetPosition()));
    passed.SetPosition(inParent);
    parent->GetEventHandler()->ProcessEvent(passed);
}

// A left or right button follows the form's mode: 0 sends it to the plug-in, 2 passes it to the
// parent and any other value drops it. Motion and crossings go to the plug-in whatever the mode
// is.
void CocoaFlashView::OnMouse(wxMouseEvent& event) {
    const wxEventType type = event.GetEventType();
    const bool down = event.ButtonDown() || event.ButtonDClick();
    const bool up = event.ButtonUp();
    if (down || up) {
        // wxWidgets reports the second press of a double click as its own event in place of a
        // button-down, so it counts as a press here, with two clicks.
        const int clicks = event.ButtonDClick() ? 2 : 1;
        const NPCocoaEventType npType = down ? NPCocoaEventMouseDown : NPCocoaEventMouseUp;
        if (event.GetButton() == wxMOUSE_BTN_LEFT || event.GetButton() == wxMOUSE_BTN_RIGHT) {
            const bool left = event.GetButton() == wxMOUSE_BTN_LEFT;
            const int mode = left ? leftMouseMode : rightMouseMode;
            if (mode == 2) PassToWindow(event);
            if (mode == 0 && instance) {
                // Capture brings in the release even when the pointer has left the view, or the
                // plug-in would miss the end of a drag. The test prevents a second capture when
                // the other button goes down meanwhile.
                if (down && !HasCapture()) CaptureMouse();
                if (up && HasCapture()) ReleaseMouse();
                SendMouse(npType, event, left ? 0 : 1, clicks);
            }
        } else {
            // Other buttons are the window's.
            PassToWindow(event);
        }
        // A press takes the focus in every mode, including those that keep the button from the
        // plug-in.
        if (down) SetFocus();
        return;
    }
    if (type == wxEVT_MOTION) {
        const bool dragging = event.LeftIsDown() || event.RightIsDown() || event.MiddleIsDown();
        int button = 0;
        // The record has room for one button, so with several held the left wins over the right
        // and the right over the middle.
        if (!event.LeftIsDown()) button = event.RightIsDown() ? 1 : (event.MiddleIsDown() ? 2 : 0);
        SendMouse(dragging ? NPCocoaEventMouseDragged : NPCocoaEventMouseMoved, event, button, 0);
    } else if (type == wxEVT_ENTER_WINDOW) {
        LogLine("mouseEntered\n");
        SendMouse(NPCocoaEventMouseEntered, event, 0, 0);
    } else if (type == wxEVT_LEAVE_WINDOW) {
        LogLine("mouseExited\n");
        SendMouse(NPCocoaEventMouseExited, event, 0, 0);
    } else {
        // What is left, such as the wheel, does not go to the plug-in.
        event.Skip();
    }
}

// wxWidgets demands a handler for this from a window that captures the mouse. It can be empty
// because the code asks HasCapture each time and keeps no flag of its own.
void CocoaFlashView::OnCaptureLost(wxMouseCaptureLostEvent&) {}

// Works from the GDK key value, which already includes Shift. answer is null when the caller has
// no use for the plug-in's reply.
void CocoaFlashView::SendKey(NPCocoaEventType type, wxKeyEvent& event, int* answer) {
    if (!instance) return;
    const guint keyval = event.GetRawKeyCode();
    const gunichar character = gdk_keyval_to_unicode(keyval);
    // Lowering the key value undoes Shift for letters: Shift+A gives "A" above and "a" here.
    const gunichar plain = gdk_keyval_to_unicode(gdk_keyval_to_lower(keyval));
    // g_unichar_to_utf8 writes no terminator, so the zeroed arrays supply it. A key without a
    // character, such as an arrow, leaves an empty text of length 0.
    char text[8] = {0}, plainText[8] = {0};
    const int length = character ? g_unichar_to_utf8(character, text) : 0;
    const int plainLength = plain ? g_unichar_to_utf8(plain, plainText) : 0;
    // Both strings point into this stack frame and are good only until the send below returns.
    NPNSString characters{sizeof(NPNSString), text, static_cast<uint32_t>(length)};
    NPNSString ignoring{sizeof(NPNSString), plainText, static_cast<uint32_t>(plainLength)};
    NPCocoaEvent record;
    std::memset(&record, 0, sizeof(record));
    record.type = type;
    record.data.key.modifierFlags = ModifierFlags(event);
    record.data.key.characters = &characters;
    record.data.key.charactersIgnoringModifiers = &ignoring;
    // wxKeyEvent's own repeat flag is not set for GTK's events: a second key-down of the held key
    // is the repeat.
    record.data.key.isARepeat = (type == NPCocoaEventKeyDown && m_heldKey == keyval && keyval != 0) ? 1 : 0;
    // Changed only after the comparison above. Down, down, up, down of one key gives the repeat
    // values 0, 1 and then 0 again for the last press.
    m_heldKey = type == NPCocoaEventKeyDown ? keyval : 0;
    // On GTK the raw flags hold the hardware key code.
    record.data.key.keyCode = static_cast<uint16_t>(event.GetRawKeyFlags());
    if (answer) {
        *answer = instance->SendEvent2(record);
    } else {
        instance->SendEvent(record);
    }
}

void CocoaFlashView::OnKeyDown(wxKeyEvent& event) {
    if (!instance) {
        event.Skip();
        return;
    }
    int answer = 0;
    SendKey(NPCocoaEventKeyDown, event, &answer);
    // A non-zero answer asks for the key as text input: let the toolkit make its character.
    m_textInputPending = answer != 0 && answer != -1;
    // SendEvent2 uses -1 for a call it could not make, so that is no request for text. Skipping is
    // what makes wxWidgets go on to OnChar; a key that is not skipped ends here.
    if (m_textInputPending) event.Skip();
}

void CocoaFlashView::OnChar(wxKeyEvent& event) {
    // Read and cleared before the returns below, so one key-down admits one character at most.
    const bool pending = m_textInputPending;
    m_textInputPending = false;
    // Text input goes through the handler, which is there only while the window is key.
    if (!pending || !instance || !keyEventHandler) return;
    const wxChar character = event.GetUnicodeKey();
    if (character == WXK_NONE) return;
    // Named, so that the bytes stay alive during SendEvent. The length counts bytes and not
    // characters: "é" has 2.
    const std::string utf8(wxString(character).utf8_str());
    NPNSString text{sizeof(NPNSString), utf8.c_str(), static_cast<uint32_t>(utf8.size())};
    NPCocoaEvent record;
    std::memset(&record, 0, sizeof(record));
    record.type = NPCocoaEventTextInput;
    record.data.text.text = &text;
    instance->SendEvent(record);
}

void CocoaFlashView::OnKeyUp(wxKeyEvent& event) {
    if (!instance) {
        event.Skip();
        return;
    }
    SendKey(NPCocoaEventKeyUp, event, nullptr);
}

// A plug-in with a widget of its own takes its keys there: the focus the view gets (from the
// window's activation, a click or the form's own focus command) goes on to the widget at once,
// or the keys would come to the view, which has no road for them to such a plug-in.
void CocoaFlashView::OnSetFocus(wxFocusEvent& event) {
    if (m_widgetWindow) m_widgetWindow->SetFocus();
    event.Skip();
}

void CocoaFlashView::OnWindowActivate(wxActivateEvent& event) {
    if (event.GetActive()) {
        windowBecameKey();
    } else {
        windowResignedKey();
    }
    // The event belongs to the top-level window, whose other handlers still need to see it.
    event.Skip();
}

void CocoaFlashView::windowBecameKey() {
    LogLine("windowBecameKey\n");
    SetFocus();
    // This flag gates the text input in OnChar alone; key-down and key-up reach the plug-in
    // without it.
    if (instance) keyEventHandler = true;
}

void CocoaFlashView::windowResignedKey() {
    LogLine("windowResignedKey\n");
    if (instance) keyEventHandler = false;
}

// Reports the dropped paths to the sink as a JSON array of strings, together with the form's id.
// The drop counts as taken even when no sink is set.
bool CocoaFlashView::performDragOperation(const wxArrayString& paths) {
    if (!dndEnabled) return false;
    qelVariant list = qelVariantNewArray();
    for (const wxString& path : paths) qelVariantArrayAdd(list, qelVariantNewString(path.utf8_str()));
    const char* text = qelVariantStringify(list);
    // Copies the text before the list is freed, so it does not matter which of the two owns it.
    const wxString json = wxString::FromUTF8(text ? text : "[ ]");
    qelVariantFree(list);
    if (DragDropSink()) DragDropSink()(formId, "onDragDrop", json);
    return true;
}

// ---- FlashViewOSX ----

FlashViewOSX::FlashViewOSX(NPPluginFuncs& funcs, wxWindow* parent, const CPackageForm* form) : FlashView(funcs) {
    // The view starts out without an instance and shows black until Start links it.
    m_view = new CocoaFlashView(parent, this);
    if (form) {
        m_view->setLeftMouseMode(form->m_nMouseLeft);
        m_view->setRightMouseMode(form->m_nMouseRight);
    }
}

FlashViewOSX::~FlashViewOSX() {
    if (m_view) {
        // The view must let go of the plug-in's layer and widget, and of this object, before the
        // base class destructor runs.
        m_view->stop();
        m_view->Destroy();
        m_view = nullptr;
    }
}

void* FlashViewOSX::GetWindowHandle() {
    // Code that receives the void pointer must cast it back to wxWindow*, so the address is made
    // from that type here.
    return static_cast<wxWindow*>(m_view);
}

void FlashViewOSX::RedrawRect(int left, int top, int right, int bottom) {
    if (m_view) {
        m_view->doRedrawRect(static_cast<float>(left), static_cast<float>(top), static_cast<float>(right),
                             static_cast<float>(bottom));
    }
}

void FlashViewOSX::RedrawWindow() {
    if (m_view) m_view->Refresh(false);
}

void FlashViewOSX::SetFormIdToCocoaView(int formId) {
    if (m_view) m_view->setFormId(formId);
}

void FlashViewOSX::EnableDnd(bool enable) {
    if (m_view) m_view->setDndEnabled(enable);
}

void FlashViewOSX::Start() {
    if (m_view) m_view->start(this);
}

void FlashViewOSX::Stop() {
    if (m_view) m_view->stop();
}

bool FlashViewOSX::ConvertPointCocoa(double x, double y, NPCoordinateSpace source, double* outX, double* outY,
                                     NPCoordinateSpace destination) {
    return NS_NPAPI_ConvertPointCocoa(m_view, x, y, source, outX, outY, destination);
}

NPError FlashViewOSX::ShowCocoaContextMenu(NPMenu* menu) {
    return NS_NPAPI_ShowCocoaContextMenu(menu, m_view);
}

void FlashViewOSX::SetDragDropSink(EventSink sink) {
    // Replaces the sink for all views at once; an empty function turns the reports off.
    DragDropSink() = std::move(sink);
}

void FlashViewOSX::SetContextMenuPresenter(MenuPresenter presenter) {
    ContextMenuPresenter() = std::move(presenter);
}

// ---- Plug-in services ----

bool NS_NPAPI_ConvertPointCocoa(wxWindow* view, double x, double y, NPCoordinateSpace source, double* outX,
                                double* outY, NPCoordinateSpace destination) {
    if (!outX && !outY) return false;
    // Tested before the view, so a conversion within one space works without a window.
    if (source == destination) {
        if (outX) *outX = x;
        if (outY) *outY = y;
        return true;
    }
    if (!view) return false;
    // Screen space is y-up from the bottom of the first screen, window space y-up from the
    // bottom of the window's frame; the flipped spaces and the view count y down.
    wxWindow* top = wxGetTopLevelParent(view);
    const wxRect frame = top ? top->GetRect() : wxRect(view->GetScreenPosition(), view->GetSize());
    const double screenHeight = wxDisplay::GetCount() > 0 ? wxDisplay(0u).GetGeometry().height : 0;
    const wxPoint viewOrigin = view->ClientToScreen(wxPoint(0, 0));
    // On a screen 1000 high, a frame at y 100 with height 600 has its bottom at 300.
    const double frameBottom = screenHeight - (frame.y + frame.height);  // y-up

    // Each conversion passes through y-up screen coordinates, so every space needs one way in and
    // one way out instead of a formula for each pair.
    float screenX = 0, screenY = 0;
    switch (source) {
        case NPCoordinateSpacePlugin:
            screenX = static_cast<float>(viewOrigin.x + x);
            screenY = static_cast<float>(screenHeight - (viewOrigin.y + y));
            break;
        case NPCoordinateSpaceFlippedWindow:
            // Turns y over within the frame and continues as window space. In the frame above, 50
            // from the top becomes 550 from the bottom, which is 850 on the screen.
            y = frame.height - y;
            [[fallthrough]];
        case NPCoordinateSpaceWindow:
            screenX = static_cast<float>(frame.x + x);
            screenY = static_cast<float>(frameBottom + y);
            break;
        case NPCoordinateSpaceScreen:
            screenX = static_cast<float>(x);
            screenY = static_cast<float>(y);
            break;
        case NPCoordinateSpaceFlippedScreen:
            screenX = static_cast<float>(x);
            screenY = static_cast<float>(screenHeight - y);
            break;
        default:
            return false;
    }
    double resultX = 0, resultY = 0;
    switch (destination) {
        case NPCoordinateSpacePlugin:
            resultX = screenX - viewOrigin.x;
            // With the view's origin 130 below the top of that screen, 850 comes out as 20.
            resultY = (screenHeight - screenY) - viewOrigin.y;
            break;
        case NPCoordinateSpaceWindow:
            resultX = screenX - frame.x;
            resultY = screenY - frameBottom;
            break;
        case NPCoordinateSpaceFlippedWindow:
            resultX = screenX - frame.x;
            resultY = frame.height - (screenY - frameBottom);
            break;
        case NPCoordinateSpaceScreen:
            resultX = screenX;
            resultY = screenY;
            break;
        case NPCoordinateSpaceFlippedScreen:
            resultX = screenX;
            resultY = screenHeight - screenY;
            break;
        default:
            return false;
    }
    // Written only after both switches accepted their space, so a false answer leaves the caller's
    // values alone. Either output may be null.
    if (outX) *outX = resultX;
    if (outY) *outY = resultY;
    return true;
}

// Shows the menu, waits for the choice and reports it through the menu's callback before
// returning. The answer is 0 even when the user picks nothing; 1 means that no menu was shown.
NPError NS_NPAPI_ShowCocoaContextMenu(NPMenu* menu, wxWindow* window) {
    // The cast gives null for a null window as well as for one of another class.
    auto* view = dynamic_cast<CocoaFlashView*>(window);
    if (!menu || !view) return 1;
    wxPoint at(0, 0);
    const NPCocoaEvent& last = view->lastEvent();
    // The mouse event types lie next to each other in NPAPI's enumeration, so two comparisons
    // cover them.
    if (last.type >= NPCocoaEventMouseDown && last.type <= NPCocoaEventMouseDragged) {
        // A captured release can lie left of or above the view; no menu is opened for it.
        if (last.data.mouse.pluginX < 0 || last.data.mouse.pluginY < 0) return 1;
        at = wxPoint(static_cast<int>(last.data.mouse.pluginX), static_cast<int>(last.data.mouse.pluginY));
    }
    wxMenu popup;
    // One unbroken run of ids turns an id back into an index by subtraction: with a first id of
    // -500, -498 is item 2. At least one id is reserved even for an empty menu, and the same
    // number is given back below.
    const int firstId = wxWindow::NewControlId(std::max(1, menu->count));
    for (int i = 0; i < menu->count; ++i) {
        // An item without a label still takes its place, so the positions match the plug-in's
        // indexes.
        const char* label = menu->labels ? menu->labels[i] : nullptr;
        popup.Append(firstId + i, wxString::FromUTF8(label ? label : ""));
    }
    int chosen = -1;
    if (ContextMenuPresenter()) {
        chosen = ContextMenuPresenter()(view, popup, at);
    } else {
        // Blocks until the menu closes and gives wxID_NONE when it was dismissed.
        const int id = view->GetPopupMenuSelectionFromUser(popup, at);
        if (id != wxID_NONE) chosen = id - firstId;
    }
    wxWindow::UnreserveControlId(firstId, std::max(1, menu->count));
    // The index may come from a presenter, so it is checked against the count; -1, for no choice,
    // makes no callback.
    if (chosen >= 0 && chosen < menu->count && menu->selected) menu->selected(menu, chosen);
    return 0;
}
