// The movie player of the QuickTime and Video commands, over the GStreamer player. The view
// exists from a successful open until close (or until its form destroys it); likewise the
// movie. Main thread, except that the object may be released on any thread.
#pragma once

#include "modules/quicktime/quicktime.h"

#include <memory>

namespace movieplayer {
class MoviePlayer;
}

class QuickTimeCocoa : public QuickTime {
public:
    QuickTimeCocoa();
    // Forgets view and movie (the pipeline stops; the view stays where it is).
    ~QuickTimeCocoa() override;

    bool open(wxWindow* window, int x, int y, int w, int h, const wxString& path) override;
    void close() override;
    void hide() override;
    bool hideControl() override;
    bool mute(bool muted) override;
    bool play() override;
    void show() override;
    bool showControl() override;
    bool stop() override;
    int get_duration() override;
    int get_height() override;
    void set_height(int height) override;
    bool get_isInstalled() override { return true; }
    int get_position() override;
    bool set_position(int position) override;
    bool get_visible() override;
    void set_visible(bool visible) override;
    int get_width() override;
    void set_width(int width) override;
    int get_x() override;
    void set_x(int x) override;
    int get_y() override;
    void set_y(int y) override;

    // The Video commands' own operations.
    // Shows the movie at path in the existing view in place of the old one; false without a view
    // or when the file does not open.
    bool load(const wxString& path);
    bool pause() { return stop(); }
    void set_volume(float volume);  // clamped to 0..1; nothing without a movie
    float get_volume();             // 0 without a movie

    // Stops the movie and lets go of the view, which stays (module shut-down).
    void Forget();
    movieplayer::MoviePlayer& Player() { return *m_player; }

private:
    std::unique_ptr<movieplayer::MoviePlayer> m_player;
};
