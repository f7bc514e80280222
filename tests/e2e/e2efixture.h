// The pieces of the end-to-end tests: an application bundle built in a temporary folder (the
// runtime, the stand-in plug-in, a package written from a manifest with movies made by the
// test-movie writer) and the runtime process started from it, and the X side of the checks.
#pragma once

#include "swfmovie/testswf.h"
#include "support/testsupport.h"
#include "tools/qelpack/packwriter.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <json-c/json.h>
#include <zlib.h>
#include <fcntl.h>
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

namespace e2e {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A PNG file of 8-bit RGB rows (3 bytes a pixel, no filter).
inline std::string EncodePng(int width, int height, const std::string& rgbRows) {
    auto be32 = [](uint32_t v) {
        return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    };
    auto chunk = [&](const std::string& kind, const std::string& data) {
        std::string body = kind + data;
        uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
        return be32(static_cast<uint32_t>(data.size())) + body + be32(static_cast<uint32_t>(crc));
    };
    std::string raw;
    for (int y = 0; y < height; ++y) {
        raw += '\0';
        raw.append(rgbRows, static_cast<size_t>(y) * width * 3, static_cast<size_t>(width) * 3);
    }
    std::string packed(compressBound(raw.size()), '\0');
    uLongf packedSize = packed.size();
    compress(reinterpret_cast<Bytef*>(&packed[0]), &packedSize, reinterpret_cast<const Bytef*>(raw.data()), raw.size());
    packed.resize(packedSize);
    std::string header = be32(width) + be32(height) + std::string{8, 2, 0, 0, 0};
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", packed) + chunk("IEND", "");
}

inline bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

// The X side of the checks: windows by title or size, keys, and the close request a window
// manager sends.
class Screen {
public:
    Screen() : m_display(XOpenDisplay(nullptr)) {
        // Windows come and go under the checks; an error about one that went is no failure.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    ~Screen() {
        if (m_display) XCloseDisplay(m_display);
    }
    bool ok() const { return m_display != nullptr; }
    Display* display() const { return m_display; }
    bool Shown(Window w) { return Viewable(w); }

    // Viewable windows (any depth below the root) for which match is true.
    std::vector<Window> WindowsWhere(const std::function<bool(Window)>& match) {
        std::vector<Window> found;
        Walk(DefaultRootWindow(m_display), [&](Window w) {
            if (Viewable(w) && match(w)) found.push_back(w);
        });
        return found;
    }

