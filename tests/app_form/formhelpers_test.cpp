// The pure parts of the form helpers: keeping a window on the work area, and the invoke
// request of callFunction.
#include "app/cocoahelper.h"
#include "app/vornformosx.h"

#include <wx/filename.h>

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// A frame goes in and the frame the helper must give back comes out. Rectangles are x, y, width,
// height, so a right or bottom edge is the sum of two fields.
struct ConstrainCase {
    const char* what;
    wxRect frame;
    wxRect expected;
};

TEST(ConstrainRectToScreen, KeepsTheWindowOnTheWorkArea) {
    // The area ends at x = 1280 and at y = 30 + 940 = 970. A frame 300 wide at 1030 would end at
    // 1330, 50 too far, so x becomes 980; one 200 high at 900 moves up to 970 - 200 = 770.
    const wxRect visible(0, 30, 1280, 940);  // a panel above and a dock below
    // Height and width follow different rules. A frame that is too tall is cut to 940 and put at
    // the top, while one that is too wide keeps its width and moves only if its left edge lies
    // left of the area. In the rows near the int limits x + width does not fit an int, so the
    // helper must not rely on that plain sum.
    const ConstrainCase cases[] = {
        {"inside", wxRect(100, 100, 300, 200), wxRect(100, 100, 300, 200)},
        {"50 beyond the right edge", wxRect(1030, 100, 300, 200), wxRect(980, 100, 300, 200)},
        {"left of the work area", wxRect(-40, 100, 300, 200), wxRect(0, 100, 300, 200)},
        {"taller than the work area", wxRect(10, 100, 300, 2000), wxRect(10, 30, 300, 940)},
        {"below the bottom", wxRect(10, 900, 300, 200), wxRect(10, 770, 300, 200)},
        {"under the top panel", wxRect(10, 5, 300, 200), wxRect(10, 30, 300, 200)},
        {"wider than the work area", wxRect(-50, 100, 1500, 200), wxRect(0, 100, 1500, 200)},
        {"wider, and left edge inside", wxRect(200, 100, 1500, 200), wxRect(200, 100, 1500, 200)},
        {"at the int limit", wxRect(2147483647, 2147483647, 100, 100), wxRect(1180, 870, 100, 100)},
        {"huge size", wxRect(10, 10, 2147483647, 2147483647), wxRect(10, 30, 2147483647, 940)},
        {"most negative", wxRect(-2147483647 - 1, -2147483647 - 1, 100, 100), wxRect(0, 30, 100, 100)},
    };
    for (const ConstrainCase& c : cases) {
        EXPECT_EQ(CocoaHelper::ConstrainRectToScreen(c.frame, visible), c.expected) << c.what;
    }
}

struct RequestCase {
    const char *name, *arguments, *separator;
    const char* expected;
};

// A separator string is a set of single characters, so ",;" splits at either one. With a visible
// separator an empty field in the middle counts and one at the end is dropped; with a space, runs
// collapse into one break. An empty argument string still gives the arguments element, with
// nothing inside.
TEST(BuildInvokeRequest, SplitsArgumentsAsTheDefaultTokenizerAndEscapes) {
    const RequestCase cases[] = {
        {"f", "a,b", ",", "<invoke name=\"f\" returntype=\"xml\"><arguments><string>a</string><string>b</string></arguments></invoke>"},
        {"f", "a,,b", ",", "<invoke name=\"f\" returntype=\"xml\"><arguments><string>a</string><string></string><string>b</string></arguments></invoke>"},
        {"f", "a,b,", ",", "<invoke name=\"f\" returntype=\"xml\"><arguments><string>a</string><string>b</string></arguments></invoke>"},
        {"f", "a  b", " ", "<invoke name=\"f\" returntype=\"xml\"><arguments><string>a</string><string>b</string></arguments></invoke>"},
        {"f", "a;b,c", ",;", "<invoke name=\"f\" returntype=\"xml\"><arguments><string>a</string><string>b</string><string>c</string></arguments></invoke>"},
        {"f", "", ",", "<invoke name=\"f\" returntype=\"xml\"><arguments></arguments></invoke>"},
        {"g\"><x", "<b>&</string>", "|",
         "<invoke name=\"g&quot;&gt;&lt;x\" returntype=\"xml\"><arguments><string>&lt;b&gt;&amp;&lt;/string&gt;</string></arguments></invoke>"},
    };
    for (const RequestCase& c : cases) {
        EXPECT_EQ(VornFormOSX::BuildInvokeRequest(c.name, c.arguments, c.separator), c.expected)
            << c.arguments << " / " << c.separator;
    }
}

}  // namespace

namespace {

TEST(CocoaHelperResources, TheResourcesFolderSitsBesideTheExecutablesFolder) {
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    ASSERT_GT(length, 0);
    // readlink adds no terminator, which is why one byte of the buffer was held back above.
    path[length] = '\0';
    const wxFileName exe(wxString::FromUTF8(path));
    // DirName takes the whole path as folders, so RemoveLastDir drops the executable's own folder
    // and not a file name.
    wxFileName expected = wxFileName::DirName(exe.GetPath());
    expected.RemoveLastDir();
    expected.AppendDir("Resources");
    EXPECT_EQ(CocoaHelper::GetSingleton().GetResourceDir(), expected.GetPath());
    // This ties the test to the build layout: the program must sit in a folder directly below one
    // called tests.
    EXPECT_TRUE(CocoaHelper::GetSingleton().GetResourceDir().EndsWith("/tests/Resources"));
}

}  // namespace
