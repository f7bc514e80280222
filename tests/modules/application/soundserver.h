// A private PulseAudio with a null sink for the speech tests, reached through ALSA's pulse
// plug-in (the "default" device routes there while it runs). Start() points this process's
// environment (and so every child's) at it; the destructor stops it.
#pragma once

#include "support/testsupport.h"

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

namespace speechtest {

class SoundServer {
public:
    bool Start() {
        const std::string runtime = m_dir / "runtime";
        mkdir(runtime.c_str(), 0700);
        setenv("HOME", m_dir.path().c_str(), 1);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        setenv("PULSE_RUNTIME_PATH", runtime.c_str(), 1);
        const std::string socket = m_dir / "native";
        setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
        std::vector<std::string> args = {"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                                         "--disable-shm=yes", "--use-pid-file=no", "--log-target=stderr",
                                         "--log-level=0", "-L", "module-null-sink sink_name=cap",
                                         "-L", "module-native-protocol-unix socket=" + socket + " auth-anonymous=1"};
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&m_pid, "pulseaudio", nullptr, nullptr, argv.data(), environ) != 0) return false;
        for (int i = 0; i < 500; ++i) {
            struct stat status {};
            if (stat(socket.c_str(), &status) == 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    // No sound server at all: the pulse plug-in finds nobody and "default" fails to open.
    static void PointAtNobody(const std::string& folder) { setenv("PULSE_SERVER", ("unix:" + folder + "/none").c_str(), 1); }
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

}  // namespace speechtest
