// The system proxy for the plug-in's URL requests, set on a curl handle per URL.
#pragma once

#include <wx/string.h>

#include <memory>
#include <string>

namespace platform {
class SystemProxy;
}

// From now on SetProxyToCurl makes no look-up and tells curl to connect directly. Never undone.
void DisableProxy();
bool IsProxyDisabled();

// Looks the system's proxy up for url and sets it on the handle, with redirects followed. When
// the proxy is disabled or the system says direct, the handle is told to use no proxy (curl
// would otherwise take one from the environment by itself). A failed look-up leaves the handle
// as it was.
void SetProxyToCurl(void* curlHandle, const wxString& url);

// The curl proxy text for one entry of the system's list: "http://host:port",
// "https://host:port", "socks5h://host:port" (names resolved by the proxy), "socks4a://host:port";
// "" for "direct://". False for an entry without host or port, or of a kind curl cannot use.
bool CurlProxyFromEntry(const std::string& entry, std::string& curlProxy);

// Replaces the system look-up (tests); null restores libproxy.
void SetSystemProxy(std::unique_ptr<platform::SystemProxy> systemProxy);

namespace curlproxy_testing {
// Clears the disable switch, which the runtime never does.
void EnableProxyAgain();
}  // namespace curlproxy_testing
