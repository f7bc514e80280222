// The built-in loader in the player plug-in: a package whose form carries an SWF 8 movie
// assembled by tools/avm1asm runs through the runtime on a display of its own. The loader shakes
// hands, loads the form's private copy into level 0 and gives the old movie its wrappers; the
// movie reports each check to a file (through its own commands) and draws one square per check.
// Waits are bounded and generous (the engine's first frame takes seconds on a busy machine)
// and assert only end states.
#include "e2e/e2eharness.h"
#include "loader/oldmovierun.h"
#include "support/screenshot.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using oldmovie::Bundle;
using oldmovie::ReadFile;
using oldmovie::WaitFor;

namespace {

constexpr int kFirstFrameMs = 120000;
constexpr int kWidth = 360, kHeight = 150, kChecks = 9;

bool Near(uint32_t pixel, uint32_t rgb) {
    for (int shift : {0, 8, 16}) {
        const int a = static_cast<int>((pixel >> shift) & 0xFF), b = static_cast<int>((rgb >> shift) & 0xFF);
        if (std::abs(a - b) > 12) return false;
    }
    return true;
}

std::vector<std::string> Split(const std::string& text, char by) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, by);) parts.push_back(part);
    return parts;
}

class OldMovie : public ::testing::Test {
protected:
    void SetUp() override {
        if (!screen.ok()) GTEST_SKIP() << "no X display";
    }
    // The window with this title, or 0.
    Window Named(const std::string& title) {
        const std::vector<Window> windows = screen.WindowsNamed(title);
        return windows.empty() ? 0 : windows.front();
    }
    e2e::Screen screen;
};

// The checks of movies/checks.avm1s: the wrappers of Zip, Encryption (both ways), FileSystem
// (save and load of a text beyond Latin-1 and the BMP), an asynchronous call's event, the
// host's GetVariable and SetVariable and its GotoFrame; the temporary folder's name has a blank
// and "#".
TEST_F(OldMovie, PlaysThroughTheLoaderCallsCommandsAndHearsItsEvent) {
    const std::string title = "old movie checks";
    Bundle bundle("OldMovie");
    bundle.WritePackage(std::string(QEL_LOADER_MOVIES) + "/checks.swf", title, kWidth, kHeight);
    const std::string tmp = bundle.File("tmp dir #1");
    fs::create_directories(tmp);
    bundle.Start(tmp);
    Window form = 0;
    ASSERT_TRUE(WaitFor([&] { return (form = Named(title)) != 0; }, 60000)) << bundle.Log();
    const std::string reportPath = bundle.File("report.txt");
    ASSERT_TRUE(WaitFor([&] { return ReadFile(reportPath).find("done") != std::string::npos; }, kFirstFrameMs))
        << bundle.Log();
    const std::vector<std::string> results = Split(ReadFile(reportPath), ',');
    ASSERT_EQ(results.size(), static_cast<size_t>(kChecks + 1)) << ReadFile(reportPath);
    std::vector<bool> passed(kChecks, false);
    for (const std::string& result : results) {
        if (result == "done") continue;
        const size_t colon = result.find(':');
        ASSERT_NE(colon, std::string::npos) << result;
        const int index = atoi(result.c_str());
        ASSERT_TRUE(index >= 0 && index < kChecks) << result;
        EXPECT_EQ(result.substr(colon + 1), "true") << "check " << index;
        passed[index] = result.substr(colon + 1) == "true";
    }

    // One green square per passed check, saved as a screenshot.
    int x = 0, y = 0;
    Window child;
    ASSERT_TRUE(XTranslateCoordinates(screen.display(), form, DefaultRootWindow(screen.display()), 0, 0, &x, &y, &child));
    auto squareOk = [&](int index, const std::vector<uint32_t>& pixels) {
        const int cx = 35 + (index % 5) * 70, cy = 35 + (index / 5) * 70;
        return Near(pixels[static_cast<size_t>(cy) * kWidth + static_cast<size_t>(cx)], passed[index] ? 0x2ecc40 : 0xe0302a);
    };
    std::vector<uint32_t> pixels;
    EXPECT_TRUE(WaitFor(
        [&] {
            pixels = testsupport::GrabScreen(x, y, kWidth, kHeight);
            if (pixels.size() != static_cast<size_t>(kWidth * kHeight)) return false;
            for (int i = 0; i < kChecks; ++i)
                if (!squareOk(i, pixels)) return false;
            return true;
        },
        30000));
    ASSERT_EQ(pixels.size(), static_cast<size_t>(kWidth * kHeight));
    EXPECT_TRUE(testsupport::SavePng(std::string(QEL_LOADER_SHOTS) + "/oldmovie-checks.png", kWidth, kHeight, pixels));
    for (int i = 0; i < kChecks; ++i) EXPECT_TRUE(squareOk(i, pixels)) << "square " << i;

    screen.RequestClose(form);
    EXPECT_EQ(bundle.Wait(60000), 0) << bundle.Log();
    EXPECT_TRUE(fs::is_empty(tmp)) << "the private copy outlived its form";
}

}  // namespace
