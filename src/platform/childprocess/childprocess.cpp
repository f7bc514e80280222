#include "platform/childprocess/childprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace childprocess {

namespace {

// posix_spawn's attribute and file-action objects, destroyed with the scope.
struct SpawnSetup {
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
};

std::vector<char*> Pointers(const std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (const std::string& text : texts) pointers.push_back(const_cast<char*>(text.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

int Spawn(const SpawnRequest& request, pid_t& pid) {
    pid = -1;
    if (request.argv.empty()) return EINVAL;
    SpawnSetup setup;
    int rc = posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
    if (rc == 0 && request.outputFd >= 0) {
        rc = posix_spawn_file_actions_adddup2(&setup.actions, request.outputFd, 1);
        if (rc == 0) rc = posix_spawn_file_actions_adddup2(&setup.actions, request.outputFd, 2);
    }
    if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
    if (rc == 0 && !request.workingFolder.empty())
        rc = posix_spawn_file_actions_addchdir_np(&setup.actions, request.workingFolder.c_str());
    if (rc != 0) return rc;

    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigdefault(&setup.attributes, &all);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&setup.attributes, &none);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (request.ownProcessGroup) {
        flags |= POSIX_SPAWN_SETPGROUP;
        posix_spawnattr_setpgroup(&setup.attributes, 0);
    }
    posix_spawnattr_setflags(&setup.attributes, flags);

    std::vector<char*> argv = Pointers(request.argv);
    std::vector<char*> envp = Pointers(request.environment);
    pid_t child = -1;
    rc = request.searchPath ? posix_spawnp(&child, argv[0], &setup.actions, &setup.attributes, argv.data(), envp.data())
                            : posix_spawn(&child, argv[0], &setup.actions, &setup.attributes, argv.data(), envp.data());
    if (rc != 0) return rc;
    pid = child;
    return 0;
}

int OpenPidfd(pid_t pid) {
    const long fd = syscall(SYS_pidfd_open, pid, 0);
    if (fd < 0) return -1;
    fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    return static_cast<int>(fd);
}

bool SignalPidfd(int pidfd, int sig) {
    if (pidfd < 0) return false;
    return syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0) == 0;
}

int Reap(pid_t pid) {
    int status = 0;
    for (;;) {
        if (waitpid(pid, &status, 0) == pid) return status;
        if (errno != EINTR) return -1;
    }
}

bool WaitForExit(pid_t pid, int pollMs, bool (*stop)(void*), void* context, int& status, bool killGroup) {
    const int pidfd = OpenPidfd(pid);
    if (pidfd < 0) {
        kill(killGroup ? -pid : pid, SIGKILL);
        Reap(pid);
        return false;
    }
    bool ended = true;
    for (;;) {
        pollfd entry = {pidfd, POLLIN, 0};
        const int ready = poll(&entry, 1, pollMs);
        if (ready > 0) break;
        if (ready < 0 && errno != EINTR) {
            ended = false;
            break;
        }
        if (stop && stop(context)) {
            ended = false;
            break;
        }
    }
    if (!ended) {
        // The child is not reaped yet, so its id (and its group's) still names it.
        if (!killGroup || kill(-pid, SIGKILL) != 0) SignalPidfd(pidfd, SIGKILL);
    }
    close(pidfd);
    status = Reap(pid);
    return ended && status != -1;
}

}  // namespace childprocess
