// The built-in loader in the player plug-in: a package whose form carries an SWF 8 movie
// assembled by tools/avm1asm runs through the runtime on the test display. The loader shakes
// hands, loads the form's private copy into level 0 and gives the old movie its wrappers; the
// movie reports each check to a file (through its own commands) and draws one square per check.
// Waits are bounded and generous (the engine's first frame takes seconds on a busy machine)
// and assert only end states.
#include "support/screenshot.h"
#include "support/testsupport.h"
#include "tools/qelpack/packwriter.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <fcntl.h>
#include <json-c/json.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kFirstFrameMs = 120000;
constexpr int kWidth = 360, kHeight = 150, kChecks = 9;

bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return done();
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The test display: a window by its title, its place on the root window, a close request.
class Display {
public:
    Display() : m_display(XOpenDisplay(nullptr)) {
        XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
    }
    ~Display() {
        if (m_display) XCloseDisplay(m_display);
    }
    bool ok() const { return m_display != nullptr; }

    Window Named(const std::string& title) {
        Window found = 0;
        Walk(DefaultRootWindow(m_display), [&](Window w) {
            char* name = nullptr;
            if (!found && XFetchName(m_display, w, &name) && name) {
                XWindowAttributes a;
                if (title == name && XGetWindowAttributes(m_display, w, &a) && a.map_state == IsViewable) found = w;
                XFree(name);
            }
        });
        return found;
    }
    bool Origin(Window w, int& x, int& y) {
        Window child;
        return XTranslateCoordinates(m_display, w, DefaultRootWindow(m_display), 0, 0, &x, &y, &child);
    }
    void RequestClose(Window w) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = w;
        event.xclient.message_type = XInternAtom(m_display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(m_display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(m_display, w, False, NoEventMask, &event);
        XSync(m_display, False);
    }

private:
    void Walk(Window w, const std::function<void(Window)>& visit) {
        visit(w);
        Window root, parent, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(m_display, w, &root, &parent, &children, &count)) return;
        for (unsigned i = 0; i < count; ++i) Walk(children[i], visit);
        if (children) XFree(children);
    }
    ::Display* m_display;
};

bool Near(uint32_t pixel, uint32_t rgb) {
    for (int shift : {0, 8, 16}) {
        const int a = static_cast<int>((pixel >> shift) & 0xFF), b = static_cast<int>((rgb >> shift) & 0xFF);
        if (std::abs(a - b) > 12) return false;
    }
    return true;
}

// A bundle of the runtime with the player plug-in and a package of one form.
class Bundle {
public:
    explicit Bundle(const std::string& name) : m_name(name) {
        m_app = m_dir / (name + ".app");
        fs::create_directories(m_app + "/Contents/MacOS");
        fs::create_directories(Resources());
        fs::copy_file(QEL_RUNTIME_PATH, m_app + "/Contents/MacOS/" + name);
        fs::create_directory_symlink(QEL_PLAYER_DIR "/Flash Player.plugin", Resources() + "/Flash Player.plugin");
        fs::create_directories(m_dir / "home");
    }
    ~Bundle() { Stop(); }

    std::string Resources() const { return m_app + "/Contents/Resources"; }
    std::string File(const std::string& name) const { return m_dir / name; }

    void WritePackage(const std::string& movie, const std::string& title, int width, int height) {
        fs::copy_file(movie, m_dir / "main.swf");
        const std::string manifest =
            R"({ "version": 15, "forms": [ { "version": 14, "name": "main", "title": ")" + title +
            R"(", "x": 40, "y": 40, "width": )" + std::to_string(width) + R"(, "height": )" + std::to_string(height) +
            R"(, "noCaption": false, "closeBox": true, "visible": true, "movie": "main.swf" } ] })";
        json_object* json = json_tokener_parse(manifest.c_str());
        ASSERT_NE(json, nullptr);
        const std::string bytes = qelpack::BuildPackage(json, m_dir.path());
        json_object_put(json);
        std::ofstream(Resources() + "/qel.dat", std::ios::binary) << bytes;
    }
    // Starts the runtime with the temporary folder tmp and the report file the movie writes.
    void Start(const std::string& tmp) {
        const std::string exe = m_app + "/Contents/MacOS/" + m_name;
        m_pid = fork();
        if (m_pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            const int log = open(File("runtime.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (log >= 0) {
                dup2(log, STDOUT_FILENO);
                dup2(log, STDERR_FILENO);
                close(log);
            }
            setenv("HOME", File("home").c_str(), 1);
            setenv("TMPDIR", tmp.c_str(), 1);
            setenv("QEL_LOADER_REPORT", File("report.txt").c_str(), 1);
            setenv("LANG", "C.UTF-8", 1);
            unsetenv("LC_ALL");
            unsetenv("XDG_CONFIG_HOME");
            unsetenv("XDG_CACHE_HOME");
            unsetenv("XDG_DATA_HOME");
            setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
            setenv("GDK_BACKEND", "x11", 1);
            execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    std::string Log() const { return ReadFile(File("runtime.log")); }
    int Wait(int timeoutMs) {
        if (m_pid <= 0) return -1;
        int status = 0;
        if (!WaitFor([&] { return waitpid(m_pid, &status, WNOHANG) == m_pid; }, timeoutMs)) return -1;
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    void Stop() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }

private:
    testsupport::TempDir m_dir;
    std::string m_name;
    std::string m_app;
    pid_t m_pid = -1;
};

std::vector<std::string> Split(const std::string& text, char by) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, by);) parts.push_back(part);
    return parts;
}

