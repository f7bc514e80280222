/*
 * Runs one application process per test bundle and looks at the result through an X connection.
 * The `Bundle` methods lay out the folder, write its package and fork the runtime, whose output
 * and transcript land in files that the tests poll through `WaitFor` and `ReadFile`. The `Screen`
 * methods find windows by walking the tree from the root and act on them with synthetic keys and
 * client messages. Windows and processes can vanish at any moment, so lookups answer with a plain
 * value such as false, `None` or an empty list. A bundle is filled first, then started, then
 * waited for or stopped.
 */
#include "e2e/e2eharness.h"

#include "support/privatedisplay.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <sstream>

namespace e2e {

// A file that cannot be opened reads as an empty string, so a caller can poll for text in a file
// the runtime has not created yet.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string EncodePng(int width, int height, const std::string& rgbRows) {
    auto be32 = [](uint32_t v) {
        return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    };
    // The length field counts the data alone, while the checksum also covers the four letters of
    // the kind, as the PNG format requires.
    auto chunk = [&](const std::string& kind, const std::string& data) {
        std::string body = kind + data;
        uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
        return be32(static_cast<uint32_t>(data.size())) + body + be32(static_cast<uint32_t>(crc));
    };
    std::string raw;
    for (int y = 0; y < height; ++y) {
        // Each row starts with a filter byte, 0 for "no filter". An image 2 pixels wide thus takes
        // 1 + 2 * 3 = 7 bytes a row here, against 6 in rgbRows.
        raw += '\0';
        raw.append(rgbRows, static_cast<size_t>(y) * width * 3, static_cast<size_t>(width) * 3);
    }
    std::string packed(compressBound(raw.size()), '\0');
    // In and out value: the room available before the call, the bytes really used after it. The
    // resize below cuts the unused tail off.
    uLongf packedSize = packed.size();
    compress(reinterpret_cast<Bytef*>(&packed[0]), &packedSize, reinterpret_cast<const Bytef*>(raw.data()), raw.size());
    packed.resize(packedSize);
    // After the size come bit depth 8, colour type 2 (RGB without alpha), then the compression,
    // filter and interlace methods, all 0.
    std::string header = be32(width) + be32(height) + std::string{8, 2, 0, 0, 0};
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", packed) + chunk("IEND", "");
}

bool WaitFor(const std::function<bool()>& done, int timeoutMs, int pollMs) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
    }
    // Asked once more after the time is up, so a condition that came true during the last sleep
    // still counts, and a timeout of 0 still asks once.
    return done();
}

namespace {

// Stays null when no test has run. It may also point to a display that did not start, hence the
// second check in OnPrivateDisplay.
testsupport::PrivateDisplay* g_display = nullptr;  // from the first test to the end of the last

class PrivateDisplayEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (g_display) return;
        g_display = new testsupport::PrivateDisplay();
        if (g_display->ok()) g_display->Export();
    }
    void TearDown() override {
        delete g_display;
        // Back to null, so that a repeated run of the tests makes a new display in SetUp instead
        // of keeping a deleted one.
        g_display = nullptr;
    }
};

// Registered when the program starts; set up only when tests run (not when they are listed).
::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(new PrivateDisplayEnvironment);

}  // namespace

bool OnPrivateDisplay() {
    return g_display && g_display->ok();
}

// --- Screen ---

Screen::Screen() : m_display(XOpenDisplay(nullptr)) {
    // Windows come and go under the checks; an error about one that went is no failure.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
}

Screen::~Screen() {
    if (m_display) XCloseDisplay(m_display);
}

std::vector<Window> Screen::WindowsWhere(const std::function<bool(Window)>& match) {
    std::vector<Window> found;
    // The walk gives parents before their children, and siblings from bottom to top; callers that
    // take front() get the first match in that order. The match function is not asked about hidden
    // windows.
    Walk(DefaultRootWindow(m_display), [&](Window w) {
        if (Viewable(w) && match(w)) found.push_back(w);
    });
    return found;
}

std::vector<Window> Screen::WindowsNamed(const std::string& title) {
    std::vector<Window> found;
    Walk(DefaultRootWindow(m_display), [&](Window w) {
        char* name = nullptr;
        if (XFetchName(m_display, w, &name) && name) {
            if (title == name && Viewable(w)) found.push_back(w);
            // Xlib allocated the name, so it is freed whether or not the title matched.
            XFree(name);
        }
    });
    return found;
}

