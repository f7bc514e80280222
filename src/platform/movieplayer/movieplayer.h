// A movie player shown in a child window of a toolkit window: one GStreamer playbin per player,
// drawing through the video overlay into a native X child, with a 24-pixel controller bar (a
// play/pause toggle and a position slider) at the bottom of the frame. Main thread only.
//
//   movieplayer::MoviePlayer player;
//   if (player.Open(parentView, wxRect(10, 10, 320, 264), "/path/clip.ogv")) player.Play();
//
// The frame is kept exactly as set; the native child gets at least 1x1 and at most 32767 per
// side, and is hidden while a side of the frame is below 1. Times are milliseconds. When the
// parent window destroys the player's window, the pipeline is stopped before the X window goes,
// and the player then has neither view nor movie. GStreamer is loaded at the first Open
// (gstapi.h); without it no file opens.
#pragma once

#include <wx/gdicmn.h>
#include <wx/weakref.h>
#include <wx/window.h>

#include <cstdint>
#include <string>

typedef struct _GstElement GstElement;
class wxButton;
class wxCommandEvent;
class wxPaintEvent;
class wxSlider;
class wxTimer;
class wxTimerEvent;
class wxWindowDestroyEvent;

namespace movieplayer {

struct GstApi;

class MoviePlayer {
public:
    static constexpr int kControllerHeight = 24;

    MoviePlayer();
    // Stops the pipeline and removes the view (as Close).
    ~MoviePlayer();
    MoviePlayer(const MoviePlayer&) = delete;
    MoviePlayer& operator=(const MoviePlayer&) = delete;

    // Opens the file into a new view at frame inside parent, paused on its first frame. False
    // (for a file that never prerolls: once the pipeline has been quiet for 3 s) leaves nothing
    // in parent.
    bool Open(wxWindow* parent, const wxRect& frame, const std::string& path);
    // Replaces the shown movie in the existing view, keeping its frame. False without a view or
    // when the file does not open (the view then shows no movie).
    bool Load(const std::string& path);
    // Stops the pipeline and removes the view for good.
    void Close();
    // Stops the pipeline and lets go of the view, which stays where it is.
    void Forget();

    bool HasView() const { return m_view.get() != nullptr; }
    bool HasMovie() const { return m_pipeline && m_movie; }

    wxRect Frame() const { return m_frame; }
    void SetFrame(const wxRect& frame);
    void SetVisible(bool visible);
    bool Visible() const { return HasView() && m_visible; }
    // False without a view.
    bool SetControllerVisible(bool visible);

    // False without a movie. Stop and pause are the same: the position stays.
    bool Play();
    bool Pause();
    // -1 without a movie; the duration 0 when it is unknown (a still image).
    int64_t DurationMs() const;
    int64_t PositionMs() const;
    // Clamped to 0..duration; waits (bounded) until the new position is in place.
    bool Seek(int64_t ms);
    bool SetVolume(double volume);  // linear, 0..1
    double Volume() const;          // 0 without a movie
    bool SetMute(bool mute);

    // Test hook: a new reference to the pipeline (null without one); the caller unrefs it.
    GstElement* RefPipeline() const;
    // The window that shows the video (null without a view).
    wxWindow* VideoWindow() const { return m_video.get(); }

private:
    bool StartPipeline(const std::string& path);
    void StopPipeline();
    void Layout();
    void OnViewDestroyed(wxWindowDestroyEvent& event);
    void OnTick(wxTimerEvent& event);
    void OnPaint(wxPaintEvent& event);
    void OnToggle(wxCommandEvent& event);
    void OnSlider(wxCommandEvent& event);
    void UpdateController();

    wxRect m_frame;
    bool m_visible = true;
    bool m_controller = true;
    wxWeakRef<wxWindow> m_view;   // the frame: the video and the controller bar
    wxWeakRef<wxWindow> m_video;  // native child that the sink draws into
    wxWeakRef<wxWindow> m_bar;
    wxButton* m_toggle = nullptr;  // children of m_bar
    wxSlider* m_slider = nullptr;
    wxTimer* m_timer = nullptr;
    const GstApi* m_gst = nullptr;  // from the first Open on; null without GStreamer
    GstElement* m_pipeline = nullptr;
    GstElement* m_sink = nullptr;
    bool m_movie = false;  // a movie is loaded into the pipeline
    bool m_playing = false;
};

// Loads and starts GStreamer once (safe to call repeatedly, from any thread); false when it is
// missing or does not start.
bool EnsureGStreamer();

}  // namespace movieplayer
