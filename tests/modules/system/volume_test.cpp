// The master volume commands through qelcall against a private PulseAudio with a null output
// (ALSA's default device reaches it), and without any sound server.
#include "support/soundserver.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using testsupport::CallJson;

std::string Output(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t got = 0;
        while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
        pclose(pipe);
    }
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

class Volume : public ::testing::Test {
protected:
    // The replies of qelcall for the calls after a "qel.System.create" (its own reply dropped).
    std::string Calls(const std::vector<std::string>& calls) {
        const std::string input = dir / "calls.txt";
        std::ofstream lines(input);
        lines << CallJson("qel.System.create") << "\n";
        for (const std::string& call : calls) lines << call << "\n";
        lines.close();
        const std::string out = Output(std::string(QEL_BINARY_DIR) + "/tools/qelcall --quiet 50 < " + input);
        const size_t first = out.find('\n');
        return first == std::string::npos ? "" : out.substr(first + 1);
    }
    // Sets the volume and reads it back in one run; the replies of both.
    std::string SetAndGet(int volume) {
        return Calls({CallJson("qel.System.setMasterVolume", {0, volume}),
                      CallJson("qel.System.getMasterVolume", {0})});
    }
    // The level a SetAndGet read; -100 for anything else.
    static int Level(const std::string& replies) {
        const std::string expected = "reply 0\nreply ";
        if (replies.compare(0, expected.size(), expected) != 0) return -100;
        return std::atoi(replies.c_str() + expected.size());
    }
    std::string Muted() { return Output("pactl get-sink-mute @DEFAULT_SINK@"); }

    testsupport::TempDir dir;
};

TEST_F(Volume, ScalesMutesAndUnmutesTheDefaultOutput) {
    testsupport::SoundServer server;
    ASSERT_TRUE(server.Start()) << "the sound server did not start";

    EXPECT_NEAR(Level(SetAndGet(32768)), 32767, 1);
    EXPECT_EQ(Muted(), "Mute: no");

    EXPECT_NEAR(Level(SetAndGet(65)), 32767, 1) << "muting keeps the level";
    EXPECT_EQ(Muted(), "Mute: yes");

    EXPECT_NEAR(Level(SetAndGet(66)), 65.5, 0.6);
    EXPECT_EQ(Muted(), "Mute: no");

    EXPECT_NEAR(Level(SetAndGet(-5)), 65.5, 0.6);
    EXPECT_EQ(Muted(), "Mute: yes");

    // Full volume; then a bad id changes nothing.
    EXPECT_EQ(Calls({CallJson("qel.System.setMasterVolume", {0, 70000}), CallJson("qel.System.getMasterVolume", {0}),
                     CallJson("qel.System.setMasterVolume", {9, 100}), CallJson("qel.System.getMasterVolume", {9}),
                     CallJson("qel.System.getMasterVolume", {0})}),
              "reply 0\nreply 65535\nreply 0\nreply -1\nreply 65535");
    EXPECT_EQ(Muted(), "Mute: no");
}

TEST_F(Volume, WithoutASoundServerReadsZeroAndSetsNothing) {
    const std::string nowhere = "unix:" + (dir / "no-server");
    setenv("PULSE_SERVER", nowhere.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
    setenv("PULSE_RUNTIME_PATH", dir.path().c_str(), 1);
    EXPECT_EQ(Calls({CallJson("qel.System.getMasterVolume", {0}), CallJson("qel.System.setMasterVolume", {0, 40000}),
                     CallJson("qel.System.getMasterVolume", {0})}),
              "reply 0\nreply 0\nreply 0");
}

}  // namespace
