// The private sound server.
#include "support/soundserver.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

// Handed to posix_spawnp so that child programs see the variables Start has set.
extern char** environ;

namespace testsupport {

// args must hold at least the program's name. They are copied because argv needs writable strings.
// A program ended by a signal gives -1, like one that could not be started.
int SoundServer::Run(const std::vector<std::string>& args) {
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (std::string& arg : copy) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The environment is set before the spawn so that the server inherits it. It changes for the whole
// process, and the old values are not put back.
bool SoundServer::Start(const std::string& sinkName) {
    const std::string runtime = m_dir / "runtime";
    mkdir(runtime.c_str(), 0700);
    setenv("HOME", m_dir.path().c_str(), 1);
    setenv("XDG_RUNTIME_DIR", m_dir.path().c_str(), 1);
    setenv("PULSE_RUNTIME_PATH", runtime.c_str(), 1);
    const std::string socket = m_dir / "native";
    setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
    // ALSA's "default" goes to this server (read from $HOME at the process's first ALSA call).
    if (FILE* asoundrc = fopen((m_dir / ".asoundrc").c_str(), "w")) {
        fputs("pcm.!default { type pulse }\nctl.!default { type pulse }\n", asoundrc);
        fclose(asoundrc);
    }
    // With -n the default script is skipped, so the modules loaded at start are the two named
    // here. Staying in the foreground makes m_pid the server itself, which the destructor signals,
    // and the idle time of -1 keeps it running without clients.
    std::vector<std::string> args = {"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                                     "--disable-shm=yes", "--use-pid-file=no", "--log-target=stderr",
                                     "--log-level=0", "-L",
                                     sinkName.empty() ? "module-null-sink" : "module-null-sink sink_name=" + sinkName,
                                     "-L", "module-native-protocol-unix socket=" + socket + " auth-anonymous=1"};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&m_pid, "pulseaudio", nullptr, nullptr, argv.data(), environ) != 0) return false;
    // Ready once the socket is there (bounded).
    bool up = false;
    // Up to 500 waits of 20 ms, about 10 s.
    for (int i = 0; i < 500 && !up; ++i) {
        struct stat status {};
        up = stat(socket.c_str(), &status) == 0;
        if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!up) return false;
    if (sinkName.empty()) return true;
    // The socket file can exist before the server answers, so pactl is tried up to 50 times, 100
    // ms apart. A sink named out has the source out.monitor.
    for (int i = 0; i < 50; ++i) {
        if (Run({"pactl", "set-default-source", sinkName + ".monitor"}) == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// Also cleans up after a Start that failed once the server was running. It gets about 5 s (250
// waits of 20 ms) to end by itself.
SoundServer::~SoundServer() {
    if (m_pid <= 0) return;
    kill(m_pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 250 && waitpid(m_pid, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Zero means still running. If the loop above already collected the server, this call returns
    // -1 and the kill is skipped.
    if (waitpid(m_pid, &status, WNOHANG) == 0) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, &status, 0);
    }
}

}  // namespace testsupport
