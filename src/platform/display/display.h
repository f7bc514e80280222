// The modes of display 0 through the X RandR extension. Display 0 is the screen's primary
// output, else the first connected output that drives a CRTC. Every call opens a short-lived
// connection of its own to the X display (null: $DISPLAY) and catches the X errors of its own
// requests, so a refused request never ends the process. Call from one thread at a time (the
// runtime calls from the main thread).
#pragma once

#include <string>
#include <vector>

namespace display {

struct Mode {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
    int refreshHz = 0;  // 0 when the server gives no dot clock (a virtual frame buffer)
    bool operator==(const Mode& other) const {
        return width == other.width && height == other.height && bitsPerPixel == other.bitsPerPixel &&
               refreshHz == other.refreshHz;
    }
};

// The rate of a mode line: dotClock / (hTotal * vTotal) rounded to the nearest Hz, doubled for
// interlaced and halved for double-scan modes; 0 without a clock or totals.
int RefreshRate(unsigned long dotClock, unsigned hTotal, unsigned vTotal, bool interlaced, bool doubleScan);

// The first mode of the list that matches the wanted one: the width and height when not 0, the
// rate exactly when not 0, the depth when not 0; -1 when none.
int FindMode(const std::vector<Mode>& modes, const Mode& wanted);

enum class Result {
    Done,
    NoDisplay,  // no X display, no RandR, or no output driving a CRTC
    NoSuchMode,
    Refused,    // the server refused the change (an X error or a failed configuration)
};

class Switcher {
public:
    explicit Switcher(std::string displayName = {});

    // The output's current mode: its CRTC's mode, the root window's depth; a rotated CRTC
    // swaps width and height. False without a display.
    bool CurrentMode(Mode& mode) const;
    // The output's own mode list in its order, exact repeats dropped; empty without a display.
    std::vector<Mode> Modes() const;
    // Switches the output to the first listed mode that matches (FindMode), growing or shrinking
    // the screen to fit. All four fields 0 restores the mode found before the first change.
    // The first change that is made remembers the mode to restore.
    Result ChangeMode(const Mode& wanted);
    // Puts back the mode found before the first change, when a change was made; forgets it.
    Result Restore();
    bool HasChanged() const { return m_saved; }

private:
    std::string m_displayName;
    bool m_saved = false;
    unsigned long m_savedMode = 0;  // the RandR mode id
    int m_savedWidth = 0, m_savedHeight = 0, m_savedWidthMm = 0, m_savedHeightMm = 0;
};

}  // namespace display
