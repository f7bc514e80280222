// The assembled runtime on generated packages: each case builds a bundle (the runtime, the
// stand-in plug-in, a package written from a manifest with movies made by the test-movie
// writer), starts it on the test display and checks its exit status, its windows and the
// stand-in's transcript.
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

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A PNG image of one colour (8-bit RGB, no filter).
std::string SolidPng(int width, int height, uint32_t rgb) {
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
        for (int x = 0; x < width; ++x) raw += {char(rgb >> 16), char(rgb >> 8), char(rgb)};
    }
    std::string packed(compressBound(raw.size()), '\0');
    uLongf packedSize = packed.size();
    compress(reinterpret_cast<Bytef*>(&packed[0]), &packedSize, reinterpret_cast<const Bytef*>(raw.data()), raw.size());
    packed.resize(packedSize);
    std::string header = be32(width) + be32(height) + std::string{8, 2, 0, 0, 0};
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", packed) + chunk("IEND", "");
}

bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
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

    void AddMovie(const std::string& file, const std::string& script, uint32_t rgb = 0x336699, int version = 10) {
        testswf::MovieSpec spec;
        spec.version = version;
        spec.width = 200;
        spec.height = 150;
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

// One form titled "<bundle name> main" (titles differ between cases, which may run side by side).
const char* kOneForm = R"({ "version": 15, %s "forms": [ { "version": 14, "name": "main", "title": "%s main",
    "x": 40, "y": 40, "width": 200, "height": 150, "noCaption": false, "closeBox": true, "visible": true,
    "movie": "main.swf" } ] })";

std::string OneForm(const std::string& bundleName, const std::string& extra = std::string()) {
    char text[1024];
    std::snprintf(text, sizeof text, kOneForm, extra.c_str(), bundleName.c_str());
    return text;
}

class RuntimeEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        if (!screen.ok()) GTEST_SKIP() << "no X display";
    }
    Screen screen;
};

TEST_F(RuntimeEndToEnd, APackageWithoutAReadableQelDatDoesNotStart) {
    Bundle missing;
    missing.Start();
    int status = missing.Wait(20000);
    EXPECT_NE(status, 0);
    EXPECT_NE(status, -1);
    EXPECT_FALSE(missing.TranscriptHas("NP_Initialize"));

    Bundle damaged;
    std::ofstream(damaged.Resources() + "/qel.dat") << "not a package";
    damaged.Start();
    status = damaged.Wait(20000);
    EXPECT_NE(status, 0);
    EXPECT_NE(status, -1);
    EXPECT_FALSE(damaged.TranscriptHas("NP_Initialize"));
}

TEST_F(RuntimeEndToEnd, ClosingTheMainFormEndsTheRuntimeAndTheFormGoesBeforeThePlugin) {
    Bundle bundle("Closing");
    bundle.AddMovie("main.swf", "handshake\ncall sync 1 [\"qel.Zip.create\"]\nexpect 0\n");
    bundle.WritePackage(OneForm("Closing"));
    bundle.Start();
    ASSERT_TRUE(WaitFor([&] { return bundle.TranscriptHas("script\tend"); }, 20000)) << ReadFile(bundle.Transcript());
    EXPECT_TRUE(bundle.TranscriptHas("expect\tPASS 0"));
    std::vector<Window> windows;
    ASSERT_TRUE(WaitFor([&] { return !(windows = screen.WindowsNamed("Closing main")).empty(); }, 5000));
    screen.RequestClose(windows.front());
    EXPECT_EQ(bundle.Wait(20000), 0);
    std::string transcript = ReadFile(bundle.Transcript());
    size_t destroyed = transcript.find("NPP_Destroy");
    size_t shutdown = transcript.find("NP_Shutdown");
    ASSERT_NE(destroyed, std::string::npos) << transcript;
    ASSERT_NE(shutdown, std::string::npos) << transcript;
    EXPECT_LT(destroyed, shutdown);
}