std::vector<Window> Screen::WindowsSized(int width, int height) {
    std::vector<Window> found;
    Walk(DefaultRootWindow(m_display), [&](Window w) {
        XWindowAttributes a;
        if (XGetWindowAttributes(m_display, w, &a) && a.width == width && a.height == height &&
            a.map_state == IsViewable)
            found.push_back(w);
    });
    return found;
}

// Reads the root window at the translated point, so the answer is what the screen shows there,
// including another window that covers w. Real colours are masked to 24 bits and cannot be
// mistaken for 0xFFFFFFFF.
unsigned long Screen::Pixel(Window w, int x, int y) {
    Window root = DefaultRootWindow(m_display), child;
    int rootX = 0, rootY = 0;
    if (!XTranslateCoordinates(m_display, w, root, x, y, &rootX, &rootY, &child)) return 0xFFFFFFFF;
    XImage* image = XGetImage(m_display, root, rootX, rootY, 1, 1, AllPlanes, ZPixmap);
    if (!image) return 0xFFFFFFFF;
    const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
    return pixel;
}

// Each character serves as a keysym name, which holds for letters and digits ("a", "7") but not
// for a blank, whose name is "space". Shift is not pressed, so a capital arrives as its small
// letter.
void Screen::Type(Window w, const std::string& text) {
    for (char c : text) Key(w, std::string(1, c));
}

bool Screen::Key(Window w, const std::string& keysymName) {
    KeyCode code = XKeysymToKeycode(m_display, XStringToKeysym(keysymName.c_str()));
    XGrabServer(m_display);
    // Checked while the server is grabbed: no other client can unmap w between this answer and the
    // key press.
    const bool shown = Viewable(w);
    if (shown) {
        XSetInputFocus(m_display, w, RevertToParent, CurrentTime);
        XTestFakeKeyEvent(m_display, code, True, 0);
        XTestFakeKeyEvent(m_display, code, False, 0);
    }
    XUngrabServer(m_display);
    // Pushes the buffered requests out, the ungrab among them, and waits until the server has
    // handled them. The pause after it gives the application time to react; the result says that
    // the key was sent, not that it had an effect.
    XSync(m_display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return shown;
}

bool Screen::KeyToClose(Window w, const std::string& keysymName, int timeoutMs) {
    if (!Viewable(w)) return true;
    // The result is dropped on purpose: without an active window in time the key is pressed
    // anyway. Both waits use the full bound, so 15000 can mean about 30 seconds in all.
    WaitFor([&] { return ActiveWindow() == w || !Viewable(w); }, timeoutMs);
    if (!Key(w, keysymName)) return true;
    if (WaitFor([&] { return !Viewable(w); }, timeoutMs, 50)) return true;
    ADD_FAILURE() << "the " << keysymName << " key pressed on window " << w << " did not close it: the active window is "
                  << ActiveWindow() << ", the focus is on " << FocusWindow();
    return false;
}

// None stands both for a missing property and for a property that itself holds None.
Window Screen::ActiveWindow() {
    const std::vector<Window> active = WindowList(DefaultRootWindow(m_display), "_NET_ACTIVE_WINDOW");
    return active.empty() ? None : active.front();
}

Window Screen::FocusWindow() {
    Window focus = None;
    int revert = 0;
    XGetInputFocus(m_display, &focus, &revert);
    return focus;
}

void Screen::RequestClose(Window w) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = w;
    event.xclient.message_type = XInternAtom(m_display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(m_display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the message goes to the client that created w. It is a request: the
    // window may stay for a while, so callers wait for the window or the process to end.
    XSendEvent(m_display, w, False, NoEventMask, &event);
    XSync(m_display, False);
}

std::string Screen::Title(Window w) {
    char* name = nullptr;
    std::string title;
    if (XFetchName(m_display, w, &name) && name) {
        title = name;
        XFree(name);
    }
    return title;
}

std::vector<Window> Screen::Stacking() {
    return WindowList(DefaultRootWindow(m_display), "_NET_CLIENT_LIST_STACKING");
}

bool Screen::HasState(Window w, const std::string& state) {
    const Atom wanted = XInternAtom(m_display, state.c_str(), False);
    // WindowList serves for atoms too, because Xlib holds atoms and window ids alike as unsigned
    // long.
    for (Window atom : WindowList(w, "_NET_WM_STATE"))
        if (atom == wanted) return true;
    return false;
}

void Screen::MoveTo(Window w, int x, int y) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = w;
    event.xclient.message_type = XInternAtom(m_display, "_NET_MOVERESIZE_WINDOW", False);
    event.xclient.format = 32;
    // Gravity 1 in the low byte, bits 8 and 9 marking x and y as given, and source 2 (a pager)
    // from bit 12: 0x2301 in all. The width and height bits stay clear, so the size is kept.
    event.xclient.data.l[0] = NorthWestGravity | (1 << 8) | (1 << 9) | (2 << 12);
    event.xclient.data.l[1] = x;
    event.xclient.data.l[2] = y;
    // Goes to the root window with the substructure masks, which is where a window manager
    // listens. The XSync does not wait for the move itself.
    XSendEvent(m_display, DefaultRootWindow(m_display), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &event);
    XSync(m_display, False);
}

// Climbs from parent to parent until the next one is the root. A window without a frame is its own
// answer, and if a query fails the last window reached is returned.
Window Screen::Frame(Window w) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    while (XQueryTree(m_display, w, &root, &parent, &children, &count)) {
        if (children) XFree(children);
        if (parent == root || parent == 0) return w;
        w = parent;
    }
    return w;
}

