// The built-in loader in the player plug-in: a package whose form carries an SWF 8 movie
// assembled by tools/avm1asm runs through the runtime on a display of its own. The loader shakes
// hands, loads the form's private copy into level 0 and gives the old movie its wrappers; the
// movie reports each check to a file (through its own commands) and draws one square per check.
// Waits are bounded and generous (the engine's first frame takes seconds on a busy machine)
// and assert only end states.
#include "core/variant.h"
#include "core/variantreply.h"
#include "e2e/e2eharness.h"
#include "loader/oldmovierun.h"
#include "package/base64.h"
#include "support/screenshot.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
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

// The host's own text of a JSON value (as every reply and event datum is written).
std::string HostText(const std::string& json) {
    const qelVariant value = qelVariantDeStringify(json.c_str());
    const std::string text = value ? qelVariantStringify(value) : std::string("?");
    qelVariantFree(value);
    return text;
}

// The codec table, the host's TGotoLabel and LoadMovie through the player, and the events of
// two wrapper objects of one module (movies/edges.avm1s), in one start of the runtime. Each
// case of the table is written by the loader and read by the host's own parser, written by the
// host's own reply writer and read by the loader; strings also go there and back through
// commands.
TEST_F(OldMovie, EdgeCasesOfCodecsMovieControlAndEvents) {
    // As the movie's table holds them, in its order.
    const std::vector<std::string> cases = {
        R"("say \"hi\"")", R"("back\\slash")", R"("line\nfeed")", "\"\u2028x\"", "\"\u00e9\"", "\"\U0001F600\"",
        R"("")", "0", "-1", "1.5", "true", "false", "null", R"([1, "a", [true, null]])",
        R"({"o": {"p": ["q", 1]}})",
        "\"long \\\"quoted\\\" \\\\ text\\nwith\\tcontrols \\u0001 \u00e9 \U0001F600 \u2028 end\""};
    const std::string title = "old movie edges";
    Bundle bundle("OldMovieEdges");
    bundle.WritePackage(std::string(QEL_LOADER_MOVIES) + "/edges.swf", title, 320, 120);
    const std::string second = bundle.File("second.swf");
    fs::copy_file(std::string(QEL_LOADER_MOVIES) + "/second.swf", second);
    std::string hostTexts;
    for (const std::string& json : cases) {
        const qelVariant value = qelVariantDeStringify(json.c_str());
        ASSERT_TRUE(value || json == "null") << json;
        hostTexts += qelVariantTextBase64(value, "", "") + "\n";
        qelVariantFree(value);
    }
    const std::string casesPath = bundle.File("cases.txt");
    std::ofstream(casesPath, std::ios::binary) << hostTexts;
    const std::string tmp = bundle.File("tmp");
    fs::create_directories(tmp);
    bundle.Start(tmp, {{"QEL_LOADER_CASES", casesPath}, {"QEL_LOADER_SECOND", second}});
    const std::string reportPath = bundle.File("report.txt");
    ASSERT_TRUE(WaitFor([&] { return ReadFile(reportPath).find("done") != std::string::npos; }, kFirstFrameMs))
        << bundle.Log();
    std::map<std::string, std::string> results;
    for (const std::string& item : Split(ReadFile(reportPath), ',')) {
        const size_t colon = item.find(':');
        if (colon != std::string::npos) results[item.substr(0, colon)] = item.substr(colon + 1);
    }
    for (size_t i = 0; i < cases.size(); ++i) {
        const std::string n = std::to_string(i);
        ASSERT_TRUE(results.count("e" + n)) << "case " << i << " not written";
        EXPECT_EQ(HostText(Base64::decode(results["e" + n])), HostText(cases[i])) << "written: case " << i;
        EXPECT_EQ(results["d" + n], "true") << "read: case " << i;
        if (cases[i][0] == '"') {
            EXPECT_EQ(results["r" + n], "true") << "through the host: case " << i;
        }
    }
    for (const char* key : {"label", "labelMissing", "load", "own", "throwing", "removed", "unknown"})
        EXPECT_EQ(results[key], "true") << key;

    if (const std::vector<Window> forms = screen.WindowsNamed(title); !forms.empty()) screen.RequestClose(forms.front());
    EXPECT_EQ(bundle.Wait(60000), 0) << bundle.Log();
}

}  // namespace
