// Screen captures under a real X server: an override-redirect window of four known quadrants at
// the root's corner, read back through the capture object as files.
#include "modules/image/screencapture.h"

#include "fixtures.h"
#include "screencapture/screencapture.h"
#include "swftags.h"
#include "support/privatedisplay.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <dirent.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace {

using imagetest::Exists;
using testsupport::TempDir;

// Checks screen captures pixel by pixel against a window painted in four known colours: the
// capture object writes a file, and FreeImage decodes that file again for the comparison. The
// fixture opens and paints the window before each test body, so a capture of root point (x, y)
// inside 200 x 100 must show the quadrant under it. Pixels from BMP files are compared exactly,
// those from the JPEG within a tolerance. Further tests cover areas beyond the root, refused
// sizes, an awkward file name, the read without shared memory and a worker thread.
constexpr unsigned long kColours[4] = {0xFF2040, 0x20C040, 0x3050E0, 0xF0E020};  // TL, TR, BL, BR

// Pixel (x, y from the top) of an image file as 0xRRGGBB, or -1.
long PixelAt(const std::string& path, unsigned x, unsigned y) {
    FIBITMAP* dib = FreeImage_Load(FreeImage_GetFileType(path.c_str()), path.c_str());
    if (!dib) return -1;
    RGBQUAD colour{};
    long out = -1;
    // FreeImage counts rows from the bottom, so y is turned over: in a 50-row image y = 0 reads
    // row 49. The bounds come first because the unsigned subtraction would wrap for a y beyond the
    // height.
    if (x < FreeImage_GetWidth(dib) && y < FreeImage_GetHeight(dib) &&
        FreeImage_GetPixelColor(dib, x, FreeImage_GetHeight(dib) - 1 - y, &colour))
        out = long(colour.rgbRed) << 16 | long(colour.rgbGreen) << 8 | colour.rgbBlue;
    FreeImage_Unload(dib);
    return out;
}

// A file that cannot be decoded counts as the wrong size, so one assertion covers both.
bool SizeIs(const std::string& path, unsigned w, unsigned h) {
    FIBITMAP* dib = FreeImage_Load(FreeImage_GetFileType(path.c_str()), path.c_str());
    if (!dib) return false;
    const bool same = FreeImage_GetWidth(dib) == w && FreeImage_GetHeight(dib) == h;
    FreeImage_Unload(dib);
    return same;
}

// A 200 x 100 override-redirect window at (0, 0), painted in four quadrants.
class QuadrantWindow {
public:
    // On failure m_display stays null; callers must check ok() before Paint, which uses the
    // display unchecked.
    void Open() {
        m_display = XOpenDisplay(nullptr);
        if (!m_display) return;
        XSetWindowAttributes attributes{};
        // Keeps a window manager from moving or framing the window, so window and root coordinates
        // stay equal.
        attributes.override_redirect = True;
        attributes.background_pixel = BlackPixel(m_display, DefaultScreen(m_display));
        m_window = XCreateWindow(m_display, DefaultRootWindow(m_display), 0, 0, 200, 100, 0, CopyFromParent,
                                 InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
        XMapRaised(m_display, m_window);
        // The window must be mapped before Paint, since drawing into an unmapped window is lost.
        XSync(m_display, False);
    }
    ~QuadrantWindow() {
        if (!m_display) return;
        XDestroyWindow(m_display, m_window);
        XCloseDisplay(m_display);
    }
    bool ok() const { return m_display != nullptr; }
    void Paint() {
        XRaiseWindow(m_display, m_window);
        GC gc = XCreateGC(m_display, m_window, 0, nullptr);
        for (int q = 0; q < 4; ++q) {
            XSetForeground(m_display, gc, kColours[q]);
            // q % 2 picks the column and q / 2 the row: q = 2 fills from (0, 50), the bottom left.
            XFillRectangle(m_display, m_window, gc, (q % 2) * 100, (q / 2) * 50, 100, 50);
        }
        XFreeGC(m_display, gc);
        XSync(m_display, False);
    }

private:
    Display* m_display = nullptr;
    Window m_window = 0;
};

// The program runs on a display of its own: no other program's window covers the corner. The
// window is mapped, raised and painted before the first capture (XSync: the server has drawn
// it), so each capture is taken once.
const bool g_ownDisplay = testsupport::RunOnOwnDisplay();

class ScreenCaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        FreeImage_Initialise();
        window.Open();
        // A fatal failure in SetUp skips the test body, so no capture is compared with an
        // unpainted screen.
        ASSERT_TRUE(window.ok()) << "no X display";
        window.Paint();
    }
    void TearDown() override { FreeImage_DeInitialise(); }

    QuadrantWindow window;
    ScreenCaptureOSX capture{0, 0};
    TempDir dir;
};

