// Whether the process has a shared object mapped (/proc/self/maps), by the start of its file name:
// "libavcodec.so" matches /usr/lib/x86_64-linux-gnu/libavcodec.so.59.37.100.
#pragma once

#include <fstream>
#include <string>

namespace testsupport {

inline bool LibraryMapped(const std::string& name) {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        const size_t slash = line.rfind('/');
        if (slash != std::string::npos && line.compare(slash + 1, name.size(), name) == 0) return true;
    }
    return false;
}

}  // namespace testsupport
