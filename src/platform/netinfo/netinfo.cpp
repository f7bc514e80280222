/*
 * Answers questions about the machine's network with getaddrinfo, getnameinfo, sysfs and a UDP
 * socket. Failures come back as an empty string, an empty list or false, without a reason.
 * ResolveIPv4, LocalIPv4 and HasRoute share one look-up helper: the first two block the caller for
 * as long as the resolver takes, whereas HasRoute runs it on a detached thread and waits with a
 * deadline. Nothing is kept between calls apart from a constant regular expression, so they need
 * no order.
 */
#include "platform/netinfo/netinfo.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <regex>
#include <thread>

namespace netinfo {

namespace {

// The first IPv4 address of a name, false when it has none.
bool FirstIPv4(const std::string& host, in_addr& address) {
    if (host.empty()) return false;
    addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &result) != 0 || !result) return false;
    // The hints admit AF_INET results alone, which makes the cast valid. The address is copied out
    // before freeaddrinfo releases the list.
    address = reinterpret_cast<sockaddr_in*>(result->ai_addr)->sin_addr;
    freeaddrinfo(result);
    return true;
}

std::string Dotted(const in_addr& address) {
    char text[INET_ADDRSTRLEN] = {0};
    return inet_ntop(AF_INET, &address, text, sizeof text) ? text : "";
}

// A file that is missing or unreadable yields an empty string, the same as an empty first line, so
// callers need no separate error check.
std::string ReadFirstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

}  // namespace

std::string ResolveIPv4(const std::string& host) {
    in_addr address{};
    return FirstIPv4(host, address) ? Dotted(address) : std::string();
}

std::string LookUpHostName(const std::string& addressText) {
    sockaddr_in address;
    memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    if (addressText.empty() || inet_aton(addressText.c_str(), &address.sin_addr) == 0) return std::string();
    char name[NI_MAXHOST] = {0};
    // NI_NAMEREQD turns a missing name into an error; without it the numeric address would come
    // back as if it were a name.
    if (getnameinfo(reinterpret_cast<sockaddr*>(&address), sizeof address, name, sizeof name, nullptr, 0,
                    NI_NAMEREQD) != 0)
        return std::string();
    return name;
}

std::string LocalIPv4() {
    char name[256] = {0};
    if (gethostname(name, sizeof name - 1) != 0) return std::string();
    return ResolveIPv4(name);
}

std::vector<std::string> EthernetMacAddresses(const std::string& sysClassNet) {
    static const std::regex kMac("^[0-9a-fA-F]{2}(:[0-9a-fA-F]{2}){5}$");
    std::vector<std::pair<long, std::string>> found;
    DIR* folder = opendir(sysClassNet.c_str());
    if (!folder) return {};
    while (dirent* entry = readdir(folder)) {
        const std::string name = entry->d_name;
        if (name.empty() || name[0] == '.') continue;
        const std::string base = sysClassNet + "/" + name;
        if (ReadFirstLine(base + "/type") != "1") continue;  // ARPHRD_ETHER
        if (access((base + "/device").c_str(), F_OK) != 0) continue;
        std::string mac = ReadFirstLine(base + "/address");
        if (!std::regex_match(mac, kMac)) continue;
        std::transform(mac.begin(), mac.end(), mac.begin(), [](unsigned char c) { return std::tolower(c); });
        const std::string index = ReadFirstLine(base + "/ifindex");
        // An interface without a readable index counts as 0 and sorts first; equal indexes keep
        // the folder order because the sort is stable.
        found.emplace_back(index.empty() ? 0 : std::strtol(index.c_str(), nullptr, 10), mac);
    }
    closedir(folder);
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> addresses;
    for (auto& entry : found) addresses.push_back(entry.second);
    return addresses;
}

bool HasRoute(const std::string& host, int timeoutMs, const std::function<bool()>& cancelled) {
    if (host.empty()) return false;
    // Shared with the look-up thread, which may outlive the call when the resolver is slow.
    struct LookUp {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        bool ok = false;
        in_addr address{};
    };
    auto lookUp = std::make_shared<LookUp>();
    std::thread([lookUp, host] {
        in_addr address{};
        const bool ok = FirstIPv4(host, address);
        // The name is resolved before the lock is taken, so a slow resolver does not hold up the
        // waiting caller on the mutex.
        std::lock_guard<std::mutex> lock(lookUp->mutex);
        lookUp->ok = ok;
        lookUp->address = address;
        lookUp->finished = true;
        lookUp->done.notify_all();
    }).detach();

    in_addr address{};
    {
        std::unique_lock<std::mutex> lock(lookUp->mutex);
        // A negative timeout counts as 0, which gives up at once unless the look-up has already
        // finished.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
        while (!lookUp->finished) {
            // cancelled runs with the mutex held, so the look-up thread cannot store its result
            // until it returns.
            if (cancelled && cancelled()) return false;
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline) return false;
            // With 120 ms left the waits are about 50, 50 and 20 ms; finished is tested again
            // after each, so a spurious wake-up does no harm.
            lookUp->done.wait_for(lock, std::min<std::chrono::steady_clock::duration>(deadline - now, std::chrono::milliseconds(50)));
        }
        if (!lookUp->ok) return false;
        address = lookUp->address;
    }

    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in target;
    memset(&target, 0, sizeof target);
    target.sin_family = AF_INET;
    target.sin_port = htons(80);
    target.sin_addr = address;
    const bool routed = connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0;
    close(fd);
    return routed;
}

}  // namespace netinfo