TEST_F(ScreenCaptureTest, RectangleIsTheTopLeftOfTheRoot) {
    ASSERT_TRUE(capture.toBmp(0, 0, 100, 50, dir / "tl.bmp"));
    ASSERT_TRUE(SizeIs(dir / "tl.bmp", 100, 50));
    // The steps end exactly on the last row and column: 7 * 7 = 49 and 11 * 9 = 99.
    for (unsigned y = 0; y < 50; y += 7)
        for (unsigned x = 0; x < 100; x += 9) ASSERT_EQ(PixelAt(dir / "tl.bmp", x, y), long(kColours[0])) << x << "," << y;
    EXPECT_EQ(PixelAt(dir / "tl.bmp", 99, 49), long(kColours[0]));

    // The window's centre (100, 50) is the middle of this area, so each corner lies in another
    // quadrant: (99, 49) is root point (149, 74), bottom right.
    ASSERT_TRUE(capture.toBmp(50, 25, 100, 50, dir / "mid.bmp"));
    EXPECT_EQ(PixelAt(dir / "mid.bmp", 0, 0), long(kColours[0]));
    EXPECT_EQ(PixelAt(dir / "mid.bmp", 99, 0), long(kColours[1]));
    EXPECT_EQ(PixelAt(dir / "mid.bmp", 0, 49), long(kColours[2]));
    EXPECT_EQ(PixelAt(dir / "mid.bmp", 99, 49), long(kColours[3]));

    ASSERT_TRUE(capture.toJpg(0, 0, 200, 100, dir / "all.jpg"));
    // The middle of the bottom-right quadrant, far from the colour edges that JPEG blurs.
    const long pixel = PixelAt(dir / "all.jpg", 150, 75);
    // A failed read (-1) yields 255 in each channel and is caught by blue, where 0x20 is expected.
    for (int shift : {16, 8, 0})
        EXPECT_LE(std::abs(((pixel >> shift) & 0xFF) - (long(kColours[3] >> shift) & 0xFF)), 6) << std::hex << pixel;

    // The picture a person would look at.
    const std::string artefact = std::string(QEL_BINARY_DIR) + "/tests/modules/image/capture-quadrants.bmp";
    EXPECT_TRUE(capture.toBmp(0, 0, 200, 100, artefact));
}

