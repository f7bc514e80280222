// The assembled runtime on generated packages: each case builds a bundle (the runtime, the
// stand-in plug-in, a package written from a manifest with movies made by the test-movie
// writer), starts it on the test display and checks its exit status, its windows and the
// stand-in's transcript.
#include "e2e/e2eharness.h"

#include "mediafiles.h"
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
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace e2e;
using Screen = e2e::Screen;  // not Xlib's
namespace fs = std::filesystem;

// A PNG image of one colour.
std::string SolidPng(int width, int height, uint32_t rgb) {
    std::string rows;
    for (int i = 0; i < width * height; ++i) rows += {char(rgb >> 16), char(rgb >> 8), char(rgb)};
    return EncodePng(width, height, rows);
}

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
    e2e::Screen screen;
};

TEST_F(RuntimeEndToEnd, APackageWithoutAReadableQelDatDoesNotStart) {
    Bundle missing;
    missing.Start();
    int status = missing.Wait(kStartMs);
    EXPECT_NE(status, 0);
    EXPECT_NE(status, -1);
    EXPECT_FALSE(missing.TranscriptHas("NP_Initialize"));

    Bundle damaged;
    std::ofstream(damaged.Resources() + "/qel.dat") << "not a package";
    damaged.Start();
    status = damaged.Wait(kStartMs);
    EXPECT_NE(status, 0);
    EXPECT_NE(status, -1);
    EXPECT_FALSE(damaged.TranscriptHas("NP_Initialize"));
}

TEST_F(RuntimeEndToEnd, ClosingTheMainFormEndsTheRuntimeAndTheFormGoesBeforeThePlugin) {
    Bundle bundle("Closing");
    bundle.AddMovie("main.swf", "handshake\ncall sync 1 [\"qel.Zip.create\"]\nexpect 0\n");
    bundle.WritePackage(OneForm("Closing"));
    bundle.Start();
    ASSERT_TRUE(WaitFor([&] { return bundle.TranscriptHas("script\tend"); }, kStartMs)) << ReadFile(bundle.Transcript());
    EXPECT_TRUE(bundle.TranscriptHas("expect\tPASS 0"));
    std::vector<Window> windows;
    ASSERT_TRUE(WaitFor([&] { return !(windows = screen.WindowsNamed("Closing main")).empty(); }, 5000));
    screen.RequestClose(windows.front());
    EXPECT_EQ(bundle.Wait(kStartMs), 0);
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
                    0x336699, 200, 150, 8);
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
    ASSERT_TRUE(WaitFor([&] { return ends() >= 2; }, kStartMs)) << ReadFile(bundle.Transcript());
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
    EXPECT_EQ(bundle.Wait(kStartMs), 0);
    EXPECT_FALSE(fs::exists(copy));
}

// Where no private copy can be written (a temporary folder in which no folder can be made),
// the hand-shake names no copy and the loader loads nothing: the form keeps the loader's empty
// stage and closes as usual.
TEST_F(RuntimeEndToEnd, AVersion8MovieWithoutItsPrivateCopyLoadsNothing) {
    Bundle bundle("NoCopy");
    bundle.AddMovie("main.swf", "call sync 1 [\"qel.Zip.create\"]\n", 0x336699, 200, 150, 8);
    bundle.WritePackage(OneForm("NoCopy"));
    setenv("TMPDIR", "/proc", 1);
    bundle.Start();
    unsetenv("TMPDIR");
    ASSERT_TRUE(WaitFor([&] { return bundle.TranscriptHas("script\tend"); }, kStartMs)) << ReadFile(bundle.Transcript());
    std::vector<Window> windows;
    ASSERT_TRUE(WaitFor([&] { return !(windows = screen.WindowsNamed("NoCopy main")).empty(); }, 5000));
    const std::string transcript = ReadFile(bundle.Transcript());
    EXPECT_NE(transcript.find("version=8 CWS"), std::string::npos) << transcript;  // the loader
    EXPECT_NE(transcript.find("\"swfName\": \"\""), std::string::npos) << transcript;
    EXPECT_NE(transcript.find("loadmovie-handshake\tno swfName"), std::string::npos) << transcript;
    EXPECT_EQ(transcript.find("qel.Zip.create"), std::string::npos) << transcript;  // the old movie never ran
    screen.RequestClose(windows.front());
    EXPECT_EQ(bundle.Wait(kStartMs), 0);
}

