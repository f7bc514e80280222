// The runtime with the player plug-in, its form windows driven through the X server: the left
// button's modes (2 drags the window, 1 keeps the press from the movie), the form's colour until
// the movie's first frame, a masked form keeping its shape, and a form fading in under a
// compositing manager still showing its movie. Each case
// starts the runtime on a package of one Haxe-compiled movie (movies/Input.hx) on the test
// program's own display; results come from the X server (window position, shape, pixels) and
// from the runtime's exit code, which the movie sets. Waits are bounded and generous (the
// engine's first frame takes seconds on a busy machine).
#include "e2e/e2eharness.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/shape.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>

using e2e::Bundle;
using e2e::ReadFile;
using e2e::WaitFor;

namespace {

constexpr int kFirstFrameMs = 120000;
constexpr unsigned long kMovieColour = 0xc03020;

bool Near(unsigned long pixel, unsigned long rgb) {
    for (int shift : {0, 8, 16}) {
        const int a = static_cast<int>((pixel >> shift) & 0xFF), b = static_cast<int>((rgb >> shift) & 0xFF);
        if (std::abs(a - b) > 12) return false;
    }
    return true;
}

// A form of 200 x 150 playing main.swf, with the record's extra fields (JSON members).
std::string Manifest(const std::string& title, const std::string& extra) {
    return R"({ "version": 15, "forms": [ { "version": 14, "name": "main", "title": ")" + title +
           R"(", "x": 60, "y": 60, "width": 200, "height": 150, "closeBox": true, "visible": true, )" + extra +
           R"(, "movie": "main.swf" } ] })";
}

class PlayerWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (!screen.ok()) GTEST_SKIP() << "no X display";
        if (!e2e::OnPrivateDisplay()) GTEST_SKIP() << "the pointer is driven: needs a display of its own";
    }
    void TearDown() override {
        if (form && screen.Shown(form)) screen.RequestClose(form);
        if (bundle) bundle->Wait(60000);
    }

    // Starts the runtime on the movie with this record and waits for the movie's first frame.
    void Play(const std::string& title, const std::string& extra) {
        bundle = std::make_unique<Bundle>("Window", QEL_PLAYER_DIR);
        e2e::fs::copy_file(std::string(QEL_PLAYER_MOVIES) + "/input.swf", bundle->File("main.swf"));
        bundle->WritePackage(Manifest(title, extra));
        bundle->SetEnv("LANG", "C.UTF-8");
        bundle->Start();
        ASSERT_TRUE(WaitFor([&] { return !(found = screen.WindowsNamed(title)).empty(); }, 60000))
            << ReadFile(bundle->Log());
        form = found.front();
        ASSERT_TRUE(WaitFor([&] { return Near(screen.Pixel(form, 40, 40), kMovieColour); }, kFirstFrameMs))
            << std::hex << screen.Pixel(form, 40, 40) << "\n" << ReadFile(bundle->Log());
    }

    Display* d() { return screen.display(); }
    // The pointer to a point of the root, or of the form, through the X server's test extension.
    void PointerAt(int rootX, int rootY) {
        XTestFakeMotionEvent(d(), -1, rootX, rootY, 0);
        XFlush(d());
    }
    void RootPoint(int x, int y, int& rootX, int& rootY) {
        Window child;
        XTranslateCoordinates(d(), form, DefaultRootWindow(d()), x, y, &rootX, &rootY, &child);
    }
    void PointerTo(int x, int y) {
        int rootX = 0, rootY = 0;
        RootPoint(x, y, rootX, rootY);
        PointerAt(rootX, rootY);
    }
    void Button(bool down) {
        XTestFakeButtonEvent(d(), 1, down ? True : False, 0);
        XFlush(d());
    }
    // A key pressed and released through the X server's test extension.
    void Key(KeySym symbol) {
        const KeyCode code = XKeysymToKeycode(d(), symbol);
        XTestFakeKeyEvent(d(), code, True, 0);
        XTestFakeKeyEvent(d(), code, False, 0);
        XFlush(d());
    }
    static void Settle() { std::this_thread::sleep_for(std::chrono::milliseconds(150)); }
    // The window manager's frame on the root.
    bool FramePosition(int& x, int& y) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(d(), screen.Frame(form), &a)) return false;
        x = a.x;
        y = a.y;
        return true;
    }

    e2e::Screen screen;
    std::unique_ptr<Bundle> bundle;
    std::vector<Window> found;
    Window form = 0;
};

