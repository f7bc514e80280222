// The system's mouse pointer. Every operation runs on the main thread (a call from another
// thread waits for it there) and does nothing without a display.
#pragma once

#include <wx/string.h>

#include <vector>

class Mouse {
public:
    virtual ~Mouse() = default;

    // Client coordinates of the application's top window; nothing without one.
    void setPosition(int x, int y);
    // The pointer's screen position; empty without a display.
    std::vector<int> getPosition();
    // "LC" and "RC" move and click (left, right), "MC" and "LDC" only move; any other kind does
    // nothing. restore puts the pointer back where it was on the screen.
    void generateEvent(const wxString& kind, int x, int y, bool restore);
    void hide();
    void show();

    // The module's count of hides: the X server is asked on the first hide and the last show.
    static void ShowAll();
};
