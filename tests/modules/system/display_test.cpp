// The display layer on the test display: its calls leave the process's X error handler as they
// found it, and errors of other connections still reach that handler.
#include "display/display.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cstdlib>

namespace {

int g_seen = 0;
int Record(Display*, XErrorEvent*) {
    ++g_seen;
    return 0;
}

TEST(DisplayLayer, PutsBackTheErrorHandlerItFound) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    Display* own = XOpenDisplay(nullptr);
    ASSERT_NE(own, nullptr);
    XSetErrorHandler(Record);

    display::Switcher switcher;
    display::Mode current;
    ASSERT_TRUE(switcher.CurrentMode(current));
    EXPECT_GT(current.width, 0);
    EXPECT_FALSE(switcher.Modes().empty());
    EXPECT_EQ(switcher.ChangeMode(current), display::Result::Done) << "the mode in use";
    EXPECT_EQ(switcher.ChangeMode({1, 1, 0, 0}), display::Result::NoSuchMode);
    EXPECT_FALSE(switcher.HasChanged());

    // A bad request on the test's own connection reaches the test's handler.
    g_seen = 0;
    XDestroyWindow(own, 0x7fffffff);
    XSync(own, False);
    EXPECT_EQ(g_seen, 1);
    EXPECT_EQ(XSetErrorHandler(nullptr), Record);
    XCloseDisplay(own);
}

TEST(DisplayLayer, WithoutADisplayAnswersNothing) {
    display::Switcher nowhere(":999999");
    display::Mode mode;
    EXPECT_FALSE(nowhere.CurrentMode(mode));
    EXPECT_TRUE(nowhere.Modes().empty());
    EXPECT_EQ(nowhere.ChangeMode({800, 600, 24, 60}), display::Result::NoDisplay);
    EXPECT_EQ(nowhere.ChangeMode({}), display::Result::NoDisplay);
    EXPECT_EQ(nowhere.Restore(), display::Result::Done) << "nothing to put back";
}

}  // namespace
