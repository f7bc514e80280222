// The master volume commands through qelcall against a private PulseAudio with a null output
// (ALSA's default device reaches it), and without any sound server.
#include "support/soundserver.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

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
    std::string Calls(const std::string& lines) {
        const std::string input = dir / "calls.txt";
        std::ofstream(input) << "[\"qel.System.create\"]\n" << lines;
        const std::string out = Output(std::string(QEL_BINARY_DIR) + "/tools/qelcall --quiet 50 < " + input);
        const size_t first = out.find('\n');
        return first == std::string::npos ? "" : out.substr(first + 1);
    }
    std::string Set(int volume) { return Calls("[\"qel.System.setMasterVolume\", 0, " + std::to_string(volume) + "]\n"); }
    int Get() {
        const std::string reply = Calls("[\"qel.System.getMasterVolume\", 0]\n");
        return reply.compare(0, 6, "reply ") == 0 ? std::atoi(reply.c_str() + 6) : -100;
    }
    std::string Muted() { return Output("pactl get-sink-mute @DEFAULT_SINK@"); }

    testsupport::TempDir dir;
};

TEST_F(Volume, ScalesMutesAndUnmutesTheDefaultOutput) {
    testsupport::SoundServer server;
    ASSERT_TRUE(server.Start()) << "the sound server did not start";

    EXPECT_EQ(Set(32768), "reply 0");
    EXPECT_NEAR(Get(), 32767, 1);
    EXPECT_EQ(Muted(), "Mute: no");

    EXPECT_EQ(Set(65), "reply 0");
    EXPECT_EQ(Muted(), "Mute: yes");
    EXPECT_NEAR(Get(), 32767, 1) << "muting keeps the level";

    EXPECT_EQ(Set(66), "reply 0");
    EXPECT_EQ(Muted(), "Mute: no");
    EXPECT_NEAR(Get(), 65.5, 0.6);

    EXPECT_EQ(Set(-5), "reply 0");
    EXPECT_EQ(Muted(), "Mute: yes");
    EXPECT_EQ(Set(70000), "reply 0");
    EXPECT_EQ(Get(), 65535);
    EXPECT_EQ(Muted(), "Mute: no");

    // A bad id changes nothing.
    EXPECT_EQ(Calls("[\"qel.System.setMasterVolume\", 9, 100]\n[\"qel.System.getMasterVolume\", 9]\n"),
              "reply 0\nreply -1");
    EXPECT_EQ(Get(), 65535);
}

TEST_F(Volume, WithoutASoundServerReadsZeroAndSetsNothing) {
    const std::string nowhere = "unix:" + (dir / "no-server");
    setenv("PULSE_SERVER", nowhere.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
    setenv("PULSE_RUNTIME_PATH", dir.path().c_str(), 1);
    EXPECT_EQ(Calls("[\"qel.System.getMasterVolume\", 0]\n[\"qel.System.setMasterVolume\", 0, 40000]\n"
                    "[\"qel.System.getMasterVolume\", 0]\n"),
              "reply 0\nreply 0\nreply 0");
}

}  // namespace