TEST_F(RuntimeEndToEnd, ExitWithCodeBecomesTheProcessStatus) {
#if !QEL_HAVE_APPLICATION_MODULE
    GTEST_SKIP() << "the Application module is not built";
#endif
    Bundle bundle("ExitCode");
    bundle.AddMovie("main.swf",
                    "handshake\ncall sync -1 [\"qel.Application.create\"]\n"
                    "call sync -1 [\"qel.Application.exitWithCode\",0,3]\n");
    bundle.WritePackage(OneForm("ExitCode"));
    bundle.Start();
    EXPECT_EQ(bundle.Wait(kStartMs), 3) << ReadFile(bundle.Transcript());
}

TEST_F(RuntimeEndToEnd, AWrongPasswordShowsItsMessageAndEndsWithAFailure) {
    Bundle bundle("Locked");
    bundle.AddMovie("main.swf", "handshake\n");
    bundle.WritePackage(OneForm("Locked", R"("askPassword": true, "password": "s3cret",)"));
    bundle.Start();
    std::vector<Window> prompt;
    ASSERT_TRUE(WaitFor([&] { return !(prompt = screen.WindowsNamed("Locked")).empty(); }, kStartMs));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Any text but the password is wrong; Return then answers the prompt.
    screen.Type(prompt.front(), "wrong");
    ASSERT_TRUE(screen.KeyToClose(prompt.front(), "Return", 15000));
    // The prompt goes and the "Password is incorrect!" box (captioned like the prompt) comes.
    std::vector<Window> box;
    ASSERT_TRUE(WaitFor([&] {
        box = screen.WindowsNamed("Locked");
        return !box.empty() && box.front() != prompt.front();
    }, 10000));
    EXPECT_EQ(bundle.Wait(300), -1);  // the box waits for its answer
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(screen.KeyToClose(box.front(), "Return", 15000));
    int status = bundle.Wait(kStartMs);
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
    ASSERT_TRUE(WaitFor([&] { return !(splash = screen.WindowsSized(123, 77)).empty(); }, kStartMs));
    // Painted while the start-up waits: the event loop runs during the splash. (Looked for until
    // the first form comes, as another program's window on a shared display may cover it a while.)
    bool painted = false;
    WaitFor([&] {
        painted = painted || screen.Pixel(splash.front(), 60, 38) == 0xFF0000;
        return painted || bundle.TranscriptHas("NPP_New");
    }, kStartMs);
    EXPECT_TRUE(painted);
    ASSERT_TRUE(WaitFor([&] { return bundle.TranscriptHas("NPP_New"); }, kStartMs));
    // The splash shows for two seconds before any form is made; counted from the start, which
    // lies before the splash, so a busy machine can only make it longer. No upper bound: a slow
    // machine may take any time to make the form.
    EXPECT_GE(bundle.ElapsedMs(), 1500);
    std::vector<Window> windows;
    ASSERT_TRUE(WaitFor([&] { return !(windows = screen.WindowsNamed("Splash main")).empty(); }, kStartMs));
    EXPECT_TRUE(WaitFor([&] { return screen.WindowsSized(123, 77).empty(); }, kStartMs));  // the splash closed
    screen.RequestClose(windows.front());
    EXPECT_EQ(bundle.Wait(kStartMs), 0);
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
    ASSERT_TRUE(WaitFor([&] { return bundle.TranscriptHas("script\tend"); }, kStartMs)) << ReadFile(bundle.Transcript());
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
    EXPECT_EQ(bundle.Wait(kStartMs), 0);
}

#if QEL_HAVE_IMAGE_MODULE
// The number of pixels of one colour in a 24-bit BMP file.
long CountBmpPixels(const std::string& path, uint32_t rgb) {
    const std::string bmp = ReadFile(path);
    auto u32 = [&](size_t at) { return uint32_t(uint8_t(bmp[at])) | uint32_t(uint8_t(bmp[at + 1])) << 8 |
                                       uint32_t(uint8_t(bmp[at + 2])) << 16 | uint32_t(uint8_t(bmp[at + 3])) << 24; };
    if (bmp.size() < 54 || bmp[0] != 'B' || bmp[1] != 'M' || bmp[28] != 24) return -1;
    const size_t offset = u32(10), width = u32(18), height = u32(22), stride = (width * 3 + 3) & ~size_t(3);
    if (offset + stride * height > bmp.size()) return -1;
    long count = 0;
    for (size_t y = 0; y < height; ++y)
        for (size_t x = 0; x < width; ++x) {
            const char* p = bmp.data() + offset + y * stride + x * 3;
            count += uint8_t(p[0]) == (rgb & 0xFF) && uint8_t(p[1]) == (rgb >> 8 & 0xFF) && uint8_t(p[2]) == (rgb >> 16);
        }
    return count;
}

