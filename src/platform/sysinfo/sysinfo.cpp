/*
 * Asks the C library for the memory size, a user's groups and the kernel release, and turns the
 * answers into plain numbers and flags. The group check looks the user up, collects the group ids
 * and tests each by name until one matches. KernelVersion fetches the release text and leaves its
 * reading to ParseRelease, which works on any string.
 */
#include "sysinfo/sysinfo.h"

#include <grp.h>
#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <vector>

namespace sysinfo {

uint64_t TotalMemoryBytes() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || pageSize <= 0) return 0;
    // Both factors are widened first, so the product is computed in 64 bits even where long has
    // 32.
    return static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
}

namespace {

bool IsAdminGroup(gid_t gid) {
    std::vector<char> buffer(16384);
    group entry{};
    group* found = nullptr;
    if (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->gr_name) return false;
    const std::string name = found->gr_name;
    return name == "sudo" || name == "admin" || name == "wheel";
}

}  // namespace

bool IsAdministrator(const std::string& userName) {
    if (userName.empty()) return false;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* user = nullptr;
    if (getpwnam_r(userName.c_str(), &entry, buffer.data(), buffer.size(), &user) != 0 || !user) return false;
    // Any account with user id 0 counts, whatever its name.
    if (user->pw_uid == 0) return true;

    std::vector<gid_t> groups(64);
    int count = static_cast<int>(groups.size());
    // A negative result means that the 64 slots were too few, so the list is resized once and
    // asked for again.
    if (getgrouplist(user->pw_name, user->pw_gid, groups.data(), &count) < 0) {
        // count now holds the number needed
        if (count <= 0 || count > 65536) return false;
        groups.resize(count);
        if (getgrouplist(user->pw_name, user->pw_gid, groups.data(), &count) < 0) return false;
    }
    for (int i = 0; i < count; ++i)
        if (IsAdminGroup(groups[i])) return true;
    return false;
}

void ParseRelease(const std::string& release, int& major, int& minor, int& micro) {
    int* parts[] = {&major, &minor, &micro};
    for (int* part : parts) *part = 0;
    size_t pos = 0;
    for (int* part : parts) {
        if (pos >= release.size() || !isdigit(static_cast<unsigned char>(release[pos]))) break;
        long value = 0;
        while (pos < release.size() && isdigit(static_cast<unsigned char>(release[pos]))) {
            // Further digits are skipped once the value has nine digits, which keeps it at
            // 999999999 or less, within an int.
            if (value < 100000000) value = value * 10 + (release[pos] - '0');
            ++pos;
        }
        *part = static_cast<int>(value);
        // Anything but a dot ends the reading, and the parts not reached keep their 0: "5.10"
        // gives 5, 10, 0.
        if (pos >= release.size() || release[pos] != '.') break;
        ++pos;
    }
}

bool KernelVersion(int& major, int& minor, int& micro) {
    utsname names{};
    if (uname(&names) != 0) {
        major = minor = micro = 0;
        return false;
    }
    ParseRelease(names.release, major, minor, micro);
    return true;
}

}  // namespace sysinfo
