// Child processes started without a shell, on top of childprocess: every descriptor above 2 is
// closed in the child, which starts with the default signal handling, the environment it is given
// and its standard streams on /dev/null unless said otherwise. Safe from any thread.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace launcher {

// The environment a child gets: "NAME=value" entries, its whole environment (the PATH that
// argv[0] is looked up in among them).
using Environment = std::vector<std::string>;

// Runs argv[0] (searched in PATH when it holds no slash) with the arguments and waits for it.
// Returns its exit status, or -1 when it could not be started, was killed by a signal, or was
// still running after timeoutMs or once cancelled() turned true: the child is then killed and
// reaped. cancelled may be empty; it is polled every few milliseconds.
int RunAndWait(const std::vector<std::string>& argv, const Environment& environment, int timeoutMs,
               const std::function<bool()>& cancelled = {});

// Starts argv[0] and waits for it at most waitMs. Returns its exit status when it ended in time;
// -1 when it could not be started or was killed by a signal; -2 when it still runs: it is then
// left running, never killed, and the process's one reaper thread reaps it when it ends.
int RunBounded(const std::vector<std::string>& argv, const Environment& environment, int waitMs);

// Runs argv[0] with its standard output into a pipe (standard input from /dev/null, standard
// error the runtime's own) and collects what it writes until it closes its output or maxBytes
// are collected; then the pipe is closed (a writer that goes on gets SIGPIPE) and the child is
// waited for. False when it could not be started; output then stays empty.
bool RunForOutput(const std::vector<std::string>& argv, const Environment& environment, size_t maxBytes,
                  std::string& output);

}  // namespace launcher
