// The loader's reply reader against texts nested deeper than it reads: an old movie assembled
// by tools/avm1asm (movies/depth.avm1s) runs through the runtime with the player plug-in on a
// display of its own, hands such texts to the loader as replies and reports what it got back.
// Before the reader had a depth limit, its recursion reached the engine's and the movie's script
// ended there, so no report came at all. Waits are bounded and generous and assert only end
// states.
#include "e2e/e2eharness.h"
#include "loader/oldmovierun.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using oldmovie::Bundle;
using oldmovie::ReadFile;
using oldmovie::WaitFor;

namespace {

constexpr int kFirstFrameMs = 120000;

TEST(OldMovieReplies, AReplyNestedDeeperThan64ReadsAsNullAndTheMoviesScriptGoesOn) {
    e2e::Screen screen;
    if (!screen.ok()) GTEST_SKIP() << "no X display";
    const std::string title = "old movie depth";
    Bundle bundle("OldMovieDepth");
    bundle.WritePackage(std::string(QEL_LOADER_MOVIES) + "/depth.swf", title, 200, 100);
    const std::string tmp = bundle.File("tmp");
    std::filesystem::create_directories(tmp);
    bundle.Start(tmp);
    const std::string reportPath = bundle.File("report.txt");
    ASSERT_TRUE(WaitFor([&] { return ReadFile(reportPath).find("done") != std::string::npos; }, kFirstFrameMs))
        << bundle.Log();
    std::map<std::string, std::string> results = oldmovie::ReportItems(ReadFile(reportPath), ':');
    for (const char* key : {"arrays", "objects", "limit", "objectLimit", "over", "inside", "next"})
        EXPECT_EQ(results[key], "true") << key << " in " << ReadFile(reportPath);

    if (const std::vector<Window> forms = screen.WindowsNamed(title); !forms.empty()) screen.RequestClose(forms.front());
    EXPECT_EQ(bundle.Wait(60000), 0) << bundle.Log();
}

}  // namespace
