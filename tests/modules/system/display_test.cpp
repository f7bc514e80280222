// The display layer on the test display: its calls leave the process's X error handler as they
// found it, and errors of other connections still reach that handler.
#include "display/display.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

int g_seen = 0;
int Record(Display*, XErrorEvent*) {
    ++g_seen;
    return 0;
}

TEST(DisplayLayer, PutsBackTheErrorHandlerItFound) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    Display* own = XOpenDisplay(nullptr);
    ASSERT_NE(own, nullptr);
    XSetErrorHandler(Record);

    display::Switcher switcher;
    display::Mode current;
    ASSERT_TRUE(switcher.CurrentMode(current));
    EXPECT_GT(current.width, 0);
    EXPECT_FALSE(switcher.Modes().empty());
    EXPECT_EQ(switcher.ChangeMode(current), display::Result::Done) << "the mode in use";
    EXPECT_EQ(switcher.ChangeMode({1, 1, 0, 0}), display::Result::NoSuchMode);
    EXPECT_FALSE(switcher.HasChanged());

    // A bad request on the test's own connection reaches the test's handler.
    g_seen = 0;
    XDestroyWindow(own, 0x7fffffff);
    XSync(own, False);
    EXPECT_EQ(g_seen, 1);
    EXPECT_EQ(XSetErrorHandler(nullptr), Record);
    XCloseDisplay(own);
}

TEST(DisplayLayer, WithoutADisplayAnswersNothing) {
    display::Switcher nowhere(":999999");
    display::Mode mode;
    EXPECT_FALSE(nowhere.CurrentMode(mode));
    EXPECT_TRUE(nowhere.Modes().empty());
    EXPECT_EQ(nowhere.ChangeMode({800, 600, 24, 60}), display::Result::NoDisplay);
    EXPECT_EQ(nowhere.ChangeMode({}), display::Result::NoDisplay);
    EXPECT_EQ(nowhere.Restore(), display::Result::Done) << "nothing to put back";
}

// A display of its own in front of the test display: it drops the first connections it is
// offered (as a busy server does now and then) and carries the later ones to the test display.
class DroppingDisplay {
public:
    explicit DroppingDisplay(int drops) : m_drops(drops) {
        const char* real = std::getenv("DISPLAY");
        if (!real || real[0] != ':') return;
        m_realPath = "/tmp/.X11-unix/X" + std::string(real + 1, std::strcspn(real + 1, "."));
        for (int n = 170; n < 200 && m_listener < 0; ++n) {
            const std::string path = "/tmp/.X11-unix/X" + std::to_string(n);
            if (access(path.c_str(), F_OK) == 0) continue;
            const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address = Address(path);
            if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(fd, 8) == 0) {
                m_listener = fd;
                m_path = path;
                m_name = ":" + std::to_string(n);
            } else {
                close(fd);
            }
        }
        if (m_listener >= 0) m_thread = std::thread([this] { Serve(); });
    }
    ~DroppingDisplay() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        if (m_listener >= 0) close(m_listener);
        if (!m_path.empty()) unlink(m_path.c_str());
    }
    const std::string& Name() const { return m_name; }
    int Dropped() const { return m_dropped; }

private:
    static sockaddr_un Address(const std::string& path) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        return address;
    }
    // One connection at a time: the layer opens, uses and closes each before the next.
    void Serve() {
        while (!m_stop) {
            pollfd wait{m_listener, POLLIN, 0};
            if (poll(&wait, 1, 50) <= 0) continue;
            const int client = accept(m_listener, nullptr, nullptr);
            if (client < 0) continue;
            if (m_dropped < m_drops) {
                ++m_dropped;
                close(client);
                continue;
            }
            const int server = socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address = Address(m_realPath);
            if (connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) Carry(client, server);
            close(server);
            close(client);
        }
    }
    void Carry(int a, int b) {
        char buffer[65536];
        while (!m_stop) {
            pollfd ends[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
            if (poll(ends, 2, 50) < 0) return;
            for (int i = 0; i < 2; ++i) {
                if (!(ends[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                const ssize_t n = read(ends[i].fd, buffer, sizeof buffer);
                // MSG_NOSIGNAL: an end that has gone gives EPIPE, not a signal to the test.
                if (n <= 0 || send(ends[1 - i].fd, buffer, static_cast<size_t>(n), MSG_NOSIGNAL) != n) return;
            }
        }
    }

    int m_drops;
    std::atomic<int> m_dropped{0};
    std::atomic<bool> m_stop{false};
    int m_listener = -1;
    std::string m_path, m_realPath, m_name;
    std::thread m_thread;
};

TEST(DisplayLayer, ADisplayThatDropsTheFirstConnectionsIsStillReached) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    DroppingDisplay busy(3);
    ASSERT_FALSE(busy.Name().empty()) << "no free display number for the test's own display";
    display::Switcher switcher(busy.Name());
    display::Mode mode;
    ASSERT_TRUE(switcher.CurrentMode(mode));
    EXPECT_GT(mode.width, 0);
    EXPECT_EQ(busy.Dropped(), 3);
    EXPECT_EQ(switcher.ChangeMode({}), display::Result::Done);
}

}  // namespace
