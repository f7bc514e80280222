// The ALSA master control against a real sound server: a private PulseAudio with a null
// output, reached through ALSA's pulse plug-in. The server is started once for this program,
// which holds one test.
#include "core/cocoahelp.h"
#include "mixer/mixer.h"
#include "support/soundserver.h"

#include <gtest/gtest.h>

// The sound server's libraries keep caches for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libpulse\nleak:libasound\nleak:libdbus\n"; }

namespace {

TEST(AlsaMasterControl, ScalesTheLevelAndMutesWithoutLosingIt) {
    testsupport::SoundServer server;
    ASSERT_TRUE(server.Start()) << "the sound server did not start";

    mixer::AlsaOutputControl output("pulse");
    ASSERT_TRUE(output.IsPresent());
    EXPECT_EQ(output.ElementName(), "Master");
    ASSERT_TRUE(output.HasLevel());
    ASSERT_TRUE(output.HasMute());

    ASSERT_TRUE(output.SetLevel(0.5f));
    float level = 0.0f;
    ASSERT_TRUE(output.GetLevel(level));
    EXPECT_NEAR(level, 0.5f, 0.01f);

    CocoaHelp::ApplyMasterVolume(output, 0.0005f);
    bool muted = false;
    ASSERT_TRUE(output.GetMuted(muted));
    EXPECT_TRUE(muted);
    EXPECT_NEAR(CocoaHelp::ReadMasterVolume(output), 0.5f, 0.01f);

    CocoaHelp::ApplyMasterVolume(output, 0.25f);
    ASSERT_TRUE(output.GetMuted(muted));
    EXPECT_FALSE(muted);
    CocoaHelp::ApplyMasterVolume(output, 1.5f);

    // A fresh handle sees what the server kept.
    mixer::AlsaOutputControl again("pulse");
    EXPECT_NEAR(CocoaHelp::ReadMasterVolume(again), 0.25f, 0.01f);
    EXPECT_FALSE(again.SetLevel(-0.5f));
}

}  // namespace
