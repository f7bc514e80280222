// A display of a test's own: an Xvfb server (1280x1024, 24 bits) on a free display number, with
// openbox as its window manager, so that tests that move the pointer, send keys, own the
// clipboard or drive dialogs neither disturb nor are disturbed by the gui tests that share the
// common display. Both programs end with the object (and with the test program).
#pragma once

#include "support/testsupport.h"

#include <sys/types.h>

#include <string>

namespace testsupport {

class PrivateDisplay {
public:
    explicit PrivateDisplay(bool windowManager = true);
    ~PrivateDisplay();
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;

    // The server runs (and the window manager manages its screen, when one was asked for). A
    // server that came up without its window manager is a failure of the test that made it.
    bool ok() const { return !m_name.empty(); }
    // ":N"
    const std::string& name() const { return m_name; }
    // A temporary home folder for the programs run on the display.
    const std::string& home() const { return m_home.path(); }
    // Points this process at the display: DISPLAY, GDK_BACKEND=x11, HOME and XDG_* into the
    // temporary home (GTK's chooser writes its recently-used list there), GSETTINGS_BACKEND=memory.
    void Export() const;

private:
    bool Start(bool windowManager);

    TempDir m_home;
    std::string m_name;
    pid_t m_server = -1;
    pid_t m_windowManager = -1;
    std::string m_failure;
};

// Runs the whole test program on a display of its own: started (and exported) before the first
// test, ended after the last. Called once, at namespace scope:
//   const bool g_ownDisplay = testsupport::RunOnOwnDisplay();
bool RunOnOwnDisplay();

}  // namespace testsupport
