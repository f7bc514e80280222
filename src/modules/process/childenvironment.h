// The environment every child process of the runtime starts with (Process and MacShell): a
// copy of the runtime's own, taken at the spawn under the environment's lock.
#pragma once

#include <string>
#include <vector>

#include "core/environment.h"

inline std::vector<std::string> ChildEnvironment() { return QEL::GetEnvironment(); }
