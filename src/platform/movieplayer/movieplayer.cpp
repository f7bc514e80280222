// The GStreamer movie player.
#include "movieplayer/movieplayer.h"

#include "movieplayer/gstapi.h"

#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/slider.h>
#include <wx/timer.h>

#include <algorithm>

namespace movieplayer {
namespace {

constexpr int kMaxSide = 32767;  // X's limit for a window side
constexpr GstClockTime kOpenTimeout = 3 * GST_SECOND;  // of silence
constexpr GstClockTime kOpenLimit = 20 * GST_SECOND;
constexpr GstClockTime kSettleTimeout = 10 * GST_SECOND;  // returns as soon as settled
const wxColour kBarColour(48, 48, 48);

// Keeps a side within 1 to kMaxSide: X refuses windows with a side of 0, so an empty frame still
// gets a window of 1 pixel.
int Side(int value) { return std::clamp(value, 1, kMaxSide); }

// The native X window of a toolkit child, made native and known to the server.
unsigned long NativeHandle(wxWindow* window) {
    // m_wxwindow is the drawing area inside the control where there is one; m_widget is the outer
    // widget.
    GtkWidget* widget = window->m_wxwindow ? window->m_wxwindow : window->m_widget;
    if (!widget) return 0;
    if (!gtk_widget_get_realized(widget)) gtk_widget_realize(widget);
    GdkWindow* gdkWindow = window->GTKGetDrawingWindow();
    if (!gdkWindow) gdkWindow = gtk_widget_get_window(widget);
    if (!gdkWindow || !GDK_IS_X11_WINDOW(gdkWindow)) return 0;
    // A GDK child window may exist on the client side alone, with no X window of its own for the
    // sink to draw into. The sync then makes sure the server has created it, since the sink talks
    // to the server over a separate connection.
    if (!gdk_window_ensure_native(gdkWindow)) return 0;
    gdk_display_sync(gdk_window_get_display(gdkWindow));
    return GDK_WINDOW_XID(gdkWindow);
}

// xvimagesink when the display offers Xv, else ximagesink.
GstElement* MakeVideoSink(const GstApi& gst) {
    GstElement* xv = gst.gst_element_factory_make("xvimagesink", nullptr);
    if (xv) {
        // A new element has a floating reference; sinking it makes this function the owner, and
        // the caller takes that reference over.
        gst.gst_object_ref_sink(xv);
        // Going to READY makes the sink open the display and look for an Xv port, so success shows
        // that Xv works. The probe is undone with NULL, the state an element must also be in
        // before its last reference is dropped.
        if (gst.gst_element_set_state(xv, GST_STATE_READY) == GST_STATE_CHANGE_SUCCESS) {
            gst.gst_element_set_state(xv, GST_STATE_NULL);
            return xv;
        }
        gst.gst_element_set_state(xv, GST_STATE_NULL);
        gst.gst_object_unref(xv);
    }
    GstElement* x = gst.gst_element_factory_make("ximagesink", nullptr);
    if (x) gst.gst_object_ref_sink(x);
    return x;
}

// Both sinks implement the overlay. Unchecked: the checked cast would call into libgstvideo
// behind the table's back.
GstVideoOverlay* Overlay(GstElement* sink) { return reinterpret_cast<GstVideoOverlay*>(sink); }

// GStreamer, loaded and initialised at the first call; null when either fails.
const GstApi* StartedGStreamer() {
    // Runs once per process, and its result is kept: after a failure, later calls return null
    // without another try.
    static const GstApi* const api = [] {
        const GstApi* gst = LoadGStreamer();
        return gst && gst->gst_init_check(nullptr, nullptr, nullptr) ? gst : nullptr;
    }();
    return api;
}

}  // namespace

bool EnsureGStreamer() { return StartedGStreamer() != nullptr; }

MoviePlayer::MoviePlayer() = default;

MoviePlayer::~MoviePlayer() { Close(); }

// Builds a view holding the video window and the controller bar, then a playbin whose sink draws
// into the video window, and waits in StartPipeline until the movie is ready or has failed. It
// refuses to run while a view or pipeline exists. Once the windows are made, each failure goes
// through Close, which copes with a half-built player.
bool MoviePlayer::Open(wxWindow* parent, const wxRect& frame, const std::string& path) {
    if (!parent || HasView() || m_pipeline) return false;
    m_gst = StartedGStreamer();
    if (!m_gst) return false;  // as for a file that does not open
    m_frame = frame;
    m_visible = true;
    m_controller = true;

    wxWindow* view = new wxWindow(parent, wxID_ANY, wxPoint(frame.x, frame.y), wxSize(Side(frame.width), Side(frame.height)),
                                  wxBORDER_NONE);
    view->SetBackgroundColour(*wxBLACK);
    wxWindow* video = new wxWindow(view, wxID_ANY, wxDefaultPosition, wxSize(1, 1), wxBORDER_NONE);
    video->SetBackgroundStyle(wxBG_STYLE_PAINT);  // the sink draws it
    video->Bind(wxEVT_PAINT, &MoviePlayer::OnPaint, this);
    wxWindow* bar = new wxWindow(view, wxID_ANY, wxDefaultPosition, wxSize(1, 1), wxBORDER_NONE);
    bar->SetBackgroundColour(kBarColour);
    m_toggle = new wxButton(bar, wxID_ANY, "Play", wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
    m_slider = new wxSlider(bar, wxID_ANY, 0, 0, 1000);
    m_toggle->Bind(wxEVT_BUTTON, &MoviePlayer::OnToggle, this);
    m_slider->Bind(wxEVT_SLIDER, &MoviePlayer::OnSlider, this);
    m_view = view;
    m_video = video;
    m_bar = bar;
    view->Bind(wxEVT_DESTROY, &MoviePlayer::OnViewDestroyed, this);
    Layout();

    const unsigned long handle = NativeHandle(video);
    Layout();  // now that the X window exists, at its size
    m_pipeline = m_gst->gst_element_factory_make("playbin", nullptr);
    m_sink = MakeVideoSink(*m_gst);
    if (m_pipeline) m_gst->gst_object_ref_sink(m_pipeline);
    // Tested together after both elements are owned, so that Close releases whichever of them was
    // made.
    if (!handle || !m_pipeline || !m_sink) {
        Close();
        return false;
    }
    g_object_set(m_sink, "handle-events", TRUE, nullptr);
    // Must come before the pipeline starts: a sink without a handle opens a top-level window of
    // its own.
    m_gst->gst_video_overlay_set_window_handle(Overlay(m_sink), handle);
    // playbin takes its own reference to the sink; the one in m_sink stays with the player until
    // StopPipeline.
    g_object_set(m_pipeline, "video-sink", m_sink, nullptr);
    if (!StartPipeline(path)) {
        Close();
        return false;
    }
    // Created stopped: Play starts it, while Pause and Load stop it.
    m_timer = new wxTimer();
    m_timer->Bind(wxEVT_TIMER, &MoviePlayer::OnTick, this);
    return true;
}

// Loads a file into the existing pipeline and blocks until it is paused on its first frame.
// m_movie turns true only on success; on failure the pipeline is left at NULL but not released, so
// Load can be tried again with another file.
bool MoviePlayer::StartPipeline(const std::string& path) {
    m_movie = false;
    m_playing = false;
    // Ends the previous movie, so that the new uri is taken up by a fresh start.
    m_gst->gst_element_set_state(m_pipeline, GST_STATE_NULL);
    gchar* uri = m_gst->gst_filename_to_uri(path.c_str(), nullptr);
    if (!uri) return false;
    g_object_set(m_pipeline, "uri", uri, nullptr);
    g_free(uri);

    GstBus* bus = m_gst->gst_element_get_bus(m_pipeline);
    // The previous start left the bus flushing, which drops messages; without this the wait below
    // would never see the end of the preroll.
    m_gst->gst_bus_set_flushing(bus, FALSE);
    bool ok = false;
    const GstStateChangeReturn change = m_gst->gst_element_set_state(m_pipeline, GST_STATE_PAUSED);
    // NO_PREROLL comes from live sources, which deliver nothing while paused: there is no first
    // frame to wait for. An immediate failure matches neither branch and leaves ok false.
    if (change == GST_STATE_CHANGE_SUCCESS || change == GST_STATE_CHANGE_NO_PREROLL) {
        ok = true;
    } else if (change == GST_STATE_CHANGE_ASYNC) {
        // Prerolled (the first frame shown) or failed. A file that never prerolls goes quiet: 3 s
        // without any message from the pipeline ends the wait (a busy machine still posts its
        // progress, so the bound does not depend on its speed), and 20 s in all.
        const GstClockTime start = m_gst->gst_util_get_timestamp();
        GstClockTime quietUntil = start + kOpenTimeout;
        for (;;) {
            const GstClockTime now = m_gst->gst_util_get_timestamp();
            // Each message moves the quiet limit, never the total one: counted from the start, a
            // message at 2 s extends the wait to 5 s, but one at 18 s only to 20 s, not 21 s.
            const GstClockTime end = std::min(quietUntil, start + kOpenLimit);
            if (now >= end) break;
            GstMessage* message = m_gst->gst_bus_timed_pop(bus, end - now);
            if (!message) break;
            quietUntil = m_gst->gst_util_get_timestamp() + kOpenTimeout;
            const GstMessageType type = GST_MESSAGE_TYPE(message);
            const bool error = type == GST_MESSAGE_ERROR;
            // Only the pipeline's own ASYNC_DONE means that the whole of it has prerolled. Type
            // and source are read before the unref, which may free the message.
            const bool done = type == GST_MESSAGE_ASYNC_DONE && GST_MESSAGE_SRC(message) == GST_OBJECT_CAST(m_pipeline);
            m_gst->gst_message_unref(message);
            if (error) break;
            if (done) {
                ok = true;
                break;
            }
        }
    }
    // Nobody reads the bus while the movie plays: its messages are dropped.
    m_gst->gst_bus_set_flushing(bus, TRUE);
    m_gst->gst_object_unref(bus);
    if (!ok) {
        m_gst->gst_element_set_state(m_pipeline, GST_STATE_NULL);
        return false;
    }
    m_movie = true;
    return true;
}

// Swaps the movie while keeping windows, sink and pipeline. The new movie starts paused, so the
// timer stops and the controller goes back to "Play". Unlike Open, a failure leaves the view in
// place.
bool MoviePlayer::Load(const std::string& path) {
    if (!HasView() || !m_pipeline) return false;
    if (m_timer) m_timer->Stop();
    const bool ok = StartPipeline(path);
    UpdateController();
    if (m_video) m_video->Refresh();
    return ok;
}

// Releases the timer first, so that no tick meets a pipeline that is going, then the pipeline,
// brought to NULL before its reference is dropped. Each pointer is cleared, which makes a second
// call harmless: Close may follow OnViewDestroyed.
void MoviePlayer::StopPipeline() {
    if (m_timer) {
        m_timer->Stop();
        delete m_timer;
        m_timer = nullptr;
    }
    if (m_pipeline) {
        m_gst->gst_element_set_state(m_pipeline, GST_STATE_NULL);
        m_gst->gst_object_unref(m_pipeline);
        m_pipeline = nullptr;
    }
    if (m_sink) {
        m_gst->gst_object_unref(m_sink);
        m_sink = nullptr;
    }
    m_movie = false;
    m_playing = false;
}

void MoviePlayer::Forget() {
    StopPipeline();
    // The windows may outlive this player: they call it no more.
    if (wxWindow* view = m_view.get()) view->Unbind(wxEVT_DESTROY, &MoviePlayer::OnViewDestroyed, this);
    if (wxWindow* video = m_video.get()) video->Unbind(wxEVT_PAINT, &MoviePlayer::OnPaint, this);
    // The button and the slider are children of the bar, so the bar's presence vouches for both.
    if (m_bar) {
        m_toggle->Unbind(wxEVT_BUTTON, &MoviePlayer::OnToggle, this);
        m_slider->Unbind(wxEVT_SLIDER, &MoviePlayer::OnSlider, this);
    }
    m_view = nullptr;
    m_video = nullptr;
    m_bar = nullptr;
    m_toggle = nullptr;
    m_slider = nullptr;
}

// The view is fetched before Forget clears m_view, and destroyed after it: by then the sink no
// longer draws into the X window, and OnViewDestroyed is unbound and does not run for this
// destruction.
void MoviePlayer::Close() {
    wxWindow* view = m_view.get();
    Forget();
    if (view) view->Destroy();
}

void MoviePlayer::OnViewDestroyed(wxWindowDestroyEvent& event) {
    event.Skip();
    // Destroy events travel up from child windows too; just the view's own counts.
    if (event.GetEventObject() != m_view.get()) return;
    // The parent is going: the pipeline stops before the X window it draws into.
    StopPipeline();
    m_view = nullptr;
    m_video = nullptr;
    m_bar = nullptr;
    m_toggle = nullptr;
    m_slider = nullptr;
}

// Places all windows from m_frame, m_visible and m_controller, which the setters store before
// calling it. The bar sits at the bottom and the video gets the rest. In a frame no taller than
// kControllerHeight the bar takes the full height, and the video keeps Side(0) = 1 pixel.
void MoviePlayer::Layout() {
    wxWindow* view = m_view.get();
    if (!view) return;
    const int width = Side(m_frame.width), height = Side(m_frame.height);
    // The flag makes a coordinate of -1 a real position; without it wxWidgets takes -1 as "leave
    // unchanged".
    view->SetSize(m_frame.x, m_frame.y, width, height, wxSIZE_ALLOW_MINUS_ONE);
    const int barHeight = m_controller ? std::min(kControllerHeight, height) : 0;
    if (wxWindow* video = m_video.get()) {
        const int videoHeight = Side(height - barHeight);
        video->SetSize(0, 0, width, videoHeight, wxSIZE_ALLOW_MINUS_ONE);
        // The toolkit moves the X window at its next layout pass; the sink must see the size now.
        if (video->m_widget && gtk_widget_get_realized(video->m_widget)) {
            GtkAllocation allocation = {0, 0, width, videoHeight};
            gtk_widget_size_allocate(video->m_widget, &allocation);
        }
    }
    if (wxWindow* bar = m_bar.get()) {
        bar->Show(m_controller);
        if (m_controller) {
            bar->SetSize(0, height - barHeight, width, barHeight, wxSIZE_ALLOW_MINUS_ONE);
            // Leaves a margin of 2 pixels above and below. In a bar 640 wide, the button covers 2
            // to 58 and the slider 62 to 634.
            const int inner = std::max(1, barHeight - 4);
            m_toggle->SetSize(2, 2, 56, inner, wxSIZE_ALLOW_MINUS_ONE);
            m_slider->SetSize(62, 2, std::max(1, width - 68), inner, wxSIZE_ALLOW_MINUS_ONE);
        }
    }
    // Tests the frame as given, since width and height were raised to at least 1: an empty frame
    // hides the view instead of showing one pixel.
    view->Show(m_visible && m_frame.width >= 1 && m_frame.height >= 1);
    // A paused pipeline sends no new frames, so the sink is asked to draw the last one again at
    // the new size.
    if (m_sink && m_movie) m_gst->gst_video_overlay_expose(Overlay(m_sink));
}

void MoviePlayer::SetFrame(const wxRect& frame) {
    if (!HasView()) return;
    m_frame = frame;
    Layout();
}

// Hiding does not pause: the pipeline's state is left alone.
void MoviePlayer::SetVisible(bool visible) {
    if (!HasView()) return;
    m_visible = visible;
    Layout();
}

bool MoviePlayer::SetControllerVisible(bool visible) {
    if (!HasView()) return false;
    m_controller = visible;
    Layout();
    return true;
}

bool MoviePlayer::Play() {
    if (!HasMovie()) return false;
    // Does not wait for the change to finish; an asynchronous start counts as success.
    if (m_gst->gst_element_set_state(m_pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) return false;
    m_playing = true;
    if (m_timer) m_timer->Start(250);
    UpdateController();
    return true;
}

bool MoviePlayer::Pause() {
    if (!HasMovie()) return false;
    m_gst->gst_element_set_state(m_pipeline, GST_STATE_PAUSED);
    // Blocks until the pipeline has settled, so that the position UpdateController reads next is
    // the one it stopped at.
    m_gst->gst_element_get_state(m_pipeline, nullptr, nullptr, kSettleTimeout);
    m_playing = false;
    if (m_timer) m_timer->Stop();
    UpdateController();
    return true;
}

// Returns -1 without a movie and 0 when the length is unknown. GStreamer counts in nanoseconds:
// 1500000000 becomes 1500.
int64_t MoviePlayer::DurationMs() const {
    if (!HasMovie()) return -1;
    gint64 duration = 0;
    if (!m_gst->gst_element_query_duration(m_pipeline, GST_FORMAT_TIME, &duration) || duration < 0) return 0;
    return duration / GST_MSECOND;
}

int64_t MoviePlayer::PositionMs() const {
    if (!HasMovie()) return -1;
    gint64 position = 0;
    if (!m_gst->gst_element_query_position(m_pipeline, GST_FORMAT_TIME, &position) || position < 0) return 0;
    return position / GST_MSECOND;
}

bool MoviePlayer::Seek(int64_t ms) {
    if (!HasMovie()) return false;
    const int64_t duration = DurationMs();
    // With a duration of 90000, 120000 becomes 90000 and -5 becomes 0. When the duration is
    // unknown, the target is always 0.
    ms = std::clamp<int64_t>(ms, 0, std::max<int64_t>(duration, 0));
    // FLUSH drops what is already queued, so the jump shows at once; ACCURATE goes to the exact
    // time instead of a nearby key frame. The wait that follows lets the new frame arrive before
    // the position is read.
    m_gst->gst_element_seek_simple(m_pipeline, GST_FORMAT_TIME,
                                   static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), ms * GST_MSECOND);
    m_gst->gst_element_get_state(m_pipeline, nullptr, nullptr, kSettleTimeout);
    UpdateController();
    return true;
}

bool MoviePlayer::SetVolume(double volume) {
    if (!HasMovie()) return false;
    // playbin accepts more than 1.0 and amplifies; the clamp rules that out.
    g_object_set(m_pipeline, "volume", std::clamp(volume, 0.0, 1.0), nullptr);
    return true;
}

double MoviePlayer::Volume() const {
    if (!HasMovie()) return 0;
    gdouble volume = 0;
    g_object_get(m_pipeline, "volume", &volume, nullptr);
    return volume;
}

bool MoviePlayer::SetMute(bool mute) {
    if (!HasMovie()) return false;
    g_object_set(m_pipeline, "mute", mute ? TRUE : FALSE, nullptr);
    return true;
}

// The caller owns the returned reference and must drop it. The pipeline object then outlives
// StopPipeline, though stopped.
GstElement* MoviePlayer::RefPipeline() const {
    return m_pipeline ? static_cast<GstElement*>(m_gst->gst_object_ref(m_pipeline)) : nullptr;
}

void MoviePlayer::OnTick(wxTimerEvent&) { UpdateController(); }

void MoviePlayer::OnPaint(wxPaintEvent& event) {
    // Has to be created even though nothing is drawn with it: it marks the area as painted, as
    // wxWidgets requires of a paint handler.
    wxPaintDC dc(static_cast<wxWindow*>(event.GetEventObject()));
    if (m_sink && m_movie) m_gst->gst_video_overlay_expose(Overlay(m_sink));
}

void MoviePlayer::OnToggle(wxCommandEvent&) { m_playing ? Pause() : Play(); }

void MoviePlayer::OnSlider(wxCommandEvent& event) {
    const int64_t duration = DurationMs();
    // The slider counts thousandths of the movie: 250 in a movie of 90000 ms seeks to 22500.
    // Without a known duration the move is ignored.
    if (duration > 0) Seek(duration * event.GetInt() / 1000);
}

// Brings button and slider in line with the player, on each tick and after each change of state.
// 22500 ms of 90000 gives 250; with no movie or no known duration the slider goes to 0. Values are
// set only when they differ, which spares redraws, and SetValue sends no slider event, so this
// does not lead back into Seek.
void MoviePlayer::UpdateController() {
    if (!m_bar || !m_toggle || !m_slider) return;
    const wxString label = m_playing ? "Pause" : "Play";
    if (m_toggle->GetLabel() != label) m_toggle->SetLabel(label);
    const int64_t duration = DurationMs();
    const int value = duration > 0 ? static_cast<int>(std::clamp<int64_t>(PositionMs() * 1000 / duration, 0, 1000)) : 0;
    if (m_slider->GetValue() != value) m_slider->SetValue(value);
}

}  // namespace movieplayer
