// A movie player placed in a form: the operations the QuickTime and Video commands call.
// Main thread. Times are milliseconds, coordinates those of the form's view (y downwards).
#pragma once

#include <wx/string.h>

class wxWindow;

class QuickTime {
public:
    virtual ~QuickTime() = default;
    // Opens the movie at path into a new view with the frame (x, y, w, h) in window's form view.
    // False, with nothing added, when there is no view or the file does not open.
    virtual bool open(wxWindow* window, int x, int y, int w, int h, const wxString& path) = 0;
    virtual void close() = 0;
    virtual void hide() = 0;
    virtual bool hideControl() = 0;
    virtual bool mute(bool muted) = 0;
    virtual bool play() = 0;
    virtual void show() = 0;
    virtual bool showControl() = 0;
    virtual bool stop() = 0;
    virtual int get_duration() = 0;
    virtual int get_height() = 0;
    virtual void set_height(int height) = 0;
    virtual bool get_isInstalled() = 0;
    virtual int get_position() = 0;
    virtual bool set_position(int position) = 0;
    virtual bool get_visible() = 0;
    virtual void set_visible(bool visible) = 0;
    virtual int get_width() = 0;
    virtual void set_width(int width) = 0;
    virtual int get_x() = 0;
    virtual void set_x(int x) = 0;
    virtual int get_y() = 0;
    virtual void set_y(int y) = 0;
};