TEST_F(PlayerWindow, TheLeftButtonInModeTwoMovesTheWindowByDragging) {
    Play("player drag", R"("mouseLeft": 2)");
    int x0 = 0, y0 = 0;
    ASSERT_TRUE(FramePosition(x0, y0));
    int startX = 0, startY = 0;
    RootPoint(40, 40, startX, startY);
    PointerAt(startX, startY);
    Settle();
    Button(true);
    Settle();
    // In steps, as a hand drags: the window manager follows the pointer from the press on.
    for (int step = 1; step <= 8; ++step) {
        PointerAt(startX + 10 * step, startY + 8 * step);
        Settle();
    }
    Button(false);
    int x1 = 0, y1 = 0;
    EXPECT_TRUE(WaitFor([&] { return FramePosition(x1, y1) && x1 - x0 >= 40 && y1 - y0 >= 40; }, 30000))
        << "from " << x0 << "," << y0 << " to " << x1 << "," << y1;
}

// Mode 1 keeps the left button from the movie; mode 0 hands it on (the same press, as a check
// that the movie hears presses at all). The movie ends the runtime with 60 + the presses it heard
// when the pointer then moves into its lower right corner.
TEST_F(PlayerWindow, TheLeftButtonInModeOneNeverReachesTheMovie) {
    const struct {
        int mode, code;
    } rows[] = {{1, 60}, {0, 61}};
    for (const auto& row : rows) {
        Play("player press " + std::to_string(row.mode), R"("mouseLeft": )" + std::to_string(row.mode));
        PointerTo(40, 40);
        Settle();
        Button(true);
        Settle();
        Button(false);
        Settle();
        PointerTo(100, 75);
        Settle();
        PointerTo(180, 130);
        EXPECT_EQ(bundle->Wait(60000), row.code) << "mode " << row.mode << "\n" << ReadFile(bundle->Log());
        form = 0;
        bundle.reset();
    }
}

// The form activated by the window manager gives the movie the keys: the first key pressed, with
// no click before it, reaches the movie, which ends the runtime with 100 + its code ("a" is 65).
TEST_F(PlayerWindow, TheFirstKeyPressedInTheActivatedFormReachesTheMovie) {
    Play("player key", R"("mouseLeft": 0)");
    ASSERT_EQ(system(("xdotool windowactivate --sync " + std::to_string(form)).c_str()), 0);
    Key(XK_a);
    EXPECT_EQ(bundle->Wait(60000), 165) << ReadFile(bundle->Log());
    form = 0;
}

