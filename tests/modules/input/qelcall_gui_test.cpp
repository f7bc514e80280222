// qelcall with --gui on a display of the test's own, and without --gui.
#include "support/privatedisplay.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const char* kCalls =
    "[\"qel.Input.Mouse.create\"]\n"
    "[\"qel.Input.Mouse.create\", 1]\n"
    "[\"qel.Input.Mouse.getPosition\", 0]\n"
    "[\"qel.Input.Mouse.getPosition\", 3]\n"
    "[\"qel.Input.Mouse.generateEvent\", 0, \"lc\", 5, 5, false]\n"
    "[\"qel.Input.Mouse.getPosition\", 0]\n"
    "[\"qel.Input.Joystick.create\", 1, \"x\"]\n"
    "[\"qel.Clipboard.copy\", 1, 2]\n"
    "[\"qel.Input.Mouse.show\", 0, \"qelcall\"]\n";

// Runs a shell command; returns its output and sets status.
std::string Shell(const std::string& command, int& status) {
    FILE* pipe = popen(command.c_str(), "r");
    std::string output;
    char buffer[512];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    const int raw = pclose(pipe);
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return output;
}

// Runs qelcall with the calls on its input.
std::string Qelcall(const std::string& options, int& status, const char* calls = kCalls) {
    testsupport::TempDir dir;
    const std::string input = dir / "calls.txt";
    FILE* file = fopen(input.c_str(), "w");
    fputs(calls, file);
    fclose(file);
    return Shell("ASAN_OPTIONS=detect_leaks=0 " + std::string(QEL_QELCALL_PATH) + " --quiet 50 " + options + " < " + input, status);
}

TEST(QelcallGui, InputAndClipboardRunOnTheDisplay) {
    testsupport::PrivateDisplay display(false);
    if (!display.ok()) GTEST_SKIP() << "no private display (Xvfb)";
    display.Export();
    int status = -1;
    // A fresh server starts the pointer at the centre of the screen.
    EXPECT_EQ(Qelcall("--gui", status),
              "reply 0\nreply -1\nreply [ 640, 512 ]\nreply [ ]\nreply 0\nreply [ 640, 512 ]\nreply -1\nreply \"\"\nreply 0\n");
    EXPECT_EQ(status, 0);
    // Without --gui: the neutral results.
    EXPECT_EQ(Qelcall("", status),
              "reply 0\nreply -1\nreply [ ]\nreply [ ]\nreply 0\nreply [ ]\nreply -1\nreply \"\"\nreply 0\n");
    EXPECT_EQ(status, 0);
    // The clipboard's text lives as long as its owner (no clipboard manager runs here).
    EXPECT_EQ(Qelcall("--gui", status, "[\"qel.Clipboard.copyString\", \"gone\"]\n"), "reply \"\"\n");
    EXPECT_EQ(status, 0);
    Shell("xclip -selection clipboard -o 2>/dev/null", status);
    EXPECT_NE(status, 0);
    // No display: --gui ends with a failure.
    unsetenv("DISPLAY");
    EXPECT_EQ(Qelcall("--gui", status), "");
    EXPECT_EQ(status, 1);
}

}  // namespace
