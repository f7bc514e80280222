/*
 * Starts a child, watches it through a pidfd and collects its wait status. Spawn settles the
 * program's path, describes the child's descriptors and signals, and returns its id. The caller
 * then either blocks in WaitForExit or gives the child away with ReapWhenEnded. A child's id stays
 * its own until it is reaped, so signals by id or group are sent before Reap.
 */
#include "platform/childprocess/childprocess.h"

#include "platform/childprocess/processwatcher.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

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

// The pointers borrow the strings' memory, so texts has to outlive them unchanged. The null at the
// end is what exec expects of argv and envp.
std::vector<char*> Pointers(const std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (const std::string& text : texts) pointers.push_back(const_cast<char*>(text.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

// The check for a regular file matters because folders usually carry execute permission too.
bool ExecutableFile(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::string FindProgram(const std::string& name, const std::vector<std::string>& environment) {
    if (name.find('/') != std::string::npos) return name;
    if (name.empty()) return std::string();
    std::string path = "/bin:/usr/bin";
    // The loop does not stop at a match, so the last PATH entry counts if there are several.
    for (const std::string& entry : environment)
        if (entry.compare(0, 5, "PATH=") == 0) path = entry.substr(5);
    size_t start = 0;
    for (;;) {
        const size_t end = path.find(':', start);
        // PATH=/opt/bin::/usr/bin with the name tool tries /opt/bin/tool, ./tool and /usr/bin/tool
        // in turn.
        std::string folder = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (folder.empty()) folder = ".";  // an empty entry is the current folder
        const std::string candidate = folder + "/" + name;
        if (ExecutableFile(candidate)) return candidate;
        if (end == std::string::npos) return std::string();
        start = end + 1;
    }
}

int Spawn(const SpawnRequest& request, pid_t& pid) {
    pid = -1;
    if (request.argv.empty()) return EINVAL;
    const std::string program =
        request.searchPath ? FindProgram(request.argv[0], request.environment) : request.argv[0];
    if (program.empty()) return ENOENT;
    SpawnSetup setup;
    int rc = posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
    // File actions run in the child in the order they are added: the caller's descriptors are
    // copied to 1 and 2 first, because the next step closes everything from 3 up, the originals
    // included.
    if (rc == 0 && request.outputFd >= 0) rc = posix_spawn_file_actions_adddup2(&setup.actions, request.outputFd, 1);
    if (rc == 0 && request.errorFd >= 0) rc = posix_spawn_file_actions_adddup2(&setup.actions, request.errorFd, 2);
    if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
    if (rc == 0 && !request.workingFolder.empty())
        rc = posix_spawn_file_actions_addchdir_np(&setup.actions, request.workingFolder.c_str());
    if (rc != 0) return rc;

    sigset_t all;
    sigfillset(&all);
    // Ignored signals and the signal mask survive an exec, so without these two settings the child
    // would inherit the calling thread's.
    posix_spawnattr_setsigdefault(&setup.attributes, &all);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&setup.attributes, &none);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (request.ownProcessGroup) {
        flags |= POSIX_SPAWN_SETPGROUP;
        // Group 0 means a group named after the child's own id, which lets WaitForExit signal the
        // group as -pid.
        posix_spawnattr_setpgroup(&setup.attributes, 0);
    }
    posix_spawnattr_setflags(&setup.attributes, flags);

    std::vector<char*> argv = Pointers(request.argv);
    std::vector<char*> envp = Pointers(request.environment);
    pid_t child = -1;
    // posix_spawnp would read PATH from the runtime's environment, which another thread may be
    // changing: the search above reads the child's copy.
    rc = posix_spawn(&child, program.c_str(), &setup.actions, &setup.attributes, argv.data(), envp.data());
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

bool EndsWithin(int pidfd, int timeoutMs) {
    // The deadline is fixed once, so retries after a signal do not lengthen the wait. A timeout of
    // 0 or less still polls once and so works as a plain check.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd entry = {pidfd, POLLIN, 0};
        const int ready = poll(&entry, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
        if (ready > 0) return true;
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0 || left.count() <= 0) return false;
    }
}

int Reap(pid_t pid) {
    int status = 0;
    for (;;) {
        if (waitpid(pid, &status, 0) == pid) return status;
        // Any other error, such as the child having been reaped already, gives -1.
        if (errno != EINTR) return -1;
    }
}

bool WaitForExit(pid_t pid, int pollMs, bool (*stop)(void*), void* context, int& status, bool killGroup) {
    const int pidfd = OpenPidfd(pid);
    // A child that cannot be watched is not left running: it is killed and reaped, and status
    // stays unset.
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
        // Asked only when a poll timed out or was interrupted, so a child that ends first counts
        // as ended by itself.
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
    // Blocks until the child is gone, which after the kill above or a readable pidfd should be
    // soon.
    status = Reap(pid);
    return ended && status != -1;
}

void ReapWhenEnded(pid_t pid, int pidfd) {
    if (pid <= 0) return;
    // One watcher for the life of the process, never destroyed: it may still watch at exit.
    static ProcessWatcher* reaper = new ProcessWatcher([](pid_t, unsigned, int) {});
    if (pidfd < 0) pidfd = OpenPidfd(pid);
    if (pidfd >= 0 && reaper->Watch(pid, pidfd, 0)) return;
    // Without pidfds a thread of its own waits for this child alone.
    if (pidfd >= 0) close(pidfd);
    // The thread is detached and holds only a copy of the id, so nothing has to outlive this call.
    std::thread([pid] { Reap(pid); }).detach();
}

}  // namespace childprocess
