// Where the runtime finds its bundle's parts.
#include "app/appbundle.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// The name is taken from the folder only when the path ends in a named .app folder, Contents,
// MacOS and the executable. If one part differs, the executable's own file name is used.
TEST(AppBundle, TheBundleNameComesFromTheBundleFolder) {
    struct Case {
        const char* executable;
        const char* name;
    } cases[] = {
        {"/apps/My App.app/Contents/MacOS/runtime", "My App"},
        {"/apps/Demo.app/Contents/MacOS/Demo", "Demo"},
        {"/opt/qel/bin/qelruntime", "qelruntime"},         // not inside a bundle
        {"/apps/.app/Contents/MacOS/runtime", "runtime"},   // a bundle folder without a name
        {"/apps/Demo.app/Contents/Other/runtime", "runtime"},
    };
    for (const Case& c : cases) EXPECT_EQ(AppBundle::BundleNameFromExecutable(c.executable), c.name) << c.executable;
}

// The system path is the answer whenever Resources has no such plug-in, with no check that it
// exists. An empty folder is enough to win, so only presence is tested, not content.
TEST(AppBundle, ThePluginInResourcesWinsOverTheSystemFolder) {
    testsupport::TempDir resources;
    const wxString dir = wxString::FromUTF8(resources.path());
    const wxString system = wxString(AppBundle::kSystemPluginDir) + "/Flash Player.plugin";
    EXPECT_EQ(AppBundle::FindPluginPath(dir), system);
    EXPECT_EQ(AppBundle::FindPluginPath(""), system);
    std::filesystem::create_directories(resources / "Flash Player.plugin");
    EXPECT_EQ(AppBundle::FindPluginPath(dir), dir + "/Flash Player.plugin");
}

}  // namespace
