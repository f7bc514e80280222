// The runtime with the player plug-in on packages of real ActionScript 3 movies: each case
// builds a bundle (the runtime, the player bundle, a package written from a manifest with movies
// compiled by Haxe), starts it on the test display and reads what the movie drew from the
// screen. The movies report each result as a coloured square; the waits are bounded and
// generous (the engine's first frame takes seconds on a busy machine) and assert only the end
// state.
#include "support/testsupport.h"
#include "tools/qelpack/packwriter.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dirent.h>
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

// Processes whose parent is pid and whose name starts with prefix.
std::vector<pid_t> Children(pid_t pid, const std::string& prefix) {
    std::vector<pid_t> found;
    DIR* proc = opendir("/proc");
    if (!proc) return found;
    while (dirent* entry = readdir(proc)) {
        const pid_t child = static_cast<pid_t>(atoi(entry->d_name));
        if (child <= 0) continue;
        const std::string stat = ReadFile("/proc/" + std::string(entry->d_name) + "/stat");
        const size_t open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        const std::string name = stat.substr(open + 1, close - open - 1);
        const pid_t parent = static_cast<pid_t>(atoi(stat.c_str() + close + 4));
        if (parent == pid && name.compare(0, prefix.size(), prefix) == 0) found.push_back(child);
    }
    closedir(proc);
    return found;
}

bool Alive(pid_t pid) {
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    return close != std::string::npos && stat.size() > close + 2 && stat[close + 2] != 'Z';
}

