// The "qel.Network" family: connectivity checks, name look-ups, the machine's address and
// Ethernet hardware address, and opening a URL in the browser. A Network object has no state;
// every operation runs on the calling thread and is bounded in time.
#pragma once

#include <string>

// How long getURL waits for the opener before it leaves it running (milliseconds): without a
// desktop environment xdg-open runs the browser in the foreground.
constexpr int kUrlOpenerWaitMs = 3000;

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
    // Hands an http, https, ftp or mailto URL to the browser program as one argument, without a
    // shell, and waits for it at most kUrlOpenerWaitMs; one still running then is reaped when it
    // ends. Any other URL (file:, javascript:, data:, no scheme) starts nothing.
    static void getURL(const std::string& url);
    // True for a URL whose scheme (any case) is http, https, ftp or mailto.
    static bool IsOpenableUrl(const std::string& url);
    static std::string get_IPAddress();
};