// A movie of version 8 plays through the built-in loader: the loader shakes hands, learns the
// private copy's path (a temporary folder with a blank and "#" in its name) and plays the copy,
// which goes with its form.
TEST_F(RuntimeEndToEnd, AVersion8MoviePlaysThroughTheBuiltInLoader) {
    Bundle bundle("OldMovie");
    // A call, and an asynchronous one whose event comes back into the old movie.
    const std::string missing = bundle.File("missing.txt");
    bundle.AddMovie("main.swf",
                    "call sync 1 [\"qel.Zip.create\"]\nexpect 0\ncall sync 2 [\"qel.Encryption.create\"]\nexpect 0\n"
                    "call async 2 [\"qel.Encryption.encryptFile\",0,\"demo\",\"" + missing + "\",\"" + missing +
                        ".out\"]\nwait event onIOError 2\n",
                    0x336699, 8);
    bundle.WritePackage(OneForm("OldMovie"));
    const std::string tmp = bundle.File("tmp dir #1");
    fs::create_directories(tmp);
    setenv("TMPDIR", tmp.c_str(), 1);
    bundle.Start();
    unsetenv("TMPDIR");
    // The loader's script ends first, then the old movie's once its event has come.
    auto ends = [&] {
        const std::string text = ReadFile(bundle.Transcript());
        size_t n = 0;
        for (size_t at = text.find("script\tend"); at != std::string::npos; at = text.find("script\tend", at + 1)) ++n;
        return n;
    };
    ASSERT_TRUE(WaitFor([&] { return ends() >= 2; }, 20000)) << ReadFile(bundle.Transcript());
    const std::string transcript = ReadFile(bundle.Transcript());
    EXPECT_EQ(transcript.find("FAIL"), std::string::npos) << transcript;
    EXPECT_NE(transcript.find("onIOError"), std::string::npos) << transcript;
    EXPECT_NE(transcript.find("version=8 CWS"), std::string::npos) << transcript;  // the loader
    EXPECT_NE(transcript.find("\"swfName\": \"" + std::string("\\/")), std::string::npos) << transcript;
    const size_t movie = transcript.find("movie\t" + tmp + "/qel-");
    ASSERT_NE(movie, std::string::npos) << transcript;
    const std::string line = transcript.substr(movie + 6, transcript.find('\n', movie) - movie - 6);
    const std::string copy = line.substr(0, line.find(" token="));  // the loader's request for the copy
    ASSERT_NE(copy.size(), line.size()) << line;
    EXPECT_NE(transcript.find("movie\t" + copy + " version=8 FWS"), std::string::npos) << transcript;
    EXPECT_EQ(fs::path(copy).filename().string().compare(0, 3, "HWQ"), 0) << copy;
    EXPECT_TRUE(fs::exists(copy));
    EXPECT_NE(transcript.find("reply\t[\"qel.Zip.create\"] -> 0"), std::string::npos) << transcript;

    std::vector<Window> windows;
    ASSERT_TRUE(WaitFor([&] { return !(windows = screen.WindowsNamed("OldMovie main")).empty(); }, 5000));
    screen.RequestClose(windows.front());
    EXPECT_EQ(bundle.Wait(20000), 0);
    EXPECT_FALSE(fs::exists(copy));
}

TEST_F(RuntimeEndToEnd, ExitWithCodeBecomesTheProcessStatus) {
#if !QEL_HAVE_APPLICATION_MODULE
    GTEST_SKIP() << "the Application module is not built";
#endif
    Bundle bundle("ExitCode");
    bundle.AddMovie("main.swf", "handshake\ncall sync -1 [\"qel.Application.exitWithCode\",3]\n");
    bundle.WritePackage(OneForm("ExitCode"));
    bundle.Start();
    EXPECT_EQ(bundle.Wait(30000), 3) << ReadFile(bundle.Transcript());
}

TEST_F(RuntimeEndToEnd, AWrongPasswordShowsItsMessageAndEndsWithAFailure) {
    Bundle bundle("Locked");
    bundle.AddMovie("main.swf", "handshake\n");
    bundle.WritePackage(OneForm("Locked", R"("askPassword": true, "password": "s3cret",)"));
    bundle.Start();
    std::vector<Window> prompt;
    ASSERT_TRUE(WaitFor([&] { return !(prompt = screen.WindowsNamed("Locked")).empty(); }, 20000));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Any text but the password is wrong, so a letter lost while the prompt comes up does not
    // matter; Return is pressed until the prompt takes it.
    screen.Type(prompt.front(), "wrong");
    ASSERT_TRUE(screen.KeyUntilGone(prompt.front(), "Return", 15000));
    // The prompt goes and the "Password is incorrect!" box (captioned like the prompt) comes.
    std::vector<Window> box;
    ASSERT_TRUE(WaitFor([&] {
        box = screen.WindowsNamed("Locked");
        return !box.empty() && box.front() != prompt.front();
    }, 10000));
    EXPECT_EQ(bundle.Wait(300), -1);  // the box waits for its answer
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(screen.KeyUntilGone(box.front(), "Return", 15000));
    int status = bundle.Wait(20000);
    EXPECT_NE(status, 0);
    EXPECT_NE(status, -1);
    EXPECT_FALSE(bundle.TranscriptHas("NPP_New"));  // no form was made
    EXPECT_TRUE(bundle.TranscriptHas("NP_Shutdown"));
}

