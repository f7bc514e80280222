/*
 * Keeps one process-wide set of values behind a mutex and hands out copies of them. Current fills
 * the set with defaults on first use, so getters and setters work even before LoadFromEnvironment
 * has run. LoadFromEnvironment replaces the whole set, including what a setter changed earlier, so
 * it has to run before the setters.
 */
#include "modules/network/networksettings.h"

#include "core/environment.h"

#include <cstdlib>
#include <mutex>
#include <sstream>

namespace NetworkSettings {

namespace {

struct Values {
    std::vector<std::string> hosts;
    std::string servedRoot;
    int timeoutMs = 600000;
    std::string browser;
    std::string ping;
};

std::mutex g_mutex;
Values g_values;
bool g_loaded = false;

Values Defaults() {
    Values values;
    values.hosts = {"www.apple.com", "www.google.com"};
    values.servedRoot = DefaultServedRoot();
    values.timeoutMs = 600000;
    values.browser = "xdg-open";
    values.ping = "/bin/ping";
    return values;
}

std::vector<std::string> SplitHosts(const std::string& text) {
    std::vector<std::string> hosts;
    std::stringstream in(text);
    std::string host;
    // Blanks around a name are trimmed and empty items dropped: "a.com , ,b.com" gives "a.com" and
    // "b.com".
    while (std::getline(in, host, ',')) {
        const size_t first = host.find_first_not_of(" \t");
        const size_t last = host.find_last_not_of(" \t");
        if (first != std::string::npos) hosts.push_back(host.substr(first, last - first + 1));
    }
    return hosts;
}

// Call with the lock held.
Values& Current() {
    // The returned reference points into the shared set, so it must not be used once the lock is
    // released; the getters copy their field while still holding it.
    if (!g_loaded) {
        g_values = Defaults();
        g_loaded = true;
    }
    return g_values;
}

}  // namespace

std::string DefaultServedRoot() {
    const std::string dataHome = QEL::GetEnvOr("XDG_DATA_HOME");
    std::string base;
    // A relative XDG_DATA_HOME is ignored in favour of HOME: "/home/u" gives
    // "/home/u/.local/share/qel/FileServer".
    if (!dataHome.empty() && dataHome[0] == '/') {
        base = dataHome;
    } else {
        const std::string home = QEL::GetEnvOr("HOME");
        base = (home.empty() ? std::string("/tmp") : home) + "/.local/share";
    }
    return base + "/qel/FileServer";
}

void LoadFromEnvironment() {
    Values values = Defaults();
    std::string text;
    // Unlike the other settings, this one accepts an empty value: the list is then empty and
    // checkConnection returns false.
    if (QEL::GetEnv("QEL_NETWORK_HOSTS", text)) values.hosts = SplitHosts(text.c_str());
    if (QEL::GetEnv("QEL_TCP_SERVED_ROOT", text) && !text.empty()) values.servedRoot = text;
    // Text that does not start with a positive number leaves the default; "250ms" counts as 250.
    if (QEL::GetEnv("QEL_TCP_TIMEOUT_MS", text) && std::atoi(text.c_str()) > 0) values.timeoutMs = std::atoi(text.c_str());
    if (QEL::GetEnv("QEL_BROWSER", text) && !text.empty()) values.browser = text;
    if (QEL::GetEnv("QEL_PING", text) && !text.empty()) values.ping = text;
    // The values are gathered first, so the lock is held only for the copy.
    std::lock_guard<std::mutex> lock(g_mutex);
    g_values = values;
    g_loaded = true;
}

std::vector<std::string> ReachabilityHosts() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return Current().hosts;
}
void SetReachabilityHosts(const std::vector<std::string>& hosts) {
    std::lock_guard<std::mutex> lock(g_mutex);
    Current().hosts = hosts;
}

std::string ServedRoot() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return Current().servedRoot;
}
void SetServedRoot(const std::string& folder) {
    std::lock_guard<std::mutex> lock(g_mutex);
    Current().servedRoot = folder;
}

int SocketTimeoutMs() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return Current().timeoutMs;
}
void SetSocketTimeoutMs(int milliseconds) {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Zero and negative values become 1, so the stored time-out is always positive.
    Current().timeoutMs = milliseconds > 0 ? milliseconds : 1;
}

std::string BrowserProgram() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return Current().browser;
}
void SetBrowserProgram(const std::string& program) {
    std::lock_guard<std::mutex> lock(g_mutex);
    Current().browser = program;
}

std::string PingProgram() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return Current().ping;
}
void SetPingProgram(const std::string& program) {
    std::lock_guard<std::mutex> lock(g_mutex);
    Current().ping = program;
}

}  // namespace NetworkSettings
