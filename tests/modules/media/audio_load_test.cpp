// Recording through the real ALSA "default" input on a loaded machine: every processor this
// process may run on is kept busy by three CPU-bound workers (stress-ng, bounded in time and
// stopped by the test), and the sound server runs on the same processors. A take holds the sound
// of the wall-clock time from the start command's return to the stop command's return: nothing
// is lost to the load, and the recording begins neither late nor early.
#include "audiocapture/capturesource.h"
#include "m4aprobe.h"
#include "modules/audio/caudioapi.h"
#include "sinkrecording.h"
#include "support/soundserver.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

// The sound server's and FFmpeg's libraries keep caches for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libpulse\nleak:libasound\nleak:libdbus\n"; }

namespace {

// Three CPU-bound workers for each processor of this process's affinity, in a session of their
// own as the load of other programs is (where the kernel shares the processors out between
// sessions first, the recording competes with the load as a program beside a build would); they
// end after seconds at the latest, and with the object.
class Load {
public:
    explicit Load(int seconds) {
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(0, sizeof set, &set) != 0) return;
        std::string cpus;
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &set)) cpus += (cpus.empty() ? "" : ",") + std::to_string(cpu);
        std::vector<std::string> args = {"stress-ng", "--quiet", "--cpu", std::to_string(3 * CPU_COUNT(&set)),
                                         "--taskset", cpus, "--timeout", std::to_string(seconds) + "s"};
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);  // and a process group led by it
        // Its note that it was stopped early says nothing about the test.
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&m_pid, argv[0], &files, &attributes, argv.data(), environ) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&files);
        posix_spawnattr_destroy(&attributes);
    }
    ~Load() {
        if (m_pid <= 0) return;
        kill(-m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
    Load(const Load&) = delete;
    Load& operator=(const Load&) = delete;
    bool Running() const { return m_pid > 0 && waitpid(m_pid, nullptr, WNOHANG) == 0; }

private:
    pid_t m_pid = -1;
};

class LoadedRecording : public SinkRecordingTest {
protected:
    testsupport::TempDir dir;
};

TEST_F(LoadedRecording, ATakeHoldsTheToneOfItsWholeWallClockTime) {
    SinkTone tone("cap");
    ASSERT_TRUE(tone.Playing());
    Load load(120);
    ASSERT_TRUE(load.Running()) << "stress-ng did not start";
    ASSERT_TRUE(SoundFlows());
    struct Case {
        int rate, channels, seconds;
    } cases[] = {{48000, 2, 3}, {44100, 1, 2}, {22050, 2, 2}};
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.channels) + " channels at " + std::to_string(c.rate) + " Hz, " +
                     std::to_string(c.seconds) + " s");
        const std::string path = dir / ("take" + std::to_string(++index) + ".m4a");
        CAudioAPI audio;
        audio.startRecording({wxString::FromUTF8(path.c_str()), wxString::Format("%d", c.rate),
                              wxString::Format("%d", c.channels)});
        const auto returned = std::chrono::steady_clock::now();  // the start has returned
        ASSERT_TRUE(audio.isRecording());
        std::this_thread::sleep_for(std::chrono::seconds(c.seconds));
        audio.stopRecording();
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - returned).count();
        ASSERT_TRUE(load.Running()) << "the load ended before the take";

        const m4aprobe::Sound sound = m4aprobe::Read(path);
        ASSERT_TRUE(sound.ok);
        EXPECT_EQ(sound.rate, c.rate);
        ASSERT_EQ(sound.samples.size(), size_t(c.channels));
        for (int ch = 0; ch < c.channels; ++ch) {
            const double tone = m4aprobe::ToneSeconds(sound.samples[ch], c.rate, 440);
            EXPECT_NEAR(tone, wall, 0.2) << "channel " << ch << ": the file lasts " << sound.seconds << " s";
        }
    }
}

}  // namespace
