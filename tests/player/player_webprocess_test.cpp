// A form whose web process is killed (SIGKILL, found through /proc among the runtime's
// descendants) at start, when its page has asked for its first file, or while its movie plays:
// the runtime's log names the ended web process, the form is shown and the runtime stays
// responsive and closes when its form is asked to. Every web process it finds starts with the
// engine's WebAssembly on-stack replacement off. (A web process killed before it has told
// WebKit its process id ends the runtime inside WebKit's launcher, which nothing here can catch.) The movie is ActionScript 3 compiled by Haxe (movies/Colour.hx, which fills
// its stage with one colour). Ten forms at once each get an engine memory whose bounds the
// processor checks. An engine whose start fails, as the web engine's own faults make it fail,
// is started again once. Waits are bounded and generous and assert only end states.
#include "e2e/e2eharness.h"
#include "support/processes.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using e2e::Bundle;
using e2e::ReadFile;
using e2e::WaitFor;

namespace {

constexpr int kFirstFrameMs = 120000;

bool Near(unsigned long pixel, unsigned long rgb) {
    for (int shift : {0, 8, 16}) {
        const int a = static_cast<int>((pixel >> shift) & 0xFF), b = static_cast<int>((rgb >> shift) & 0xFF);
        if (std::abs(a - b) > 12) return false;
    }
    return true;
}

// Starts the runtime on one form of the given title playing movies/Colour.hx, with the page's
// requests in its log.
void StartOneForm(Bundle& bundle, const std::string& title) {
    e2e::fs::copy_file(std::string(QEL_PLAYER_MOVIES) + "/colour.swf", bundle.File("main.swf"));
    bundle.WritePackage(R"({ "version": 15, "forms": [ { "version": 14, "name": "main", "title": ")" + title +
                        R"(", "x": 40, "y": 40, "width": 200, "height": 150, "noCaption": false,)"
                        R"( "closeBox": true, "visible": true, "movie": "main.swf" } ] })");
    bundle.SetEnv("LANG", "C.UTF-8");
    bundle.SetEnv("QEL_PLAYER_CONSOLE", "1");
    bundle.Start();
}

Window Named(e2e::Screen& screen, const std::string& title) {
    const std::vector<Window> found = screen.WindowsNamed(title);
    return found.empty() ? 0 : found.front();
}

TEST(PlayerWebProcess, AKilledWebProcessIsLoggedAndTheFormStillShowsAndCloses) {
    e2e::Screen screen;
    if (!screen.ok()) GTEST_SKIP() << "no X display";
    const struct Case {
        const char* name;
        bool playing;  // killed once the movie has drawn, else once the page asked for its first file
    } cases[] = {{"at start", false}, {"while playing", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string title = std::string("player web process ") + c.name;
        Bundle bundle("WebProcess", QEL_PLAYER_DIR);
        StartOneForm(bundle, title);
        Window form = 0;
        if (c.playing) {
            ASSERT_TRUE(WaitFor([&] { return (form = Named(screen, title)) != 0; }, 60000)) << ReadFile(bundle.Log());
            ASSERT_TRUE(WaitFor([&] { return Near(screen.Pixel(form, 100, 75), 0xc03020); }, kFirstFrameMs))
                << ReadFile(bundle.Log());
        } else {
            ASSERT_TRUE(WaitFor([&] { return ReadFile(bundle.Log()).find("index.html") != std::string::npos; }, 60000))
                << ReadFile(bundle.Log());
        }
        std::vector<pid_t> web;
        ASSERT_TRUE(WaitFor([&] { return !(web = testsupport::WebProcessesBelow(bundle.Pid())).empty(); }, 60000))
            << ReadFile(bundle.Log());
        // Every web process runs the engine's WebAssembly without on-stack replacement.
        for (pid_t pid : web) {
            const std::string environment = ReadFile("/proc/" + std::to_string(pid) + "/environ");
            EXPECT_NE(environment.find(std::string("JSC_useWasmOSR=0\0", 17)), std::string::npos) << "web process " << pid;
        }
        for (pid_t pid : web) kill(pid, SIGKILL);
        EXPECT_TRUE(WaitFor([&] { return ReadFile(bundle.Log()).find("web process of") != std::string::npos; }, 60000))
            << ReadFile(bundle.Log());
        ASSERT_TRUE(WaitFor([&] { return (form = Named(screen, title)) != 0; }, 60000))
            << "runtime status " << bundle.Wait(1) << "\n" << ReadFile(bundle.Log());
        screen.RequestClose(form);
        EXPECT_EQ(bundle.Wait(60000), 0) << ReadFile(bundle.Log());
    }
}

// Ten forms at once, more than the 8 memories the web engine gives by default the bounds checks
// of the processor: with that default the ninth and tenth engines' memories check their bounds in
// code, which the shared compile of the engine does not serve, and their pages compile the engine
// again on the thread of every page. The engine's own log of its memories (JSC_logWasmMemory)
// says which memory got which kind.
TEST(PlayerWebProcess, TenFormsAtOnceEachPlayWithAMemoryCheckedByTheProcessor) {
    e2e::Screen screen;
    if (!screen.ok()) GTEST_SKIP() << "no X display";
    constexpr int kForms = 10;
    Bundle bundle("TenForms", QEL_PLAYER_DIR);
    e2e::fs::copy_file(std::string(QEL_PLAYER_MOVIES) + "/colour.swf", bundle.File("main.swf"));
    std::string forms;
    for (int i = 0; i < kForms; ++i) {
        forms += std::string(i ? "," : "") + R"({ "version": 14, "name": "form)" + std::to_string(i) +
                 R"(", "title": "ten forms )" + std::to_string(i) + R"(", "x": )" + std::to_string(20 + (i % 5) * 250) +
                 R"(, "y": )" + std::to_string(40 + (i / 5) * 260) +
                 R"(, "width": 200, "height": 150, "noCaption": false, "closeBox": true, "visible": true,)"
                 R"( "movie": "main.swf" })";
    }
    bundle.WritePackage(R"({ "version": 15, "forms": [ )" + forms + " ] }");
    bundle.SetEnv("LANG", "C.UTF-8");
    bundle.SetEnv("JSC_logWasmMemory", "1");
    bundle.Start();
    std::vector<Window> windows(kForms, 0);
    for (int i = 0; i < kForms; ++i) {
        SCOPED_TRACE("form " + std::to_string(i));
        const std::string title = "ten forms " + std::to_string(i);
        ASSERT_TRUE(WaitFor([&] { return (windows[i] = Named(screen, title)) != 0; }, 60000)) << ReadFile(bundle.Log());
        ASSERT_TRUE(WaitFor([&] { return Near(screen.Pixel(windows[i], 100, 75), 0xc03020); }, kFirstFrameMs))
            << ReadFile(bundle.Log());
    }
    EXPECT_EQ(testsupport::WebProcessesBelow(bundle.Pid()).size(), 1u);
    // Every engine's memory was reserved whole ("Success"); none had to do without ("(nil)").
    const std::string log = ReadFile(bundle.Log());
    size_t reserved = 0;
    for (size_t at = log.find("Allocated virtual: "); at != std::string::npos; at = log.find("Allocated virtual: ", at + 1)) {
        const std::string line = log.substr(at, log.find('\n', at) - at);
        EXPECT_EQ(line.find("(nil)"), std::string::npos) << line;
        if (line.find("kind = Success") != std::string::npos) ++reserved;
    }
    EXPECT_GE(reserved, static_cast<size_t>(kForms));
    for (int i = kForms - 1; i >= 0; --i) screen.RequestClose(windows[i]);
    EXPECT_EQ(bundle.Wait(60000), 0) << ReadFile(bundle.Log());
}

