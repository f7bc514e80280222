// Shared pieces of the Network module's tests: the module registered in the command centre with
// a headless form that records events, command calls by JSON, and raw loopback sockets that
// speak (or break) the file protocol's frame byte by byte.
#pragma once

#include "common/headlessform.h"
#include "core/commandcentre.h"
#include "modules/network/networksettings.h"
#include "modules/network/qelnetwork.h"
#include "package/base64.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace nettest {

// A host name that fails to resolve without asking a name server: its first label is longer than
// the 63 bytes a DNS query can carry, so the look-up ends on this machine (a name such as
// "x.invalid" would be sent to the configured name server).
inline const std::string kUnresolvableHost = std::string(64, 'x') + ".invalid";

// A free TCP (or UDP) port on 127.0.0.1 at the time of the call.
inline int FreePort(int type = SOCK_STREAM) {
    const int fd = socket(AF_INET, type, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

// The frame of one message, written out by hand.
inline std::string Frame(const std::string& payload) {
    std::string frame("\xAD\xDE\xED\xFE", 4);
    const uint32_t n = static_cast<uint32_t>(payload.size());
    for (int i = 0; i < 4; ++i) frame.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
    frame += payload;
    frame += std::string("\xED\xFE\xAD\xDE\0\0\0\0", 8);
    return frame;
}
inline std::string TextFrame(const std::string& text) { return Frame(text + std::string(1, '\0')); }
inline std::string LengthFrame(uint32_t length) {
    std::string bytes;
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((length >> (8 * i)) & 0xFF));
    return Frame(bytes);
}

// A raw TCP socket on loopback.
class RawSocket {
public:
    explicit RawSocket(int fd = -1) : m_fd(fd) {}
    ~RawSocket() { Close(); }
    RawSocket(RawSocket&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    RawSocket& operator=(RawSocket&& other) noexcept {
        Close();
        std::swap(m_fd, other.m_fd);
        return *this;
    }

    static RawSocket Connect(int port) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        // Once: the server listens before its start command answers.
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return RawSocket(fd);
        close(fd);
        return RawSocket();
    }
    bool Send(const std::string& bytes) {
        return ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    // Reads until count bytes came, the peer closed or quietMs passed without data.
    std::string Receive(size_t count, int quietMs = 2000) {
        std::string got;
        char buffer[8192];
        while (got.size() < count) {
            pollfd entry{m_fd, POLLIN, 0};
            if (poll(&entry, 1, quietMs) <= 0) break;
            const ssize_t n = recv(m_fd, buffer, std::min(sizeof buffer, count - got.size()), 0);
            if (n <= 0) break;
            got.append(buffer, static_cast<size_t>(n));
        }
        return got;
    }
    // Reads until what came ends with marker, the peer closed or quietMs passed without data.
    std::string ReceiveThrough(const std::string& marker, int quietMs = 30000) {
        std::string got;
        char buffer[8192];
        while (got.size() < marker.size() || got.compare(got.size() - marker.size(), marker.size(), marker) != 0) {
            pollfd entry{m_fd, POLLIN, 0};
            if (poll(&entry, 1, quietMs) <= 0) break;
            const ssize_t n = recv(m_fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            got.append(buffer, static_cast<size_t>(n));
        }
        return got;
    }
    void Close() {
        if (m_fd >= 0) close(m_fd);
        m_fd = -1;
    }
    int fd() const { return m_fd; }
    bool ok() const { return m_fd >= 0; }

private:
    int m_fd;
};

// A listening raw socket on loopback, for playing a server that the module's client talks to.
class RawListener {
public:
    RawListener() {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        const int on = 1;
        setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(m_fd, 8);
        socklen_t length = sizeof address;
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    ~RawListener() { close(m_fd); }
    int port() const { return m_port; }
    RawSocket Accept(int timeoutMs = 5000) {
        pollfd entry{m_fd, POLLIN, 0};
        if (poll(&entry, 1, timeoutMs) <= 0) return RawSocket();
        return RawSocket(accept(m_fd, nullptr, nullptr));
    }

private:
    int m_fd;
    int m_port = 0;
};

// The Network module in the command centre, with a headless form (id 0) recording events.
class NetworkModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::EnsureToolkit();
        ASSERT_TRUE(centre->Initialise({qelNetwork::GetModule()}));
        NetworkSettings::SetServedRoot(root.path());
        NetworkSettings::SetSocketTimeoutMs(3000);
        NetworkSettings::SetReachabilityHosts({"localhost"});
        NetworkSettings::SetBrowserProgram("/bin/true");
    }
    void TearDown() override {
        ASSERT_TRUE(centre->Shutdown());
        // What the objects said on their way out is not the next test's business.
        testsupport::PumpFor(20);
        form.TakeEvents();
    }

    // The decoded JSON reply of a call made by movie object `instance`.
    std::string Call(const std::string& json, int instance = 0, bool async = false) {
        const std::string reply = centre->DispatchCommandUtf8(async, 0, instance, json);
        if (!testsupport::IsStringReply(reply)) return reply;
        return testsupport::DecodeReply(reply);
    }

    // Collects events until done(events) holds or timeoutMs passes.
    bool WaitForEvents(const std::function<bool(const std::vector<RecordedEvent>&)>& done, int timeoutMs = 5000) {
        return testsupport::PumpUntil(
            [&] {
                for (auto& e : form.TakeEvents()) events.push_back(e);
                return done(events);
            },
            timeoutMs);
    }
    // The "name data" lines of one movie object's events so far (after a short settling pump).
    std::vector<std::string> EventsOf(int instance, int settleMs = 100) {
        testsupport::PumpFor(settleMs);
        for (auto& e : form.TakeEvents()) events.push_back(e);
        std::vector<std::string> lines;
        for (const auto& e : events)
            if (e.instanceId == instance) lines.push_back(e.data == "{ }" ? e.name : e.name + " " + e.data);
        return lines;
    }
    static size_t Count(const std::vector<RecordedEvent>& list, int instance, const std::string& name) {
        size_t n = 0;
        for (const auto& e : list)
            if (e.instanceId == instance && e.name == name) ++n;
        return n;
    }

    CommandCentre* centre = CommandCentre::GetSingleton();
    testsupport::MessageRecorder messages;
    testsupport::TempDir root;
    HeadlessForm form{0, "main"};
    std::vector<RecordedEvent> events;
};

}  // namespace nettest
