// A TCP connection that carries the file protocol's messages. Every message travels in this
// frame (integers little-endian):
//
//   AD DE ED FE | u32 payload length n | n payload bytes | ED FE AD DE | 00 00 00 00
//
// A receiver keeps the first min(n, capacity) payload bytes, reads and drops the rest, and
// accepts the message only when both signatures are right. The socket is non-blocking inside;
// every operation waits with poll() for at most the time-out of its IoControl and gives up as
// soon as its cancel test turns true, so no caller can hang on a silent or hostile peer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

struct IoControl {
    int timeoutMs = 600000;              // for each wait
    std::function<bool()> cancelled;     // polled every 50 ms; may be empty
};

class MessageSocket {
public:
    // Takes ownership of a connected socket; makes it non-blocking.
    explicit MessageSocket(int fd);
    ~MessageSocket();
    MessageSocket(const MessageSocket&) = delete;
    MessageSocket& operator=(const MessageSocket&) = delete;

    // Connects to host (name or dotted address, IPv4) at port; null on failure.
    static std::unique_ptr<MessageSocket> Connect(const std::string& host, int port, const IoControl& io);

    bool WriteMsg(const void* data, uint32_t size, const IoControl& io);
    // A text message: the UTF-8 bytes and one NUL.
    bool WriteText(const std::string& text, const IoControl& io);
    // Reads one message into buffer (capacity bytes); received is the count kept.
    bool ReadMsg(void* buffer, uint32_t capacity, uint32_t& received, const IoControl& io);

    // True when the peer has closed its side or the connection failed (no data is consumed).
    bool PeerClosed();
    // Ends the connection for both directions; any thread. A blocked wait sees it at once.
    void Shutdown();
    int fd() const { return m_fd; }

private:
    bool WaitFor(short events, const IoControl& io);
    bool SendAll(const unsigned char* data, size_t size, const IoControl& io);
    bool ReceiveAll(unsigned char* data, size_t size, const IoControl& io);

    int m_fd;
};

// A listening TCP socket on all local IPv4 addresses (no address reuse), non-blocking.
class ListeningSocket {
public:
    ListeningSocket() = default;
    ~ListeningSocket();
    ListeningSocket(const ListeningSocket&) = delete;
    ListeningSocket& operator=(const ListeningSocket&) = delete;

    bool Listen(int port);
    bool IsOk() const { return m_fd >= 0; }
    // A pending connection, or null when none is waiting.
    std::unique_ptr<MessageSocket> Accept();
    int fd() const { return m_fd; }

private:
    int m_fd = -1;
};

// The text of a message: the bytes before the first NUL within the received count.
std::string MessageText(const char* buffer, uint32_t received);
