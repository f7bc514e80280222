// The runtime with the player plug-in on packages of real ActionScript 3 movies: each case
// builds a bundle (the runtime, the player bundle, a package written from a manifest with movies
// compiled by Haxe), starts it on a display of the test's own and reads what the movie drew from the
// screen. The movies report each result as a coloured square; the waits are bounded and
// generous (the engine's first frame takes seconds on a busy machine) and assert only the end
// state.
#include "e2e/e2eharness.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/types.h>

#include <cstdlib>
#include <string>
#include <vector>

using e2e::Bundle;
using e2e::ReadFile;
using e2e::WaitFor;

namespace {

constexpr int kFirstFrameMs = 120000;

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

bool Near(unsigned long pixel, unsigned long rgb) {
    for (int shift : {0, 8, 16}) {
        const int a = static_cast<int>((pixel >> shift) & 0xFF), b = static_cast<int>((rgb >> shift) & 0xFF);
        if (std::abs(a - b) > 12) return false;
    }
    return true;
}

// A bundle with the player plug-in and a movie compiled by Haxe as its movie file.
void AddCompiledMovie(Bundle& bundle, const std::string& compiled, const std::string& as) {
    e2e::fs::copy_file(std::string(QEL_PLAYER_MOVIES) + "/" + compiled, bundle.File(as));
}

void StartUnder(Bundle& bundle, const char* lang) {
    bundle.SetEnv("LANG", lang);
    bundle.SetEnv("LC_ALL", "");
    bundle.Start();
}

// The first viewable window with this title, or 0.
Window Named(e2e::Screen& screen, const std::string& title) {
    const std::vector<Window> found = screen.WindowsNamed(title);
    return found.empty() ? 0 : found.front();
}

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
    e2e::Screen screen;
};

TEST_F(PlayerRun, AnActionScript3MovieDrawsInItsFormUnderEitherLocale) {
    for (const char* lang : {"C.UTF-8", "de_DE.UTF-8"}) {
        const std::string title = std::string("player colour ") + lang;
        Bundle bundle("Colour", QEL_PLAYER_DIR);
        AddCompiledMovie(bundle, "colour.swf", "main.swf");
        bundle.WritePackage(OneForm(title, 200, 150));
        StartUnder(bundle, lang);
        Window form = 0;
        ASSERT_TRUE(WaitFor([&] { return (form = Named(screen, title)) != 0; }, 60000)) << ReadFile(bundle.Log());
        EXPECT_TRUE(WaitFor([&] { return Near(screen.Pixel(form, 100, 75), 0xc03020); }, kFirstFrameMs))
            << lang << ": " << std::hex << screen.Pixel(form, 100, 75) << "\n" << ReadFile(bundle.Log());
        screen.RequestClose(form);
        EXPECT_EQ(bundle.Wait(60000), 0) << ReadFile(bundle.Log());
    }
}

TEST_F(PlayerRun, AMoviesCommandsAndItsEventTravelThePagesChannelAndNoWebProcessOutlivesTheRuntime) {
    const std::string title = "player commands";
    Bundle bundle("Commands", QEL_PLAYER_DIR);
    AddCompiledMovie(bundle, "main.swf", "main.swf");
    bundle.WritePackage(OneForm(title, 400, 220));
    bundle.SetEnv("QEL_PLAYER_CONSOLE", "1");  // the roads of the calls and events in the log
    StartUnder(bundle, "C.UTF-8");
    Window form = 0;
    ASSERT_TRUE(WaitFor([&] { return (form = Named(screen, title)) != 0; }, 60000)) << ReadFile(bundle.Log());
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
    // The page's socket to the player, not its requests to the scheme, carried them.
    const std::string log = ReadFile(bundle.Log());
    EXPECT_NE(log.find("the first call, by the channel"), std::string::npos) << log;
    EXPECT_NE(log.find("RuvOnAsyncEvent answer by the channel V"), std::string::npos) << log;
    std::vector<pid_t> web = Children(bundle.Pid(), "WebKit");
    for (pid_t sandbox : Children(bundle.Pid(), "bwrap")) web.push_back(sandbox);
    EXPECT_FALSE(web.empty());
    screen.RequestClose(form);
    EXPECT_EQ(bundle.Wait(60000), 0) << ReadFile(bundle.Log());
    for (pid_t pid : web) EXPECT_TRUE(WaitFor([&] { return !Alive(pid); }, 30000)) << "WebKit process " << pid;
}

}  // namespace
