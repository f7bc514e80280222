// The hardware the runtime runs on: the processor clock and the mounted volumes as the mount
// table lists them (one entry per file system that holds the user's data: the root, block
// devices, network file systems, in table order).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sysinfo {

struct Volume {
    std::string name;        // the file-system label, else the mount point's last component ("/")
    std::string mountPoint;
    uint64_t freeBytes = 0;  // what the user can still write
    uint64_t totalBytes = 0;
};

// What one mount point's file system answers: its device and its block counts.
struct VolumeStat {
    uint64_t device = 0;
    uint64_t fragmentSize = 0;
    uint64_t blocks = 0;
    uint64_t availableBlocks = 0;
};

struct VolumeSources {
    std::string mountTable = "/proc/self/mounts";
    std::string labelFolder = "/dev/disk/by-label";
    // stat and statvfs of a mount point; false when either fails. Empty: the system's own.
    std::function<bool(const std::string& mountPoint, VolumeStat& stat)> statMount;
};

// The volumes: the mount on "/" whatever its source, every mount of a source below "/dev/" and
// every nfs, nfs4, cifs, smb3 or fuse.sshfs mount. A later mount of a file system already
// listed (the same device) and a mount whose file system does not answer are skipped.
std::vector<Volume> MountedVolumes(const VolumeSources& sources = {});

// Decodes the escapes of a name: "\ooo" (octal, the mount table's) and "\xNN" (hexadecimal,
// the label links').
std::string DecodeEscapes(const std::string& text);

// The nominal processor clock in MHz: cpu0's cpufreq base_frequency, else cpuinfo_max_freq (both
// in kHz, below sysRoot), else the first "cpu MHz" line of procRoot/cpuinfo, truncated; -1 when
// none answers.
int64_t CpuClockMHz(const std::string& sysRoot = "/sys", const std::string& procRoot = "/proc");

}  // namespace sysinfo
