// Host and interface facts from the system: IPv4 name look-ups through the thread-safe
// resolver, the hardware addresses of the machine's Ethernet interfaces from sysfs, and a
// bounded check that a route to a host exists. Every function is safe from any thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace netinfo {

// The first IPv4 address of a host name (or dotted address) in dotted decimal; "" when the
// name does not resolve.
std::string ResolveIPv4(const std::string& host);

// The name of an IPv4 address given in dotted decimal (the forms inet_aton accepts); "" when
// the text is no address or the address has no name.
std::string LookUpHostName(const std::string& address);

// The first IPv4 address of this machine's host name; "" when it has none.
std::string LocalIPv4();

// The hardware addresses of the Ethernet interfaces that sit on a device (virtual interfaces
// without a device link are left out), ordered by interface index, each as six lower-case
// two-digit hexadecimal numbers joined by colons. sysClassNet is the sysfs folder of the
// network interfaces.
std::vector<std::string> EthernetMacAddresses(const std::string& sysClassNet = "/sys/class/net");

// True when host resolves within timeoutMs and the system has a route to its first address
// (a UDP socket is connected to it, which sends nothing). The look-up runs on a thread of its
// own, so a slow resolver cannot hold the caller beyond the bound; cancelled (may be empty) is
// polled every 50 ms and ends the wait early with false.
bool HasRoute(const std::string& host, int timeoutMs, const std::function<bool()>& cancelled = {});

}  // namespace netinfo