// Ends a bundle whose script has ended: through its own exit when the Application module is
// built, otherwise by closing its main form.
void EndBundle(Bundle& bundle, Screen& screen, const std::string& title) {
#if QEL_HAVE_APPLICATION_MODULE
    (void)screen;
    (void)title;
#else
    std::vector<Window> windows;
    ASSERT_TRUE(WaitFor([&] { return !(windows = screen.WindowsNamed(title)).empty(); }, 5000));
    screen.RequestClose(windows.front());
#endif
    EXPECT_EQ(bundle.Wait(kStartMs), 0) << ReadFile(bundle.Log());
}

const char* const kExitLine = QEL_HAVE_APPLICATION_MODULE ? "exit\n" : "";

TEST_F(RuntimeEndToEnd, AMovieMakesAnSwfFromAJpegOnTheAsynchronousRoad) {
    Bundle bundle("ImageSwf");
    const std::string jpeg = bundle.File("p.jpg"), movie = bundle.File("p.swf");
    ASSERT_EQ(std::system(("'" + std::string(QEL_TESTIMAGE_PATH) + "' quadrants '" + jpeg + "'").c_str()), 0);
    bundle.AddMovie("main.swf", "handshake\n"
                                "call async 3 [\"qel.Image.create\"]\n"
                                "call async 3 [\"qel.Image.jpgToSwf\",0,\"" + jpeg + "\"]\n"
                                "wait event onComplete 3\n"
                                "call sync 3 [\"qel.Image.getSwfHeader\",0,\"" + movie + "\"]\n"
                                "expect [ 64, 48, 5, 10, 1 ]\n" + kExitLine);
    bundle.WritePackage(OneForm("ImageSwf"));
    bundle.Start();
    // The script ends, or with the Application module ends the runtime by its exit line.
    ASSERT_TRUE(WaitFor([&] { return bundle.TranscriptHas("script\tend") || bundle.TranscriptHas("\tNPP_Destroy\t"); }, kStartMs)) << ReadFile(bundle.Transcript());
    EXPECT_TRUE(bundle.TranscriptHas("expect\tPASS [ 64, 48, 5, 10, 1 ]")) << ReadFile(bundle.Transcript());
    EXPECT_FALSE(bundle.TranscriptHas("FAIL")) << ReadFile(bundle.Transcript());
    EndBundle(bundle, screen, "ImageSwf main");
}

TEST_F(RuntimeEndToEnd, AMovieCapturesTheScreenWithItsOwnColourOnIt) {
    Bundle bundle("ImageCapture");
    const std::string shot = bundle.File("screen.bmp");
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const int width = DisplayWidth(display, DefaultScreen(display)), height = DisplayHeight(display, DefaultScreen(display));
    XCloseDisplay(display);
    bundle.AddMovie("main.swf", "handshake\n"
                                "bg 33AA55\n"
                                "wait draw\n"
                                "invalidate\n"
                                "wait draw\n"
                                "call sync 1 [\"qel.Image.ScreenCapture.create\"]\n"
                                "call async 1 [\"qel.Image.ScreenCapture.toBmp\",0,0,0," + std::to_string(width) + "," +
                                    std::to_string(height) + ",\"" + shot + "\"]\n"
                                "wait event onComplete 1\n" + kExitLine);
    // Away from the other cases' forms, which open at (40, 40) and may run at the same time.
    std::string manifest = OneForm("ImageCapture");
    manifest.replace(manifest.find("\"x\": 40, \"y\": 40"), 16, "\"x\": 900, \"y\": 700");
    bundle.WritePackage(manifest);
    bundle.Start();
    // The script ends, or with the Application module ends the runtime by its exit line.
    ASSERT_TRUE(WaitFor([&] { return bundle.TranscriptHas("script\tend") || bundle.TranscriptHas("\tNPP_Destroy\t"); }, kStartMs)) << ReadFile(bundle.Transcript());
    EXPECT_FALSE(bundle.TranscriptHas("FAIL")) << ReadFile(bundle.Transcript());
    // The view is 200 x 150; its top row lies under the frame here (the plug-in's clip starts one
    // row below the view, as NPP_SetWindow in the transcript shows).
    EXPECT_GE(CountBmpPixels(shot, 0x33AA55), 200L * 149) << ReadFile(bundle.Transcript());
    fs::copy_file(shot, std::string(QEL_BINARY_DIR) + "/tests/e2e/image-capture-screen.bmp", fs::copy_options::overwrite_existing);
    EndBundle(bundle, screen, "ImageCapture main");
}
#endif


