// The system's proxy settings for one URL. Entries are URIs in the order to try them:
// "direct://", "http://host:port", "https://host:port", "socks5://host:port", ...
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class SystemProxy {
public:
    virtual ~SystemProxy() = default;
    // An empty list when the look-up failed.
    virtual std::vector<std::string> ProxiesFor(const std::string& url) = 0;
};

// libproxy first; when it cannot be set up or gives nothing, the proxy environment variables.
std::unique_ptr<SystemProxy> MakeSystemProxy();

// The standard variables: <scheme>_proxy (http, https, ftp; lower case first, then upper case,
// except HTTP_PROXY, which CGI sets from a request header), then all_proxy/ALL_PROXY; no_proxy
// (comma-separated host names, domain suffixes, "*") turns them off. A value without a scheme
// is an HTTP proxy. "direct://" when nothing applies, an empty list for a URL without a host.
using GetEnvironment = std::function<const char*(const char*)>;
std::vector<std::string> EnvironmentProxiesFor(const std::string& url, const GetEnvironment& getEnvironment);

}  // namespace platform
