// The default application of a file type, from desktop entries and a mimeapps.list in private
// XDG folders (set before GIO reads them: this program holds this one test).
#include "filetypes/filetypes.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

// GIO keeps its MIME database for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libgio-2.0\n"; }

namespace {

TEST(DefaultApplications, AreTheDesktopEntriesThatMimeappsNames) {
    testsupport::TempDir dir;
    mkdir((dir / "data").c_str(), 0755);
    mkdir((dir / "data/applications").c_str(), 0755);
    mkdir((dir / "config").c_str(), 0755);
    const std::string entry = dir / "data/applications/qel-viewer.desktop";
    std::ofstream(entry) << "[Desktop Entry]\nType=Application\nName=Qel Viewer\nExec=true %f\n"
                            "MimeType=application/pdf;\n";
    std::ofstream(dir / "config/mimeapps.list") << "[Default Applications]\napplication/pdf=qel-viewer.desktop\n";
    setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);

    EXPECT_EQ(filetypes::DefaultApplicationFor("pdf"), entry);
    EXPECT_EQ(filetypes::DefaultApplicationFor("qel-unknown-extension"), "");
    EXPECT_EQ(filetypes::DefaultApplicationFor(""), "");
}

}  // namespace
