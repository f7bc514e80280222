#include "platform/launcher/launcher.h"

#include "platform/childprocess/childprocess.h"
#include "platform/hugepages/hugepages.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace launcher {

namespace {

// How often RunAndWait looks at its deadline and its cancel test.
constexpr int kPollMs = 10;

// outputFd < 0: the child's standard output and error go to /dev/null; otherwise its output goes
// to outputFd and its error stays the runtime's.
pid_t Spawn(const std::vector<std::string>& argv, const Environment& environment, int outputFd = -1) {
    if (argv.empty() || argv[0].empty()) return -1;
    childprocess::SpawnRequest request;
    request.argv = argv;
    request.environment = environment;
    request.searchPath = true;
    int nullFd = -1;
    if (outputFd >= 0) {
        request.outputFd = outputFd;
    } else {
        nullFd = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (nullFd < 0) return -1;
        request.outputFd = request.errorFd = nullFd;
    }
    pid_t pid = -1;
    const int rc = childprocess::Spawn(request, pid);
    if (nullFd >= 0) close(nullFd);
    return rc == 0 ? pid : -1;
}

// Exit status of a reaped child, -1 for a signal or a failed wait.
int ExitStatus(int status) { return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

struct Bound {
    std::chrono::steady_clock::time_point deadline;
    const std::function<bool()>* cancelled;
};

bool Expired(void* context) {
    const Bound& bound = *static_cast<const Bound*>(context);
    return std::chrono::steady_clock::now() >= bound.deadline || (*bound.cancelled && (*bound.cancelled)());
}

}  // namespace

int RunAndWait(const std::vector<std::string>& argv, const Environment& environment, int timeoutMs,
               const std::function<bool()>& cancelled) {
    const pid_t pid = Spawn(argv, environment);
    if (pid < 0) return -1;
    Bound bound{std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0)), &cancelled};
    int status = 0;
    if (!childprocess::WaitForExit(pid, kPollMs, &Expired, &bound, status, false)) return -1;
    return ExitStatus(status);
}

int RunBounded(const std::vector<std::string>& argv, const Environment& environment, int waitMs) {
    const pid_t pid = Spawn(argv, environment);
    if (pid < 0) return -1;
    const int pidfd = childprocess::OpenPidfd(pid);
    if (pidfd >= 0 && !childprocess::EndsWithin(pidfd, waitMs)) {
        childprocess::ReapWhenEnded(pid, pidfd);
        return -2;
    }
    if (pidfd >= 0) close(pidfd);
    // Ended in time (or not watchable, when this waits for its end).
    return ExitStatus(childprocess::Reap(pid));
}

bool RunForOutput(const std::vector<std::string>& argv, const Environment& environment, size_t maxBytes,
                  std::string& output) {
    output.clear();
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    const pid_t pid = Spawn(argv, environment, fds[1]);
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return false;
    }
    // A larger pipe means fewer switches between writer and reader for a long output.
    fcntl(fds[0], F_SETPIPE_SZ, 1 << 20);
    // The child writes straight into the output, reserved once (pages it never reaches are never
    // touched): no piece is copied and the text is never moved while it grows. Reads of a piece
    // that stays in the cache after the output's own bytes are set.
    constexpr size_t kChunk = 256 << 10;
    constexpr size_t kMaxReserve = size_t(64) << 20;
    output.reserve(std::min(maxBytes, kMaxReserve));
    hugepages::Prefer(&output[0], output.capacity());
    size_t kept = 0;
    while (kept < maxBytes) {
        const size_t want = std::min(kChunk, maxBytes - kept);
        if (output.size() < kept + want) output.resize(kept + want);
        const ssize_t got = read(fds[0], &output[kept], want);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        kept += static_cast<size_t>(got);
    }
    output.resize(kept);
    close(fds[0]);
    childprocess::Reap(pid);
    return true;
}

}  // namespace launcher