TEST_F(RuntimeEndToEnd, ASplashOfDurationZeroShowsForTwoSecondsWithTheLoopRunning) {
    Bundle bundle("Splash");
    bundle.AddMovie("main.swf", "handshake\n");
    std::ofstream(bundle.File("splash.png"), std::ios::binary) << SolidPng(123, 77, 0xFF0000);
    bundle.WritePackage(OneForm("Splash", R"("showSplash": true, "splashDuration": 0, "splash": "splash.png",)"));
    bundle.Start();
    std::vector<Window> splash;
    ASSERT_TRUE(WaitFor([&] { return !(splash = screen.WindowsSized(123, 77)).empty(); }, 20000));
    const int shownAt = bundle.ElapsedMs();
    // Painted while the start-up waits: the event loop runs during the splash. (Looked for until
    // the first form comes, as another program's window on a shared display may cover it a while.)
    bool painted = false;
    WaitFor([&] {
        painted = painted || screen.Pixel(splash.front(), 60, 38) == 0xFF0000;
        return painted || bundle.TranscriptHas("NPP_New");
    }, 20000);
    EXPECT_TRUE(painted);
    ASSERT_TRUE(WaitFor([&] { return bundle.TranscriptHas("NPP_New"); }, 20000));
    const int formAt = bundle.ElapsedMs();
    // The wait began a little before the splash was seen: how much before depends on the load
    // (the window manager maps it, the test walks the window tree), hence the wide margin,
    // which still tells two seconds from none.
    EXPECT_GE(formAt - shownAt, 1200);
    EXPECT_LE(formAt - shownAt, 6000);
    std::vector<Window> windows;
    ASSERT_TRUE(WaitFor([&] { return !(windows = screen.WindowsNamed("Splash main")).empty(); }, 5000));
    EXPECT_TRUE(WaitFor([&] { return screen.WindowsSized(123, 77).empty(); }, 3000));  // the splash closed
    screen.RequestClose(windows.front());
    EXPECT_EQ(bundle.Wait(20000), 0);
}

TEST_F(RuntimeEndToEnd, ThePluginsFilesAreTheBundlesAndTheApplicationsOwn) {
    Bundle bundle("Files");
    std::ofstream(bundle.Resources() + "/mms.cfg") << "AutoUpdateDisable=1";
    const std::string home = bundle.File("home");
    // The runtime's own file commands go through the redirection like the plug-in's calls.
    bundle.AddMovie("main.swf",
                    "handshake\n"
                    "call sync 1 [\"qel.FileSystem.create\"]\n"
                    "call sync 1 [\"qel.FileSystem.loadFile\",0,\"/Library/Application Support/Macromedia/mms.cfg\"]\n"
                    "expect \"AutoUpdateDisable=1\"\n"
                    "call sync 1 [\"qel.FileSystem.saveFile\",0,\"" + home + "/.config/Macromedia/settings.txt\",\"kept\"]\n"
                    "expect true\n"
                    "call sync 1 [\"qel.FileSystem.fileExists\",0,\"" + home + "/.config/Macromedia/settings.txt\"]\n"
                    "expect true\n");
    bundle.WritePackage(OneForm("Files"));
    bundle.Start();
    ASSERT_TRUE(WaitFor([&] { return bundle.TranscriptHas("script\tend"); }, 20000)) << ReadFile(bundle.Transcript());
    EXPECT_FALSE(bundle.TranscriptHas("FAIL")) << ReadFile(bundle.Transcript());
    // The plug-in's own open of the system's version file reached the plug-in bundle's copy.
    EXPECT_TRUE(bundle.TranscriptHas("probe\tversion.plist opened")) << ReadFile(bundle.Transcript());
    // The application's data folder is private, and the settings landed in it.
    const std::string sandbox = home + "/.local/share/Files";
    EXPECT_EQ(fs::status(sandbox).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(ReadFile(sandbox + "/Macromedia/settings.txt"), "kept");
    EXPECT_FALSE(fs::exists(home + "/.config/Macromedia/settings.txt"));
    std::vector<Window> windows;
    ASSERT_TRUE(WaitFor([&] { return !(windows = screen.WindowsNamed("Files main")).empty(); }, 5000));
    screen.RequestClose(windows.front());
    EXPECT_EQ(bundle.Wait(20000), 0);
}

}  // namespace