// A still movie's picture stays on the form while the page leaves out the engine's unchanged
// frames: through a window that covers the form and goes again, and a press that paints the
// stage anew shows its colour (each press paints the other of two).
TEST_F(PlayerWindow, AStillMoviesPictureStaysThroughACoverAndItsChangeShows) {
    constexpr unsigned long kPressedColour = 0x2040c0;
    Play("player still", R"("mouseLeft": 0)");
    PointerTo(100, 75);  // away from the corner where the movie ends the run
    auto Cover = [&] {
        int x = 0, y = 0;
        RootPoint(0, 0, x, y);
        XSetWindowAttributes attributes;
        attributes.override_redirect = True;
        attributes.background_pixel = WhitePixel(d(), DefaultScreen(d()));
        const Window cover = XCreateWindow(d(), DefaultRootWindow(d()), x, y, 200, 150, 0, CopyFromParent,
                                           InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
        XMapRaised(d(), cover);
        XSync(d(), False);
        Settle();
        XDestroyWindow(d(), cover);
        XSync(d(), False);
    };
    const unsigned long colours[] = {kMovieColour, kPressedColour, kMovieColour};
    for (int press = 0; press < 3; ++press) {
        const unsigned long colour = colours[press];
        if (press > 0) {
            Button(true);
            Settle();
            Button(false);
            EXPECT_TRUE(WaitFor([&] { return Near(screen.Pixel(form, 100, 75), colour); }, 60000))
                << press << ": " << std::hex << screen.Pixel(form, 100, 75);
        }
        std::this_thread::sleep_for(std::chrono::seconds(1));  // the movie's frames go on, unchanged
        EXPECT_TRUE(Near(screen.Pixel(form, 100, 75), colour)) << press << ": " << std::hex << screen.Pixel(form, 100, 75);
        Cover();
        ASSERT_TRUE(WaitFor([&] { return Near(screen.Pixel(form, 100, 75), colour); }, 60000))
            << press << ": " << std::hex << screen.Pixel(form, 100, 75) << "\n" << ReadFile(bundle->Log());
    }
}

// Until the engine's first frame the form shows the record's colour, never the view's own white
// or a black picture: each look of the form, from its window's first showing to the movie's
// own colour, is one or the other.
TEST_F(PlayerWindow, TheFormShowsItsColourUntilTheMoviesFirstFrame) {
    constexpr unsigned long kFormColour = 0x30c050;  // the record holds 0x00BBGGRR
    const std::string title = "player colour";
    bundle = std::make_unique<Bundle>("Window", QEL_PLAYER_DIR);
    e2e::fs::copy_file(std::string(QEL_PLAYER_MOVIES) + "/input.swf", bundle->File("main.swf"));
    bundle->WritePackage(Manifest(title, R"("bgColor": )" + std::to_string(0x50c030)));
    bundle->SetEnv("LANG", "C.UTF-8");
    bundle->Start();
    ASSERT_TRUE(WaitFor([&] { return !(found = screen.WindowsNamed(title)).empty(); }, 60000, 2))
        << ReadFile(bundle->Log());
    form = found.front();
    std::vector<unsigned long> looks;
    const bool played = WaitFor([&] {
        const unsigned long pixel = screen.Pixel(form, 40, 40);
        if (looks.empty() || looks.back() != pixel) looks.push_back(pixel);
        return Near(pixel, kMovieColour);
    }, kFirstFrameMs, 5);
    std::ostringstream seen;
    for (unsigned long look : looks) seen << std::hex << look << " ";
    ASSERT_TRUE(played) << seen.str() << "\n" << ReadFile(bundle->Log());
    for (unsigned long look : looks)
        EXPECT_TRUE(Near(look, kFormColour) || Near(look, kMovieColour)) << seen.str();
}

// The mask: black outside the rectangle (20, 10) 120 x 100, white inside.
std::string MaskPng() {
    std::string rows;
    for (int y = 0; y < 150; ++y)
        for (int x = 0; x < 200; ++x) {
            const bool inside = x >= 20 && x < 140 && y >= 10 && y < 110;
            rows.append(3, inside ? '\xff' : '\0');
        }
    return e2e::EncodePng(200, 150, rows);
}

TEST_F(PlayerWindow, AMaskedFormStaysShapedWhileItsMoviePlays) {
    bundle = std::make_unique<Bundle>("Masked", QEL_PLAYER_DIR);
    std::ofstream(bundle->File("mask.png"), std::ios::binary) << MaskPng();
    const std::string title = "player mask";
    e2e::fs::copy_file(std::string(QEL_PLAYER_MOVIES) + "/input.swf", bundle->File("main.swf"));
    bundle->WritePackage(Manifest(title, R"("kind": 2, "noCaption": true, "mask": "mask.png")"));
    bundle->SetEnv("LANG", "C.UTF-8");
    bundle->Start();
    ASSERT_TRUE(WaitFor([&] { return !(found = screen.WindowsNamed(title)).empty(); }, 60000)) << ReadFile(bundle->Log());
    form = found.front();
    ASSERT_TRUE(WaitFor([&] { return Near(screen.Pixel(form, 60, 50), kMovieColour); }, kFirstFrameMs))
        << std::hex << screen.Pixel(form, 60, 50) << "\n" << ReadFile(bundle->Log());
    int count = 0, ordering = 0;
    XRectangle* rects = XShapeGetRectangles(d(), form, ShapeBounding, &count, &ordering);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(rects[0].x, 20);
    EXPECT_EQ(rects[0].y, 10);
    EXPECT_EQ(rects[0].width, 120);
    EXPECT_EQ(rects[0].height, 100);
    XFree(rects);
    // Outside the shape the screen shows what lies below the form, not the movie.
    EXPECT_FALSE(Near(screen.Pixel(form, 170, 130), kMovieColour)) << std::hex << screen.Pixel(form, 170, 130);
    EXPECT_FALSE(Near(screen.Pixel(form, 10, 5), kMovieColour)) << std::hex << screen.Pixel(form, 10, 5);
}

// A compositing manager of the test's own on its display, ended with the object.
class Compositor {
public:
    explicit Compositor(Display* display) {
        m_pid = fork();
        if (m_pid == 0) {
            execlp("xcompmgr", "xcompmgr", "-n", static_cast<char*>(nullptr));
            _exit(127);
        }
        const Atom selection = XInternAtom(display, "_NET_WM_CM_S0", False);
        m_ok = m_pid > 0 && WaitFor([&] { return XGetSelectionOwner(display, selection) != None; }, 30000);
    }
    ~Compositor() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    bool ok() const { return m_ok; }

private:
    pid_t m_pid = -1;
    bool m_ok = false;
};

TEST_F(PlayerWindow, AFormFadingInUnderACompositorShowsItsMovie) {
    Compositor compositor(d());
    ASSERT_TRUE(compositor.ok()) << "xcompmgr did not start";
    // Kind 1 fades in by one step of 255 every 5 ms up to full opacity.
    Play("player fade", R"("kind": 1, "alpha": 255, "fadeInterval": 5)");
    EXPECT_TRUE(WaitFor([&] { return Near(screen.Pixel(form, 100, 75), kMovieColour); }, 60000))
        << std::hex << screen.Pixel(form, 100, 75);
}

}  // namespace