TEST_F(RuntimeEndToEnd, AMovieAsksTheSystemModuleAboutTheDisplayAndItsFolders) {
    Bundle bundle("SystemFacts");
    const std::string sandbox = bundle.File("home") + "/.local/share/SystemFacts/";
    std::string sandboxJson;
    for (char c : sandbox) sandboxJson += c == '/' ? std::string("\\/") : std::string(1, c);
    bundle.AddMovie("main.swf",
                    "handshake\n"
                    "call sync 1 [\"qel.System.create\"]\n"
                    "expect 0\n"
                    "call sync 1 [\"qel.System.getResolution\",0]\n"
                    "expect [ 1280, 1024, 24 ]\n"
                    "call sync 1 [\"qel.System.get_screenHeight\",0]\n"
                    "expect 1024\n"
                    "call sync 1 [\"qel.System.taskBarBlink\",0]\n"
                    "expect 0\n"
                    "call sync 1 [\"qel.System.get_localTime\",0]\n"
                    "expect-contains :\n"
                    "call sync 1 [\"qel.System.Paths.create\"]\n"
                    "expect 0\n"
                    "call sync 1 [\"qel.System.Paths.get_sandbox\",0]\n"
                    "expect \"" + sandboxJson + "\"\n"
                    "call async 1 [\"qel.System.getDisplayModes\",0]\n"
                    "call sync 1 [\"qel.System.get_screenWidth\",0]\n"
                    "expect 1280\n");
    bundle.WritePackage(OneForm("SystemFacts"));
    bundle.Start();
    ASSERT_TRUE(WaitFor([&] { return bundle.TranscriptHas("script\tend"); }, kStartMs)) << ReadFile(bundle.Transcript());
    const std::string transcript = ReadFile(bundle.Transcript());
    EXPECT_FALSE(bundle.TranscriptHas("FAIL")) << transcript;
    EXPECT_NE(transcript.find("expect\tPASS 1280"), std::string::npos) << transcript;
    // The local time: "HH:MM:SS".
    const std::string timeCall = "[\"qel.System.get_localTime\",0] -> \"";
    const size_t at = transcript.find(timeCall);
    ASSERT_NE(at, std::string::npos) << transcript;
    const std::string time = transcript.substr(at + timeCall.size(), 9);
    EXPECT_EQ(time.size(), 9u);
    EXPECT_EQ(time[2], ':');
    EXPECT_EQ(time[5], ':');
    EXPECT_EQ(time[8], '"');
    EXPECT_TRUE(fs::is_directory(sandbox));
    const std::string log = ReadFile(bundle.Log());
    EXPECT_EQ(log.find("X Error"), std::string::npos) << log;
    std::vector<Window> windows;
    ASSERT_TRUE(WaitFor([&] { return !(windows = screen.WindowsNamed("SystemFacts main")).empty(); }, 5000));
    screen.RequestClose(windows.front());
    EXPECT_EQ(bundle.Wait(kStartMs), 0) << "the runtime is still alive after the display calls and ends normally";
}

}  // namespace

