// The "qel.Network" family: connectivity checks, name look-ups, the machine's address and
// Ethernet hardware address, and opening a URL in the browser. A Network object has no state;
// every operation runs on the calling thread and is bounded in time.
#pragma once

#include <string>

class Network {
public:
    virtual ~Network();

    // True as soon as one of the configured hosts resolves and has a route.
    static bool checkConnection();
    // ping -c 1 -W <timeout/1000> -- <host>, without a shell; true for exit status 0. The child
    // is ended after max(timeout, 1000 ms) and a margin (a wait of 0 means "for ever" to ping).
    static bool checkConnectionPing(const std::string& host, int timeoutMs);
    static std::string getHostByIP(const std::string& address);
    static std::string getIPbyHost(const std::string& host);
    static std::string getMACAddress(int index);
    static void getURL(const std::string& url);
    static std::string get_IPAddress();
};
