// Child processes started directly from an argument vector with posix_spawn, never through a
// shell, and handled through pidfds, so that a signal never reaches a process id that the system
// has already given to another process. Safe from any thread. Nothing here waits for "any child":
// each child is reaped by the one who started it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace childprocess {

struct SpawnRequest {
    std::vector<std::string> argv;         // argv[0] is the program
    std::vector<std::string> environment;  // "NAME=value" entries, the child's whole environment
    std::string workingFolder;             // empty: the caller's current folder
    // -1: standard output and error are the caller's; otherwise both go to this descriptor.
    int outputFd = -1;
    bool searchPath = false;       // look argv[0] up in PATH (as execvp does)
    bool ownProcessGroup = false;  // the child leads a new process group
};

// Starts the child with standard input from /dev/null, every descriptor above 2 closed, default
// signal dispositions and an empty signal mask. Returns 0 and the child's id, or the error
// number of the failed start (a missing program, a program without execute permission and a
// missing working folder all fail here, before anything runs).
int Spawn(const SpawnRequest& request, pid_t& pid);

// A pidfd for the child (close-on-exec), or -1.
int OpenPidfd(pid_t pid);
// Sends sig through the pidfd; false when the process has already been reaped or it failed.
bool SignalPidfd(int pidfd, int sig);

// Waits for the child's end, waking every pollMs to ask stop(); once stop() is true, the child's
// whole process group (or the child alone when it leads none) is killed. Reaps the child. Returns
// true with the wait status when it ended by itself, false when it was stopped or cannot be
// watched.
bool WaitForExit(pid_t pid, int pollMs, bool (*stop)(void*), void* context, int& status, bool killGroup);

// Reaps the child, retrying on EINTR; the wait status, or -1.
int Reap(pid_t pid);

}  // namespace childprocess