namespace {

// Two forms of the runtime place a video view and a PDF view over their movies.
TEST_F(RuntimeEndToEnd, MoviesPlaceVideoAndPdfViewsInTheirForms) {
    Bundle bundle("Media");
    ASSERT_TRUE(mediafiles::MakeAll(bundle.File("")));
    const std::string dir = bundle.File("");
    bundle.AddMovie("main.swf",
                    "handshake\nbg 336699\ninvalidate\n"
                    "call sync 3 [\"qel.Video.create\",\"c\",\"c\",\"320\",\"240\",\"" + dir + "/clip.ogv\"]\n"
                    "expect 0\n"
                    "call sync 3 [\"qel.Video.play\",0]\n"
                    "expect 0\n",
                    0x336699);
    bundle.AddMovie("pdf.swf",
                    "handshake\nbg 996633\ninvalidate\n"
                    "call sync 3 [\"qel.PDF.create\",\"c\",\"c\",\"300\",\"200\",\"" + dir + "/three.pdf\"]\n"
                    "expect 0\n"
                    "call sync 3 [\"qel.PDF.setCurrentPage\",0,2]\n"
                    "expect 0\n",
                    0x996633);
    bundle.WritePackage(R"({ "version": 15, "forms": [
        { "version": 14, "name": "main", "title": "Media main", "x": 40, "y": 40, "width": 640, "height": 480,
          "noCaption": false, "closeBox": true, "visible": true, "movie": "main.swf" },
        { "version": 14, "name": "pdf", "title": "Media pdf", "x": 700, "y": 40, "width": 400, "height": 300,
          "noCaption": false, "closeBox": true, "visible": true, "movie": "pdf.swf" } ] })");
    bundle.Start();
    auto ends = [&] {
        const std::string transcript = ReadFile(bundle.Transcript());
        size_t count = 0;
        for (size_t at = transcript.find("script\tend"); at != std::string::npos; at = transcript.find("script\tend", at + 1))
            ++count;
        return count;
    };
    // Both forms made and both views opened (a sanitized runtime prerolls the video slowly on a
    // busy machine): the bound only ends a hung run.
    ASSERT_TRUE(WaitFor([&] { return ends() >= 2; }, 2 * kStartMs)) << ReadFile(bundle.Transcript()) << ReadFile(bundle.Log());
    EXPECT_FALSE(bundle.TranscriptHas("FAIL")) << ReadFile(bundle.Transcript());
    std::this_thread::sleep_for(std::chrono::seconds(1));

    std::vector<Window> main, pdf;
    ASSERT_TRUE(WaitFor([&] { return !(main = screen.WindowsNamed("Media main")).empty(); }, 5000));
    ASSERT_TRUE(WaitFor([&] { return !(pdf = screen.WindowsNamed("Media pdf")).empty(); }, 5000));
    // The bars in the centred rectangle (the video above the 24-pixel controller bar, its 4:3
    // picture centred), the movie's colour around it.
    const uint32_t bars[7] = {0xffffff, 0xffff00, 0x00ffff, 0x00ff00, 0xff00ff, 0xff0000, 0x0000ff};
    auto near = [](unsigned long a, uint32_t b) {
        for (int shift : {16, 8, 0})
            if (std::abs(int((a >> shift) & 255) - int((b >> shift) & 255)) > 48) return false;
        return true;
    };
    const int pictureWidth = 216 * 4 / 3, left = 160 + (320 - pictureWidth) / 2;
    for (int i = 0; i < 7; ++i) {
        unsigned long pixel = 0;
        EXPECT_TRUE(WaitFor([&] { return near(pixel = screen.Pixel(main.front(), left + (2 * i + 1) * pictureWidth / 14, 120 + 72), bars[i]); }, 3000))
            << "bar " << i << ": " << std::hex << pixel;
    }
    for (const auto& at : {std::make_pair(80, 80), std::make_pair(560, 400), std::make_pair(150, 200)}) {
        unsigned long pixel = 0;
        EXPECT_TRUE(WaitFor([&] { return near(pixel = screen.Pixel(main.front(), at.first, at.second), 0x336699); }, 3000))
            << "the movie at " << at.first << "," << at.second << ": " << std::hex << pixel;
    }
    unsigned long page = 0;
    EXPECT_TRUE(WaitFor([&] { return near(page = screen.Pixel(pdf.front(), 200, 150), 0x0000ff); }, 3000))
        << "the third page: " << std::hex << page;
    EXPECT_TRUE(WaitFor([&] { return near(screen.Pixel(pdf.front(), 20, 20), 0x996633); }, 3000))
        << std::hex << screen.Pixel(pdf.front(), 20, 20);

    screen.RequestClose(main.front());
    EXPECT_EQ(bundle.Wait(kStartMs), 0) << ReadFile(bundle.Log());
    const std::string log = ReadFile(bundle.Log());
    for (const char* bad : {"ERROR", "CRITICAL", "runtime error", "Sanitizer"})
        EXPECT_EQ(log.find(bad), std::string::npos) << log;
}

}  // namespace
