// Child processes started directly from an argument vector with posix_spawn, never through a
// shell, and handled through pidfds, so that a signal never reaches a process id that the system
// has already given to another process. Safe from any thread. Nothing here waits for "any child":
// each child is reaped by the one who started it, or by the reaper it is handed to.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace childprocess {

struct SpawnRequest {
    std::vector<std::string> argv;         // argv[0] is the program
    std::vector<std::string> environment;  // "NAME=value" entries, the child's whole environment
    std::string workingFolder;             // empty: the caller's current folder
    // -1: the caller's own standard output (error); otherwise it goes to this descriptor.
    int outputFd = -1;
    int errorFd = -1;
    // Look argv[0] up in the PATH of environment when it holds no slash (as execvp does, with
    // "/bin:/usr/bin" when PATH is not set). The caller's own environment is never read.
    bool searchPath = false;
    bool ownProcessGroup = false;  // the child leads a new process group
};

// Starts the child with standard input from /dev/null, every descriptor above 2 closed, default
// signal dispositions and an empty signal mask. Returns 0 and the child's id, or the error
// number of the failed start (a missing program, a program without execute permission and a
// missing working folder all fail here, before anything runs).
int Spawn(const SpawnRequest& request, pid_t& pid);

// The program a PATH search finds for name in the environment's PATH; empty when none is an
// executable file. A name holding a slash is returned as it is.
std::string FindProgram(const std::string& name, const std::vector<std::string>& environment);

// A pidfd for the child (close-on-exec), or -1.
int OpenPidfd(pid_t pid);
// Sends sig through the pidfd; false when the process has already been reaped or it failed.
bool SignalPidfd(int pidfd, int sig);

// True once the process behind the pidfd has ended (it is not reaped), false when it still runs
// after timeoutMs.
bool EndsWithin(int pidfd, int timeoutMs);

// Waits for the child's end, waking every pollMs to ask stop(); once stop() is true, the child's
// whole process group (or the child alone when it leads none) is killed. Reaps the child. Returns
// true with the wait status when it ended by itself, false when it was stopped or cannot be
// watched.
bool WaitForExit(pid_t pid, int pollMs, bool (*stop)(void*), void* context, int& status, bool killGroup);

// Reaps the child, retrying on EINTR; the wait status, or -1.
int Reap(pid_t pid);

// Hands over a child of the caller's that nobody waits for any longer (the pidfd, when not -1,
// passes with it): one reaper thread of the process reaps it once it ends, so that it does not
// stay a zombie. The child is not signalled.
void ReapWhenEnded(pid_t pid, int pidfd = -1);

}  // namespace childprocess