class OldMovie : public ::testing::Test {
protected:
    void SetUp() override {
        if (!display.ok()) GTEST_SKIP() << "no X display";
    }
    Display display;
};

// The checks of movies/checks.avm1s: the wrappers of Zip, Encryption (both ways), FileSystem
// (save and load of a text beyond Latin-1 and the BMP), an asynchronous call's event, the
// host's GetVariable and SetVariable and its GotoFrame; the temporary folder's name has a blank
// and "#".
TEST_F(OldMovie, PlaysThroughTheLoaderCallsCommandsAndHearsItsEvent) {
    const std::string title = "old movie checks";
    Bundle bundle("OldMovie");
    bundle.WritePackage(QEL_LOADER_MOVIES "/checks.swf", title, kWidth, kHeight);
    const std::string tmp = bundle.File("tmp dir #1");
    fs::create_directories(tmp);
    bundle.Start(tmp);
    Window form = 0;
    ASSERT_TRUE(WaitFor([&] { return (form = display.Named(title)) != 0; }, 60000)) << bundle.Log();
    const std::string reportPath = bundle.File("report.txt");
    ASSERT_TRUE(WaitFor([&] { return ReadFile(reportPath).find("done") != std::string::npos; }, kFirstFrameMs))
        << bundle.Log();
    const std::vector<std::string> results = Split(ReadFile(reportPath), ',');
    ASSERT_EQ(results.size(), static_cast<size_t>(kChecks + 1)) << ReadFile(reportPath);
    std::vector<bool> passed(kChecks, false);
    for (const std::string& result : results) {
        if (result == "done") continue;
        const size_t colon = result.find(':');
        ASSERT_NE(colon, std::string::npos) << result;
        const int index = atoi(result.c_str());
        ASSERT_TRUE(index >= 0 && index < kChecks) << result;
        EXPECT_EQ(result.substr(colon + 1), "true") << "check " << index;
        passed[index] = result.substr(colon + 1) == "true";
    }

    // One green square per passed check, saved as a screenshot.
    int x = 0, y = 0;
    ASSERT_TRUE(display.Origin(form, x, y));
    auto squareOk = [&](int index, const std::vector<uint32_t>& pixels) {
        const int cx = 35 + (index % 5) * 70, cy = 35 + (index / 5) * 70;
        return Near(pixels[static_cast<size_t>(cy) * kWidth + static_cast<size_t>(cx)], passed[index] ? 0x2ecc40 : 0xe0302a);
    };
    std::vector<uint32_t> pixels;
    EXPECT_TRUE(WaitFor(
        [&] {
            pixels = testsupport::GrabScreen(x, y, kWidth, kHeight);
            if (pixels.size() != static_cast<size_t>(kWidth * kHeight)) return false;
            for (int i = 0; i < kChecks; ++i)
                if (!squareOk(i, pixels)) return false;
            return true;
        },
        30000));
    ASSERT_EQ(pixels.size(), static_cast<size_t>(kWidth * kHeight));
    EXPECT_TRUE(testsupport::SavePng(QEL_LOADER_SHOTS "/oldmovie-checks.png", kWidth, kHeight, pixels));
    for (int i = 0; i < kChecks; ++i) EXPECT_TRUE(squareOk(i, pixels)) << "square " << i;

    display.RequestClose(form);
    EXPECT_EQ(bundle.Wait(60000), 0) << bundle.Log();
    EXPECT_TRUE(fs::is_empty(tmp)) << "the private copy outlived its form";
}

}  // namespace
