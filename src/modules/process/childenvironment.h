// The environment every child process of the runtime starts with (Process and MacShell): a
// copy of the runtime's own, taken at the spawn. Every spawn reads it through this one function,
// so the reading can be put under the lock of whoever changes the environment.
#pragma once

#include <string>
#include <vector>

#include <unistd.h>  // environ (GNU)

inline std::vector<std::string> ChildEnvironment() {
    std::vector<std::string> entries;
    for (char** entry = environ; entry && *entry; ++entry) entries.emplace_back(*entry);
    return entries;
}
