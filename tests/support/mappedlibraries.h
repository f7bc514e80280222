// The shared objects a process has mapped (/proc/<pid>/maps), by the start of their file name:
// "libavcodec.so" matches /usr/lib/x86_64-linux-gnu/libavcodec.so.59.37.100.
#pragma once

#include <sys/types.h>

#include <fstream>
#include <string>

namespace testsupport {

// The path of the first such object the process maps, or "" (pid 0: this process).
inline std::string MappedLibrary(const std::string& name, pid_t pid = 0) {
    std::ifstream maps(pid ? "/proc/" + std::to_string(pid) + "/maps" : std::string("/proc/self/maps"));
    for (std::string line; std::getline(maps, line);) {
        const size_t slash = line.rfind('/');
        if (slash != std::string::npos && line.compare(slash + 1, name.size(), name) == 0)
            return line.substr(line.find('/'));
    }
    return "";
}

inline bool LibraryMapped(const std::string& name, pid_t pid = 0) { return !MappedLibrary(name, pid).empty(); }

}  // namespace testsupport
