/*
 * Answers two separate questions about the machine by reading text files and asking the kernel,
 * and keeps nothing between calls. For volumes, each line of the mount table is split, decoded,
 * filtered by source or type, asked for its block counts and checked against the devices seen so
 * far; what remains becomes an entry named by its label link or its folder. The clock comes from
 * the first cpufreq file that gives a positive number, with the cpuinfo text as the last resort.
 */
#include "sysinfo/hardware.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace sysinfo {
namespace {

// Fills result after both calls have succeeded, so a failure leaves it as the caller passed it.
bool StatMount(const std::string& mountPoint, VolumeStat& result) {
    struct stat info {};
    struct statvfs space {};
    if (::stat(mountPoint.c_str(), &info) != 0 || ::statvfs(mountPoint.c_str(), &space) != 0) return false;
    result.device = info.st_dev;
    // Block counts are in units of f_frsize; a file system that reports 0 there falls back to
    // f_bsize, as the sizes would otherwise multiply out to 0.
    result.fragmentSize = space.f_frsize ? space.f_frsize : space.f_bsize;
    result.blocks = space.f_blocks;
    // f_bavail leaves out the blocks reserved for root, so it can be smaller than the file
    // system's total of free blocks.
    result.availableBlocks = space.f_bavail;
    return true;
}

bool IsNetworkType(const std::string& type) {
    static const char* const kTypes[] = {"nfs", "nfs4", "cifs", "smb3", "fuse.sshfs"};
    return std::any_of(std::begin(kTypes), std::end(kTypes), [&](const char* known) { return type == known; });
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Follows links to the real path. When that fails, the text comes back unchanged, so LabelOf then
// compares plain names.
std::string Resolved(const std::string& path) {
    char buffer[PATH_MAX];
    return ::realpath(path.c_str(), buffer) ? std::string(buffer) : path;
}

// The label whose link in the folder resolves to the source device; "" when none.
std::string LabelOf(const std::string& labelFolder, const std::string& source) {
    if (source.compare(0, 5, "/dev/") != 0) return "";
    DIR* folder = ::opendir(labelFolder.c_str());
    if (!folder) return "";
    // The source can itself be a link, so both sides are resolved before they are compared.
    const std::string device = Resolved(source);
    std::string label;
    while (dirent* entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (Resolved(labelFolder + "/" + name) == device) {
            // The comparison needs the name as it stands on disk; decoding is for the result
            // alone, so a link "My\x20Disk" gives "My Disk".
            label = DecodeEscapes(name);
            break;
        }
    }
    ::closedir(folder);
    return label;
}

// Final slashes go first, or the part after the last slash would be empty: "/media/usb/" gives
// "usb".
std::string LastComponent(const std::string& mountPoint) {
    std::string path = mountPoint;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (path == "/") return "/";
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

int64_t ReadKiloHertz(const std::string& file) {
    std::ifstream in(file);
    long long value = 0;
    if (!(in >> value) || value <= 0) return -1;
    return value;
}

}  // namespace

std::string DecodeEscapes(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // An escape needs three characters after the backslash; the length test comes before those
        // characters are read.
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' && HexDigit(text[i + 2]) >= 0 &&
            HexDigit(text[i + 3]) >= 0) {
            out += static_cast<char>(HexDigit(text[i + 2]) * 16 + HexDigit(text[i + 3]));
            i += 3;
        } else if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '3' &&
                   text[i + 2] >= '0' && text[i + 2] <= '7' && text[i + 3] >= '0' && text[i + 3] <= '7') {
            // A first digit of at most 3 keeps the value within one byte (\377 is 255). The mount
            // table's \040 gives 0 * 64 + 4 * 8 + 0 = 32, a space.
            out += static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0'));
            i += 3;
        } else {
            // A backslash that starts no complete escape is copied as it is, and the characters
            // after it are scanned in their turn.
            out += text[i];
        }
    }
    return out;
}

std::vector<Volume> MountedVolumes(const VolumeSources& sources) {
    std::vector<Volume> volumes;
    std::ifstream table(sources.mountTable);
    if (!table) return volumes;
    std::vector<uint64_t> devices;
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string source, mountPoint, type;
        if (!(fields >> source >> mountPoint >> type)) continue;
        // Decoding has to follow the split: a space inside a path is written as an escape, and
        // decoding it earlier would cut the path in two.
        source = DecodeEscapes(source);
        mountPoint = DecodeEscapes(mountPoint);
        const bool counts = mountPoint == "/" || source.compare(0, 5, "/dev/") == 0 || IsNetworkType(type);
        if (!counts) continue;
        VolumeStat stat;
        const bool answered = sources.statMount ? sources.statMount(mountPoint, stat) : StatMount(mountPoint, stat);
        if (!answered) continue;
        // The first mount of a device in table order gives the entry; a bind mount of the same
        // file system further down is dropped. A mount that did not answer has not been recorded,
        // so it does not block a later one.
        if (std::find(devices.begin(), devices.end(), stat.device) != devices.end()) continue;
        devices.push_back(stat.device);
        Volume volume;
        volume.mountPoint = mountPoint;
        volume.name = LabelOf(sources.labelFolder, source);
        if (volume.name.empty()) volume.name = LastComponent(mountPoint);
        volume.freeBytes = stat.availableBlocks * stat.fragmentSize;
        volume.totalBytes = stat.blocks * stat.fragmentSize;
        volumes.push_back(volume);
    }
    return volumes;
}

int64_t CpuClockMHz(const std::string& sysRoot, const std::string& procRoot) {
    const std::string cpufreq = sysRoot + "/devices/system/cpu/cpu0/cpufreq/";
    for (const char* name : {"base_frequency", "cpuinfo_max_freq"}) {
        const int64_t kiloHertz = ReadKiloHertz(cpufreq + name);
        if (kiloHertz > 0) return kiloHertz / 1000;
    }
    std::ifstream cpuinfo(procRoot + "/cpuinfo");
    std::string line;
    while (std::getline(cpuinfo, line)) {
        if (line.compare(0, 7, "cpu MHz") != 0) continue;
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        const char* start = line.c_str() + colon + 1;
        char* end = nullptr;
        const double megaHertz = std::strtod(start, &end);
        // The negated comparison also refuses NaN, and the upper bound keeps the conversion to an
        // integer within range. An unusable number ends the search instead of moving on to the
        // next processor's line.
        if (end == start || !(megaHertz > 0) || megaHertz > 1e12) return -1;
        return static_cast<int64_t>(megaHertz);
    }
    return -1;
}

}  // namespace sysinfo
