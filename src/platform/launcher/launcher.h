// Child processes started directly from an argument vector, never through a shell, so no
// argument is split, expanded or read as shell syntax. The child's standard streams go to
// /dev/null. Safe from any thread.
#pragma once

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

}  // namespace launcher