    // Viewable windows with this title (any depth below the root).
    std::vector<Window> WindowsNamed(const std::string& title) {
        std::vector<Window> found;
        Walk(DefaultRootWindow(m_display), [&](Window w) {
            char* name = nullptr;
            if (XFetchName(m_display, w, &name) && name) {
                if (title == name && Viewable(w)) found.push_back(w);
                XFree(name);
            }
        });
        return found;
    }
    // Viewable windows of exactly this size.
    std::vector<Window> WindowsSized(int width, int height) {
        std::vector<Window> found;
        Walk(DefaultRootWindow(m_display), [&](Window w) {
            XWindowAttributes a;
            if (XGetWindowAttributes(m_display, w, &a) && a.width == width && a.height == height &&
                a.map_state == IsViewable)
                found.push_back(w);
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
        unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
        XDestroyImage(image);
        return pixel;
    }
    // Keys go to w: the focus is set again before each one. The server is held from setting the
    // focus to the key's release, so that no other program on a shared display (the window
    // manager focusing another test's new window) takes the focus in between. No key is sent
    // once w is no longer shown: it would reach whichever window came after it.
    void Type(Window w, const std::string& text) {
        for (char c : text) Key(w, std::string(1, c));
    }
    bool Key(Window w, const std::string& keysymName) {
        KeyCode code = XKeysymToKeycode(m_display, XStringToKeysym(keysymName.c_str()));
        XGrabServer(m_display);
        const bool shown = Viewable(w);
        if (shown) {
            XSetInputFocus(m_display, w, RevertToParent, CurrentTime);
            XTestFakeKeyEvent(m_display, code, True, 0);
            XTestFakeKeyEvent(m_display, code, False, 0);
        }
        XUngrabServer(m_display);
        XSync(m_display, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return shown;
    }
    // Presses a key on w until w goes (a key can still be lost while w is only just shown).
    bool KeyUntilGone(Window w, const std::string& keysymName, int timeoutMs) {
        const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (Clock::now() < end) {
            if (!Key(w, keysymName)) return true;
            const auto retry = Clock::now() + std::chrono::milliseconds(1500);
            while (Clock::now() < retry)
                if (!Viewable(w)) return true;
                else std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return !Viewable(w);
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
    bool Viewable(Window w) {
        XWindowAttributes a;
        return XGetWindowAttributes(m_display, w, &a) && a.map_state == IsViewable;
    }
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

// One application bundle in a temporary folder, and the runtime process started from it.
class Bundle {
public:
    explicit Bundle(const std::string& name = "E2E") : m_name(name) {
        m_app = m_dir / (name + ".app");
        fs::create_directories(m_app + "/Contents/MacOS");
        fs::create_directories(Resources());
        fs::copy_file(QEL_RUNTIME_PATH, m_app + "/Contents/MacOS/" + name);
        fs::create_directory_symlink(QEL_STANDIN_DIR "/Flash Player.plugin", Resources() + "/Flash Player.plugin");
        fs::create_directories(m_dir / "home");
    }
    ~Bundle() { Stop(); }

    std::string Resources() const { return m_app + "/Contents/Resources"; }
    std::string Transcript() const { return m_dir / "transcript.txt"; }
    // What the runtime wrote to its standard output and error.
    std::string Log() const { return m_dir / "runtime.log"; }
    std::string File(const std::string& name) const { return m_dir / name; }

    void AddMovie(const std::string& file, const std::string& script, uint32_t rgb = 0x336699, int width = 200,
                  int height = 150, int version = 10) {
        testswf::MovieSpec spec;
        spec.version = version;
        spec.width = width;
        spec.height = height;
        spec.rgb = rgb;
        spec.script = script;
        ASSERT_TRUE(testswf::WriteTestSwf(m_dir / file, spec));
    }
    // Writes qel.dat from a manifest (JSON text; paths relative to the bundle's folder).
    void WritePackage(const std::string& manifest) {
        json_object* json = json_tokener_parse(manifest.c_str());
        ASSERT_NE(json, nullptr) << manifest;
        std::string bytes = qelpack::BuildPackage(json, m_dir.path());
        json_object_put(json);
        std::ofstream(Resources() + "/qel.dat", std::ios::binary) << bytes;
    }

    void Start() {
        const std::string exe = m_app + "/Contents/MacOS/" + m_name;
        const std::string home = m_dir / "home";
        m_started = Clock::now();
        m_pid = fork();
        if (m_pid == 0) {
            // The runtime ends with the test, and keeps none of the test's output pipes open.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            int log = open(Log().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (log >= 0) {
                dup2(log, STDOUT_FILENO);
                dup2(log, STDERR_FILENO);
                close(log);
            }
            setenv("STANDIN_TRANSCRIPT", Transcript().c_str(), 1);
            setenv("HOME", home.c_str(), 1);
            unsetenv("XDG_CONFIG_HOME");
            unsetenv("XDG_CACHE_HOME");
            unsetenv("XDG_DATA_HOME");
            setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
            setenv("GDK_BACKEND", "x11", 1);
            execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    // The exit status (128 + signal for a signal), or -1 when it has not ended in time.
    int Wait(int timeoutMs) {
        if (m_pid <= 0) return m_status;
        const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (Clock::now() < end) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                return m_status;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }
    void Stop() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }
    int ElapsedMs() const {
        return static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_started).count());
    }
    bool TranscriptHas(const std::string& text) const { return ReadFile(Transcript()).find(text) != std::string::npos; }

private:
    testsupport::TempDir m_dir;
    std::string m_name;
    std::string m_app;
    pid_t m_pid = -1;
    int m_status = -1;
    Clock::time_point m_started;
};

}  // namespace e2e
