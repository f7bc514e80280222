// The Network module's settings. Each starts from its default, or from an environment variable
// when one is set at module start (so that a runtime or tool process can be configured from
// outside), and can be changed at run time. Safe from any thread.
//
//   QEL_NETWORK_HOSTS     the host names of the connection check, separated by commas
//                         (default "www.apple.com,www.google.com")
//   QEL_TCP_SERVED_ROOT   the folder the TCP file server serves (default: a folder made for it,
//                         <XDG data home>/qel/FileServer, never "/" or the home folder)
//   QEL_TCP_TIMEOUT_MS    how long a TCP socket operation may wait (default 600000)
//   QEL_BROWSER           the program that opens a URL (default "xdg-open")
//   QEL_PING              the ping program (default "/bin/ping")
#pragma once

#include <string>
#include <vector>

namespace NetworkSettings {

// Sets every setting to its default, then applies the environment variables above.
void LoadFromEnvironment();

std::vector<std::string> ReachabilityHosts();
void SetReachabilityHosts(const std::vector<std::string>& hosts);

// The served root as configured (not yet made or canonicalised).
std::string ServedRoot();
void SetServedRoot(const std::string& folder);
std::string DefaultServedRoot();

int SocketTimeoutMs();
void SetSocketTimeoutMs(int milliseconds);

std::string BrowserProgram();
void SetBrowserProgram(const std::string& program);

std::string PingProgram();
void SetPingProgram(const std::string& program);

}  // namespace NetworkSettings