bool Screen::SaveScreenshot(Window w, const std::string& path) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(m_display, w, &a)) return false;
    Window child;
    int rootX = 0, rootY = 0;
    XTranslateCoordinates(m_display, w, DefaultRootWindow(m_display), 0, 0, &rootX, &rootY, &child);
    XImage* image =
        XGetImage(m_display, DefaultRootWindow(m_display), rootX, rootY, a.width, a.height, AllPlanes, ZPixmap);
    if (!image) return false;
    std::string rows;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            // Assumes red, green and blue in the low three bytes: 0x336699 gives the bytes 33, 66,
            // 99.
            rows += {char(pixel >> 16), char(pixel >> 8), char(pixel)};
        }
    XDestroyImage(image);
    std::ofstream(path, std::ios::binary) << EncodePng(a.width, a.height, rows);
    return true;
}

// IsViewable also requires that all ancestors are mapped, so a client inside a hidden frame does
// not count. For a window that is gone the query fails and gives false; this relies on the error
// handler set in the constructor, as Xlib's default one ends the program.
bool Screen::Viewable(Window w) {
    XWindowAttributes a;
    return XGetWindowAttributes(m_display, w, &a) && a.map_state == IsViewable;
}

void Screen::Walk(Window w, const std::function<void(Window)>& visit) {
    visit(w);
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    // A window that went since its parent was listed ends this branch alone; the walk goes on with
    // its siblings.
    if (!XQueryTree(m_display, w, &root, &parent, &children, &count)) return;
    for (unsigned i = 0; i < count; ++i) Walk(children[i], visit);
    if (children) XFree(children);
}

std::vector<Window> Screen::WindowList(Window w, const char* property) {
    Atom type;
    int format;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<Window> list;
    // Reads at most 1024 items of 32 bits. A missing property is still a Success, with format 0
    // and no items, and ends as an empty list.
    if (XGetWindowProperty(m_display, w, XInternAtom(m_display, property, False), 0, 1024, False, AnyPropertyType,
                           &type, &format, &count, &after, &data) == Success &&
        data) {
        // Xlib hands out 32-bit items as an array of long, 8 bytes each on 64-bit Linux, so the
        // data must not be read as uint32_t.
        if (format == 32)
            for (unsigned long i = 0; i < count; ++i) list.push_back(reinterpret_cast<unsigned long*>(data)[i]);
        XFree(data);
    }
    return list;
}

// --- Bundle ---

std::string Bundle::StandinFolder() {
    return QEL_STANDIN_DIR;
}

// The folders come first because the copy and the link need them. The runtime is copied, but the
// plug-in is linked: writing below that link changes the shared plug-in folder. A failing step
// throws.
Bundle::Bundle(const std::string& name, const std::string& pluginFolder) : m_name(name) {
    m_app = m_dir / (name + ".app");
    fs::create_directories(m_app + "/Contents/MacOS");
    fs::create_directories(Resources());
    fs::copy_file(QEL_RUNTIME_PATH, m_app + "/Contents/MacOS/" + name);
    fs::create_directory_symlink(pluginFolder + "/Flash Player.plugin", Resources() + "/Flash Player.plugin");
    fs::create_directories(Home());
}

