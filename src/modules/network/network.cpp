/*
 * Answers connectivity and address questions and opens URLs, with netinfo doing the look-ups and
 * launcher the child processes. Host lists and program names are read from NetworkSettings at each
 * call, so a changed setting takes effect with the next one. Both connection checks hand their
 * helper a test of CommandCentre's stopping state.
 */
#include "modules/network/network.h"

#include "core/commandcentre.h"
#include "core/environment.h"
#include "modules/network/networksettings.h"
#include "platform/launcher/launcher.h"
#include "platform/netinfo/netinfo.h"

#include <algorithm>
#include <cctype>

namespace {

// How long the connection check waits for the look-up of one host.
const int kLookUpBoundMs = 5000;
// Added to the ping's own wait before the child is ended.
const int kPingMarginMs = 1000;

}  // namespace

Network::~Network() = default;

bool Network::checkConnection() {
    // Hosts are tried in list order until one succeeds, so each failing host can add its own wait.
    // An empty list gives false.
    for (const std::string& host : NetworkSettings::ReachabilityHosts())
        if (netinfo::HasRoute(host, kLookUpBoundMs, [] { return CommandCentre::GetSingleton()->IsStopping(); }))
            return true;
    return false;
}

bool Network::checkConnectionPing(const std::string& host, int timeoutMs) {
    const std::vector<std::string> argv = {NetworkSettings::PingProgram(), "-c", "1", "-W",
                                           std::to_string(timeoutMs / 1000), "--", host};
    // For 2500 ms, ping gets -W 2 and the child 3500 ms; for 500 ms, they get 0 and 2000 ms. The
    // sum is made in long long so that the margin cannot overflow an int.
    const long long bound = std::max<long long>(timeoutMs, 1000) + kPingMarginMs;
    // The environment is copied under its lock (qel.Application.setEnvVar may change it meanwhile).
    const int status = launcher::RunAndWait(argv, QEL::GetEnvironment(), static_cast<int>(std::min<long long>(bound, 0x7fffffff)),
                                            [] { return CommandCentre::GetSingleton()->IsStopping(); });
    return status == 0;
}

std::string Network::getHostByIP(const std::string& address) { return netinfo::LookUpHostName(address); }

std::string Network::getIPbyHost(const std::string& host) { return netinfo::ResolveIPv4(host); }

std::string Network::getMACAddress(int index) {
    const std::vector<std::string> addresses = netinfo::EthernetMacAddresses();
    // The sign is tested first, because a negative index would become a huge size_t.
    if (index < 0 || static_cast<size_t>(index) >= addresses.size()) return std::string();
    return addresses[static_cast<size_t>(index)];
}

bool Network::IsOpenableUrl(const std::string& url) {
    // The scheme (RFC 3986: a letter, then letters, digits, "+", "-" and "."), up to its colon.
    size_t end = 0;
    while (end < url.size() && (std::isalpha(static_cast<unsigned char>(url[end])) ||
                                (end > 0 && (std::isdigit(static_cast<unsigned char>(url[end])) ||
                                             url[end] == '+' || url[end] == '-' || url[end] == '.'))))
        ++end;
    if (end == 0 || end >= url.size() || url[end] != ':') return false;
    std::string scheme = url.substr(0, end);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    return scheme == "http" || scheme == "https" || scheme == "ftp" || scheme == "mailto";
}

void Network::getURL(const std::string& url) {
    if (!IsOpenableUrl(url)) return;
    launcher::RunBounded({NetworkSettings::BrowserProgram(), url}, QEL::GetEnvironment(), kUrlOpenerWaitMs);
}

std::string Network::get_IPAddress() { return netinfo::LocalIPv4(); }