class Screen {
public:
    Screen() : m_display(XOpenDisplay(nullptr)) {
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    ~Screen() {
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
    // The colour 0xRRGGBB on the screen at a point of a window.
    unsigned long Pixel(Window w, int x, int y) {
        Window root = DefaultRootWindow(m_display), child;
        int rootX = 0, rootY = 0;
        if (!XTranslateCoordinates(m_display, w, root, x, y, &rootX, &rootY, &child)) return 0xFFFFFFFF;
        XImage* image = XGetImage(m_display, root, rootX, rootY, 1, 1, AllPlanes, ZPixmap);
        if (!image) return 0xFFFFFFFF;
        const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
        XDestroyImage(image);
        return pixel;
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
    Display* m_display;
};

bool Near(unsigned long pixel, unsigned long rgb) {
    for (int shift : {0, 8, 16}) {
        const int a = static_cast<int>((pixel >> shift) & 0xFF), b = static_cast<int>((rgb >> shift) & 0xFF);
        if (std::abs(a - b) > 12) return false;
    }
    return true;
}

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
    std::string Log() const { return m_dir / "runtime.log"; }
    std::string Home() const { return m_dir / "home"; }

    void AddMovie(const std::string& compiled, const std::string& as) {
        fs::copy_file(std::string(QEL_PLAYER_MOVIES) + "/" + compiled, m_dir / as);
    }
    void WritePackage(const std::string& manifest) {
        json_object* json = json_tokener_parse(manifest.c_str());
        ASSERT_NE(json, nullptr) << manifest;
        const std::string bytes = qelpack::BuildPackage(json, m_dir.path());
        json_object_put(json);
        std::ofstream(Resources() + "/qel.dat", std::ios::binary) << bytes;
    }
    void Start(const char* lang = "C.UTF-8") {
        const std::string exe = m_app + "/Contents/MacOS/" + m_name;
        m_pid = fork();
        if (m_pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            const int log = open(Log().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (log >= 0) {
                dup2(log, STDOUT_FILENO);
                dup2(log, STDERR_FILENO);
                close(log);
            }
            setenv("HOME", Home().c_str(), 1);
            setenv("LANG", lang, 1);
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
    pid_t Pid() const { return m_pid; }
    int Wait(int timeoutMs) {
        if (m_pid <= 0) return m_status;
        int status = 0;
        if (!WaitFor([&] { return waitpid(m_pid, &status, WNOHANG) == m_pid; }, timeoutMs)) return -1;
        m_pid = -1;
        m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return m_status;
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
    int m_status = -1;
};

std::string OneForm(const std::string& title, int width, int height) {
    return R"({ "version": 15, "forms": [ { "version": 14, "name": "main", "title": ")" + title +
           R"(", "x": 40, "y": 40, "width": )" + std::to_string(width) + R"(, "height": )" + std::to_string(height) +
           R"(, "noCaption": false, "closeBox": true, "visible": true, "movie": "main.swf" } ] })";
}

class PlayerRun : public ::testing::Test {
protected:
    void SetUp() override {
        if (!screen.ok()) GTEST_SKIP() << "no X display";
    }
    Screen screen;
};

TEST_F(PlayerRun, AnActionScript3MovieDrawsInItsFormUnderEitherLocale) {
    for (const char* lang : {"C.UTF-8", "de_DE.UTF-8"}) {
        const std::string title = std::string("player colour ") + lang;
        Bundle bundle("Colour");
        bundle.AddMovie("colour.swf", "main.swf");
        bundle.WritePackage(OneForm(title, 200, 150));
        bundle.Start(lang);
        Window form = 0;
        ASSERT_TRUE(WaitFor([&] { return (form = screen.Named(title)) != 0; }, 60000)) << ReadFile(bundle.Log());
        EXPECT_TRUE(WaitFor([&] { return Near(screen.Pixel(form, 100, 75), 0xc03020); }, kFirstFrameMs))
            << lang << ": " << std::hex << screen.Pixel(form, 100, 75) << "\n" << ReadFile(bundle.Log());
        screen.RequestClose(form);
        EXPECT_EQ(bundle.Wait(60000), 0) << ReadFile(bundle.Log());
    }
}

TEST_F(PlayerRun, AMoviesCommandsAndItsEventTravelThroughTheBridgeAndNoWebProcessOutlivesTheRuntime) {
    const std::string title = "player commands";
    Bundle bundle("Commands");
    bundle.AddMovie("main.swf", "main.swf");
    bundle.WritePackage(OneForm(title, 400, 220));
    bundle.Start();
    Window form = 0;
    ASSERT_TRUE(WaitFor([&] { return (form = screen.Named(title)) != 0; }, 60000)) << ReadFile(bundle.Log());
    // The movie's squares: the hand-shake, Zip.create, Encryption.create, encryptString,
    // decryptString, a file saved and read back and the event of an asynchronous call; green
    // when the result matched.
    const int centres[][2] = {{55, 65}, {145, 65}, {235, 65}, {325, 65}, {55, 155}, {145, 155}, {235, 155}};
    const unsigned long kGreen = 0x2ecc40, kRed = 0xe0302a;
    auto decided = [&](const int* at) {
        const unsigned long pixel = screen.Pixel(form, at[0], at[1]);
        return Near(pixel, kGreen) || Near(pixel, kRed);
    };
    for (const auto& at : centres) {
        ASSERT_TRUE(WaitFor([&] { return decided(at); }, kFirstFrameMs))
            << at[0] << "," << at[1] << " " << std::hex << screen.Pixel(form, at[0], at[1]) << "\n"
            << ReadFile(bundle.Log());
        EXPECT_TRUE(Near(screen.Pixel(form, at[0], at[1]), kGreen)) << at[0] << "," << at[1];
    }
    std::vector<pid_t> web = Children(bundle.Pid(), "WebKit");
    for (pid_t sandbox : Children(bundle.Pid(), "bwrap")) web.push_back(sandbox);
    EXPECT_FALSE(web.empty());
    screen.RequestClose(form);
    EXPECT_EQ(bundle.Wait(60000), 0) << ReadFile(bundle.Log());
    for (pid_t pid : web) EXPECT_TRUE(WaitFor([&] { return !Alive(pid); }, 30000)) << "WebKit process " << pid;
}

}  // namespace