// The web engine sometimes runs the engine's start wrongly (a panic, or a call stack that
// overflows, while the engine builds its player), and the engine then never asks for its movie.
// Here a copy of the plug-in's page gives the engine that fault: its instantiation never ends,
// and an error that no script catches follows. "once" faults only in a window whose page has not
// started again (the window's name, which the page sets as it starts again, is empty);
// "always" faults in every start. The page starts again once: the movie then plays, or the form
// stays without it and the plug-in says that its page did not ask for its movie.
TEST(PlayerWebProcess, AnEngineWhoseStartFailsIsStartedAgainOnce) {
    e2e::Screen screen;
    if (!screen.ok()) GTEST_SKIP() << "no X display";
    const struct Case {
        const char* name;
        bool always;
    } cases[] = {{"once", false}, {"always", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string title = std::string("player engine fault ") + c.name;
        Bundle bundle("EngineFault", QEL_PLAYER_DIR);
        const std::string plugin = bundle.Resources() + "/Flash Player.plugin";
        e2e::fs::remove(plugin);
        e2e::fs::copy(std::string(QEL_PLAYER_DIR) + "/Flash Player.plugin", plugin, e2e::fs::copy_options::recursive);
        std::ofstream(plugin + "/Contents/Resources/page/engine.js", std::ios::app)
            << "\n(function () {\n"
            << (c.always ? "" : "    if (window.name) return;\n")
            << "    var real = WebAssembly.instantiate;\n"
               "    WebAssembly.instantiate = function () {\n"
               "        WebAssembly.instantiate = real;\n"
               "        setTimeout(function () { throw new RangeError(\"Maximum call stack size exceeded.\"); }, 0);\n"
               "        return new Promise(function () {});\n"
               "    };\n"
               "})();\n";
        StartOneForm(bundle, title);
        Window form = 0;
        ASSERT_TRUE(WaitFor([&] { return (form = Named(screen, title)) != 0; }, 60000)) << ReadFile(bundle.Log());
        const std::string again = "the page of a movie's view starts again";
        if (c.always) {
            ASSERT_TRUE(WaitFor([&] { return ReadFile(bundle.Log()).find("did not ask for its movie") != std::string::npos; },
                                kFirstFrameMs))
                << ReadFile(bundle.Log());
        } else {
            ASSERT_TRUE(WaitFor([&] { return Near(screen.Pixel(form, 100, 75), 0xc03020); }, kFirstFrameMs))
                << ReadFile(bundle.Log());
        }
        // The page started twice (asked for itself twice, once perhaps before its form took the view
        // made ready at start-up), and the plug-in said so once.
        const std::string log = ReadFile(bundle.Log());
        auto count = [&log](const std::string& text) {
            size_t n = 0;
            for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
            return n;
        };
        const size_t pages = count(": index.html\n"), starts = count(again);
        EXPECT_EQ(pages, 2u) << log;
        EXPECT_EQ(starts, 1u) << log;
        EXPECT_EQ(log.find("ms: ~movie") != std::string::npos, !c.always) << log;
        screen.RequestClose(form);
        EXPECT_EQ(bundle.Wait(60000), 0) << ReadFile(bundle.Log());
    }
}

}  // namespace
