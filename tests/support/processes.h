// The machine's live processes as /proc gives them, for tests that look for the processes a
// program started (its web processes: the sandboxed ones run under bwrap, a level further down).
#pragma once

#include <dirent.h>
#include <sys/types.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace testsupport {

struct ProcessEntry {
    pid_t pid;
    pid_t parent;
    std::string name;  // as the kernel keeps it, cut to 15 letters
};

// Every process that has not ended (zombies left out).
inline std::vector<ProcessEntry> LiveProcesses() {
    std::vector<ProcessEntry> live;
    DIR* proc = opendir("/proc");
    if (!proc) return live;
    while (dirent* entry = readdir(proc)) {
        const pid_t pid = static_cast<pid_t>(atoi(entry->d_name));
        if (pid <= 0) continue;
        // Copied through rdbuf: a process that ends meanwhile fails the read (ESRCH), which a
        // stream iterator turns into an exception and the copy into an empty text.
        std::ifstream in(std::string("/proc/") + entry->d_name + "/stat");
        std::stringstream text;
        text << in.rdbuf();
        const std::string stat = text.str();
        const size_t open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || stat.size() < close + 4) continue;
        if (stat[close + 2] == 'Z') continue;
        live.push_back({pid, static_cast<pid_t>(atoi(stat.c_str() + close + 4)), stat.substr(open + 1, close - open - 1)});
    }
    closedir(proc);
    return live;
}

// The web processes (named WebKitWebProcess) among the descendants of ancestor.
inline std::vector<pid_t> WebProcessesBelow(pid_t ancestor) {
    const std::vector<ProcessEntry> live = LiveProcesses();
    std::map<pid_t, pid_t> parents;
    for (const ProcessEntry& process : live) parents[process.pid] = process.parent;
    std::vector<pid_t> found;
    for (const ProcessEntry& process : live) {
        if (process.name != "WebKitWebProces") continue;
        for (pid_t up = process.parent; up > 1; up = parents.count(up) ? parents[up] : 0) {
            if (up != ancestor) continue;
            found.push_back(process.pid);
            break;
        }
    }
    return found;
}

}  // namespace testsupport