Bundle::~Bundle() {
    // Runs before the members are destroyed, so the runtime is dead while m_dir still exists.
    Stop();
}

void Bundle::AddMovie(const std::string& file, const std::string& script, uint32_t rgb, int width, int height,
                      int version) {
    testswf::MovieSpec spec;
    spec.version = version;
    spec.width = width;
    spec.height = height;
    spec.rgb = rgb;
    spec.script = script;
    // A failed ASSERT leaves this method but not the calling test, which goes on with the failure
    // recorded. The same holds in WritePackage.
    ASSERT_TRUE(testswf::WriteTestSwf(m_dir / file, spec));
}

void Bundle::WritePackage(const std::string& manifest) {
    json_object* json = json_tokener_parse(manifest.c_str());
    ASSERT_NE(json, nullptr) << manifest;
    const std::string bytes = qelpack::BuildPackage(json, m_dir.path());
    json_object_put(json);
    std::ofstream(Resources() + "/qel.dat", std::ios::binary) << bytes;
}

bool Bundle::MakeApp(const std::string& manifest) {
    const std::string manifestFile = File("manifest.json");
    std::ofstream(manifestFile, std::ios::binary) << manifest;
    auto quoted = [](const std::string& text) {
        std::string q = "'";
        // A quote inside the text closes the string, adds an escaped quote and opens it again:
        // it's becomes 'it'\''s'.
        for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return q + "'";
    };
    // The script's output is appended to the runtime's log. Start empties that file, so a failure
    // has to be read before then.
    const std::string command = "QEL_BUILD_DIR=" + quoted(QEL_BUILD_DIR) + " bash " + quoted(QEL_MAKE_APP) +
                                " --standin " + quoted(manifestFile) + " " + quoted(m_app) + " >> " +
                                quoted(Log()) + " 2>&1";
    return std::system(command.c_str()) == 0;
}

// Returns at once, without waiting for the runtime to come up. The object tracks one process: end
// an earlier one with Wait or Stop before starting again, or its pid is lost.
void Bundle::Start(const std::vector<std::string>& arguments) {
    const std::string exe = m_app + "/Contents/MacOS/" + m_name;
    const std::string home = Home();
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
        // Without these three variables, programs that follow the XDG rules fall back to folders
        // below HOME, which is the bundle's own.
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("XDG_CACHE_HOME");
        unsetenv("XDG_DATA_HOME");
        setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        setenv("GDK_BACKEND", "x11", 1);
        // Applied last and in order, so a test's value replaces the ones above, and a later entry
        // for a name beats an earlier one.
        for (const auto& [name, value] : m_env)
            if (value.empty()) unsetenv(name.c_str());
            else setenv(name.c_str(), value.c_str(), 1);
        // The pointers borrow from exe and arguments, which live until execv replaces the process.
        std::vector<char*> argv{const_cast<char*>(exe.c_str())};
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        execv(exe.c_str(), argv.data());
        // Reached when execv failed. _exit skips the exit handlers and buffered output inherited
        // from the test program; Wait then reports 127.
        _exit(127);
    }
}

// Once the process is reaped, further calls return the stored status. After a timeout it keeps
// running and can be waited for again. Unlike WaitFor, a timeout of 0 does not look at all.
int Bundle::Wait(int timeoutMs) {
    if (m_pid <= 0) return m_status;
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < end) {
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            // An exit with 3 gives 3; a death by SIGKILL (9) gives 128 + 9 = 137.
            m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return m_status;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
}

void Bundle::Stop() {
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        // Blocks until the killed process is reaped, so none is left as a zombie. The status is
        // not stored: a later Wait returns what m_status held before.
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
}

// Counted from just before the fork, so it includes the runtime's start-up, and it goes on
// counting after the runtime has ended.
int Bundle::ElapsedMs() const {
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_started).count());
}

// Reads the whole file anew at each call. A match can come while the rest of its line is still
// unwritten.
bool Bundle::TranscriptHas(const std::string& text) const {
    return ReadFile(Transcript()).find(text) != std::string::npos;
}

}  // namespace e2e
