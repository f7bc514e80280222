// The ALSA master control against a real sound server: a private PulseAudio with a null
// output, reached through ALSA's pulse plug-in. The server is started once for this program,
// which holds one test.
#include "core/cocoahelp.h"
#include "mixer/mixer.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

// The sound server's libraries keep caches for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libpulse\nleak:libasound\nleak:libdbus\n"; }

namespace {

class SoundServer {
public:
    bool Start() {
        const std::string runtime = m_dir / "runtime";
        mkdir(runtime.c_str(), 0700);
        setenv("HOME", m_dir.path().c_str(), 1);
        setenv("XDG_RUNTIME_DIR", m_dir.path().c_str(), 1);
        setenv("PULSE_RUNTIME_PATH", runtime.c_str(), 1);
        const std::string socket = m_dir / "native";
        setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
        std::vector<std::string> args = {"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                                         "--disable-shm=yes", "--use-pid-file=no", "--log-target=stderr",
                                         "--log-level=0", "-L", "module-null-sink",
                                         "-L", "module-native-protocol-unix socket=" + socket + " auth-anonymous=1"};
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&m_pid, "pulseaudio", nullptr, nullptr, argv.data(), environ) != 0) return false;
        // Ready once the socket is there (bounded).
        for (int i = 0; i < 500; ++i) {
            struct stat status {};
            if (stat(socket.c_str(), &status) == 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    ~SoundServer() {
        if (m_pid <= 0) return;
        kill(m_pid, SIGTERM);
        int status = 0;
        for (int i = 0; i < 250 && waitpid(m_pid, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (waitpid(m_pid, &status, WNOHANG) == 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, &status, 0);
        }
    }

private:
    testsupport::TempDir m_dir;
    pid_t m_pid = -1;
};

TEST(AlsaMasterControl, ScalesTheLevelAndMutesWithoutLosingIt) {
    SoundServer server;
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
