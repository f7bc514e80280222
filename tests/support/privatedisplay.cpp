#include "support/privatedisplay.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace testsupport {

namespace {

using Clock = std::chrono::steady_clock;

// True once a window manager has announced itself on the display.
bool HasWindowManager(const std::string& name) {
    Display* display = XOpenDisplay(name.c_str());
    if (!display) return false;
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const bool found = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type,
                                          &format, &count, &after, &data) == Success &&
                       count == 1;
    if (data) XFree(data);
    XCloseDisplay(display);
    return found;
}

// Keys held down do not repeat on the display: on a loaded machine a key's release can come
// late enough for the server to repeat it, and a typed text would gain letters. (The server
// runs with -noreset, which keeps the setting when the last client goes.)
void NoKeyRepeat(const std::string& name) {
    Display* display = XOpenDisplay(name.c_str());
    if (!display) return;
    XKeyboardControl control{};
    control.auto_repeat_mode = AutoRepeatModeOff;
    XChangeKeyboardControl(display, KBAutoRepeatMode, &control);
    XSync(display, False);
    XCloseDisplay(display);
}

void Stop(pid_t& pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
}

}  // namespace

PrivateDisplay::PrivateDisplay(bool windowManager) {
    // Started once. Where the window manager does not come up the tests cannot run as a user's
    // desktop would, and that is a failure with its reason, never a server started again.
    if (Start(windowManager)) return;
    ADD_FAILURE() << "the test display did not come up: " << m_failure;
    Stop(m_windowManager);
    Stop(m_server);
    m_name.clear();
}

bool PrivateDisplay::Start(bool windowManager) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    m_server = fork();
    if (m_server == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
               "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    // The server writes its display number once it is ready.
    std::string number;
    bool closed = false;
    const auto end = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < end) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char c = 0;
        if (read(fds[0], &c, 1) != 1) {
            closed = true;
            break;
        }
        if (c == '\n') break;
        number += c;
    }
    close(fds[0]);
    if (number.empty()) {
        // A server that closed its end without a number is ending.
        int status = 0;
        const bool ended = closed && waitpid(m_server, &status, 0) == m_server;
        if (ended) m_server = -1;
        // No Xvfb on the machine: no display, and the tests that need one skip.
        if (ended && WIFEXITED(status) && WEXITSTATUS(status) == 127) return true;
        m_failure = ended ? "Xvfb ended before it named its display" : "Xvfb named no display within 60 s";
        return false;
    }
    m_name = ":" + number;
    NoKeyRepeat(m_name);
    std::filesystem::create_directories(home() + "/.config");
    std::filesystem::create_directories(home() + "/.cache");
    std::filesystem::create_directories(home() + "/.local/share");
    std::filesystem::create_directories(home() + "/runtime");
    std::filesystem::permissions(home() + "/runtime", std::filesystem::perms::owner_all);
    if (!windowManager) return true;
    m_windowManager = fork();
    if (m_windowManager == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        Export();
        execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
        _exit(127);
    }
    // Until openbox manages the screen, or has ended without doing so.
    const auto wmEnd = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < wmEnd) {
        if (HasWindowManager(m_name)) return true;
        int status = 0;
        if (waitpid(m_windowManager, &status, WNOHANG) == m_windowManager) {
            m_windowManager = -1;
            m_failure = "openbox on " + m_name + " ended (" +
                        (WIFEXITED(status) ? "status " + std::to_string(WEXITSTATUS(status))
                                           : "signal " + std::to_string(WTERMSIG(status))) +
                        ") before it managed the screen";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    m_failure = "openbox did not manage the screen of " + m_name + " within 60 s";
    return false;
}

PrivateDisplay::~PrivateDisplay() {
    Stop(m_windowManager);
    Stop(m_server);
}

void PrivateDisplay::Export() const {
    setenv("DISPLAY", m_name.c_str(), 1);
    setenv("GDK_BACKEND", "x11", 1);
    setenv("HOME", home().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home() + "/.config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home() + "/.cache").c_str(), 1);
    setenv("XDG_DATA_HOME", (home() + "/.local/share").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (home() + "/runtime").c_str(), 1);
    setenv("GSETTINGS_BACKEND", "memory", 1);
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

namespace {

class OwnDisplayEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (m_display) return;
        m_display = new PrivateDisplay();
        if (m_display->ok()) m_display->Export();
    }
    void TearDown() override {
        delete m_display;
        m_display = nullptr;
    }

private:
    PrivateDisplay* m_display = nullptr;
};

}  // namespace

bool RunOnOwnDisplay() {
    ::testing::AddGlobalTestEnvironment(new OwnDisplayEnvironment);
    return true;
}

}  // namespace testsupport
