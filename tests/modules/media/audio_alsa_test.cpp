// Recording through the real ALSA "default" input, which reaches a private PulseAudio whose
// default source is the monitor of the null sink "cap": a 440 Hz tone that the server plays into
// the sink is what gets recorded. Once through the recorder, once through qelcall as a user would.
#include "audiocapture/capturesource.h"
#include "m4aprobe.h"
#include "modules/audio/caudioapi.h"
#include "sinkrecording.h"
#include "support/soundserver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

// The sound server's and FFmpeg's libraries keep caches for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libpulse\nleak:libasound\nleak:libdbus\n"; }

namespace {

class AlsaRecording : public SinkRecordingTest {
protected:
    // The length is only bounded here (audio_load_test holds a take to its wall-clock time on a
    // loaded machine); what there is must be the tone, in every channel.
    void ExpectTone(const std::string& path, int rate, int channels, double seconds) {
        const m4aprobe::Sound sound = m4aprobe::Read(path);
        ASSERT_TRUE(sound.ok);
        EXPECT_EQ(sound.codec, "aac");
        EXPECT_EQ(sound.rate, rate);
        EXPECT_EQ(sound.channels, channels);
        EXPECT_GT(sound.seconds, 0.1);
        EXPECT_LT(sound.seconds, seconds + 0.5);
        ASSERT_EQ(sound.samples.size(), size_t(channels));
        for (int c = 0; c < channels; ++c) {
            // The first moments may be silent while the stream starts: judge the second half.
            const std::vector<float> tail(sound.samples[c].begin() + long(sound.samples[c].size() / 2),
                                          sound.samples[c].end());
            ASSERT_GE(tail.size(), 2048u);
            EXPECT_GT(m4aprobe::BestBlockToneShare(tail, rate, 440), 0.8) << "channel " << c;
            EXPECT_GT(m4aprobe::Rms(tail), 0.05) << "channel " << c;
        }
    }

    testsupport::TempDir dir;
};

TEST_F(AlsaRecording, RecordsWhatIsPlayedIntoTheSink) {
    SinkTone tone("cap");
    ASSERT_TRUE(tone.Playing());
    ASSERT_TRUE(SoundFlows());
    CAudioAPI audio;
    audio.startRecording({wxString::FromUTF8((dir / "tone.m4a").c_str()), "48000", "2"});
    ASSERT_TRUE(audio.isRecording());
    std::this_thread::sleep_for(std::chrono::seconds(2));
    audio.stopRecording();
    EXPECT_FALSE(audio.isRecording());
    ExpectTone(dir / "tone.m4a", 48000, 2, 2.0);
}

// The text of a double-quoted shell word that stands for `text`.
static std::string Escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '"' || c == '\\' || c == '$' || c == '`') out += '\\';
        out += c;
    }
    return out;
}

TEST_F(AlsaRecording, QelcallRecordsFromTheCommandLine) {
    SinkTone tone("cap");
    ASSERT_TRUE(tone.Playing());
    ASSERT_TRUE(SoundFlows());
    const std::string take = dir / "take.m4a";
    // The stop line goes in four seconds after qelcall has answered that it records, however long
    // qelcall takes to start; the file may be as long as the whole exchange took.
    const std::string fifo = dir / "in";
    const std::string script =
        "set -e; mkfifo '" + fifo + "'; " + std::string(QEL_BINARY_DIR) + "/tools/qelcall --quiet 50 < '" + fifo +
        "' > '" + std::string(dir / "out") + "' & qelcall=$!; exec 3> '" + fifo + "'; t0=$(date +%s%N); "
        "echo '[\"qel.Audio.startRecording\",0,\"" + take + "\",44100,2]' >&3; "
        "echo '[\"qel.Audio.isRecording\",0]' >&3; "
        "for i in $(seq 1200); do grep -q '^reply true' '" + std::string(dir / "out") + "' && break; sleep 0.1; done; "
        "sleep 4; echo '[\"qel.Audio.stopRecording\",0]' >&3; echo '[\"qel.Audio.isRecording\",0]' >&3; "
        "exec 3>&-; wait $qelcall; t1=$(date +%s%N); cat '" + std::string(dir / "out") + "'; "
        "echo \"elapsed $(( (t1 - t0) / 1000000 ))\"";
    FILE* pipe = popen(("bash -c \"" + Escaped(script) + "\"").c_str(), "r");
    ASSERT_TRUE(pipe);
    std::string out;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
    EXPECT_EQ(pclose(pipe), 0);
    const size_t at = out.rfind("elapsed ");
    ASSERT_NE(at, std::string::npos) << out;
    const double elapsed = std::stod(out.substr(at + 8)) / 1000.0;
    EXPECT_EQ(out.substr(0, at), "reply 0\nreply true\nreply 0\nreply false\n");
    EXPECT_GE(elapsed, 4.0);
    ExpectTone(take, 44100, 2, elapsed);
    // What ffprobe tells a user of the file.
    FILE* probe = popen(("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels -of csv=p=0 '" + take + "'").c_str(), "r");
    ASSERT_TRUE(probe);
    std::string facts;
    while (fgets(buffer, sizeof buffer, probe)) facts += buffer;
    pclose(probe);
    EXPECT_EQ(facts, "aac,44100,2\n");
}

}  // namespace