TEST_F(ScreenCaptureTest, OutsideTheRootStaysBlack) {
    ASSERT_TRUE(capture.toBmp(1270, 1014, 20, 20, dir / "edge.bmp"));
    ASSERT_TRUE(SizeIs(dir / "edge.bmp", 20, 20));
    int width = 0, height = 0;
    ASSERT_TRUE(screencapture::RootSize(width, height));
    for (unsigned y = 0; y < 20; ++y)
        for (unsigned x = 0; x < 20; ++x) {
            // Only points beyond the reported root are compared: with a 1280 x 1024 root, those
            // from column 10 or row 10 on.
            if (1270 + int(x) >= width || 1014 + int(y) >= height) {
                ASSERT_EQ(PixelAt(dir / "edge.bmp", x, y), 0) << x << "," << y;
            }
        }
    ASSERT_TRUE(capture.toBmp(-10, -10, 20, 20, dir / "corner.bmp"));
    EXPECT_EQ(PixelAt(dir / "corner.bmp", 0, 0), 0);
    // With the origin at (-10, -10), pixel (15, 15) is root point (5, 5), inside the window.
    EXPECT_EQ(PixelAt(dir / "corner.bmp", 15, 15), long(kColours[0]));

    for (int w : {0, -5}) EXPECT_FALSE(capture.toBmp(0, 0, w, 10, dir / "none.bmp"));
    EXPECT_FALSE(capture.toJpg(0, 0, 10, 0, dir / "none.jpg"));
    // 40000 x 1 holds few pixels, so its length alone must refuse it; the next case asks for 400
    // million pixels.
    EXPECT_FALSE(capture.toBmp(0, 0, 40000, 1, dir / "none.bmp"));
    EXPECT_FALSE(capture.toBmp(0, 0, 20000, 20000, dir / "none.bmp"));
    EXPECT_FALSE(Exists(dir / "none.bmp"));
    EXPECT_FALSE(Exists(dir / "none.jpg"));
}

TEST_F(ScreenCaptureTest, PathWithShellCharactersIsWrittenExactly) {
    const std::string name = "a b'c\"$(touch pwned).bmp";
    ASSERT_TRUE(capture.toBmp(0, 0, 10, 10, dir / name));
    std::vector<std::string> names;
    DIR* folder = opendir(dir.path().c_str());
    while (dirent* entry = readdir(folder))
        if (entry->d_name[0] != '.') names.push_back(entry->d_name);
    closedir(folder);
    EXPECT_EQ(names, (std::vector<std::string>{name}));
    // A shell would run the touch in its working directory, which need not be the test's folder,
    // so both places are checked.
    EXPECT_FALSE(Exists("pwned"));
    EXPECT_FALSE(Exists(dir / "pwned"));
}

// Without MIT-SHM (a remote server) the pixels come through XGetImage, decoded the same way.
TEST_F(ScreenCaptureTest, PlainReadGivesTheSamePixelsAsSharedMemory) {
    ASSERT_TRUE(capture.toBmp(50, 25, 100, 50, dir / "shm.bmp"));
    setenv("QEL_CAPTURE_NO_SHM", "1", 1);
    const bool plain = capture.toBmp(50, 25, 100, 50, dir / "plain.bmp");
    // Unset before the assertion, since a failed ASSERT returns at once and would leave the
    // variable set for later tests.
    unsetenv("QEL_CAPTURE_NO_SHM");
    ASSERT_TRUE(plain);
    EXPECT_TRUE(swftest::ReadBytes(dir / "shm.bmp") == swftest::ReadBytes(dir / "plain.bmp"));
    EXPECT_EQ(PixelAt(dir / "plain.bmp", 99, 49), long(kColours[3]));
}

TEST_F(ScreenCaptureTest, CaptureRunsOnAnotherThreadWhileTheMainThreadPumps) {
    testsupport::EnsureToolkit();
    std::atomic<int> done{0};
    std::atomic<bool> ok{true};
    std::thread worker([&] {
        for (int i = 0; i < 5; ++i)
            if (!capture.toBmp(100, 50, 100, 50, dir / ("t" + std::to_string(i) + ".bmp"))) ok = false;
        done = 1;
    });
    EXPECT_TRUE(testsupport::PumpUntil([&] { return done == 1; }, 60000));
    // The worker uses the fixture's capture and folder as well as ok, so it must end before ok is
    // read and the fixture goes away.
    worker.join();
    EXPECT_TRUE(ok);
    EXPECT_TRUE(SizeIs(dir / "t4.bmp", 100, 50));
}

}  // namespace
