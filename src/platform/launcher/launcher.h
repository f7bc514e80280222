// Child processes started directly from an argument vector, never through a shell, so no
// argument is split, expanded or read as shell syntax. The child starts with the default
// signal handling, and its standard streams go to /dev/null unless said otherwise. Safe from
// any thread.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace launcher {

// Runs argv[0] (searched in PATH when it holds no slash) with the arguments and waits for it.
// Returns its exit status, or -1 when it could not be started, was killed by a signal, or was
// still running after timeoutMs or once cancelled() turned true: the child is then killed and
// reaped. cancelled may be empty; it is polled every few milliseconds.
int RunAndWait(const std::vector<std::string>& argv, int timeoutMs, const std::function<bool()>& cancelled = {});

// Starts argv[0] with the arguments and returns at once; a thread of its own reaps the child.
// False when it could not be started.
bool Launch(const std::vector<std::string>& argv);

// The environment a child gets: "NAME=value" entries; null means the process's own.
using Environment = std::vector<std::string>;

// Starts argv[0] and waits for it at most waitMs. Returns its exit status when it ended in time;
// -1 when it could not be started or was killed by a signal; -2 when it still runs: it is then
// left running, never killed, and a thread of its own reaps it when it ends.
int RunBounded(const std::vector<std::string>& argv, int waitMs, const Environment* environment = nullptr);

// Runs argv[0] with its standard output into a pipe (standard input from /dev/null, standard
// error the runtime's own) and collects what it writes until it closes its output or maxBytes
// are collected; then the pipe is closed (a writer that goes on gets SIGPIPE) and the child is
// waited for. False when it could not be started; output then stays empty.
bool RunForOutput(const std::vector<std::string>& argv, size_t maxBytes, std::string& output,
                  const Environment* environment = nullptr);

}  // namespace launcher
