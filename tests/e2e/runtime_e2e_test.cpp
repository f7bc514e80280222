// The assembled runtime on generated packages: each case builds a bundle (the runtime, the
// stand-in plug-in, a package written from a manifest with movies made by the test-movie
// writer), starts it on the test display and checks its exit status, its windows and the
// stand-in's transcript.
#include "e2e/e2eharness.h"

using namespace e2e;

namespace {

// A PNG image of one colour.
std::string SolidPng(int width, int height, uint32_t rgb) {
    std::string rows;
    for (int i = 0; i < width * height; ++i) rows += {char(rgb >> 16), char(rgb >> 8), char(rgb)};
    return PngOf(width, height, rows);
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
