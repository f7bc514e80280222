// UDP datagrams of text: sent to a host or to the broadcast address 255.255.255.255 from a fresh
// socket each time, and received on a port, each datagram delivered to the movie as "onData"
// {"data": text}. Reception polls a non-blocking socket on a thread of its own: one receive of up
// to 1024 bytes and a 5 ms sleep per pass; the text ends at the first NUL; empty datagrams give
// nothing. Nothing is reported about sending or binding.
#pragma once

#include "core/eventdispatcher.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class NetworkUdpThread {
public:
    NetworkUdpThread(int socket, int port, const EventDispatcher* events);
    ~NetworkUdpThread();
    void Run();
    // Sets the quit flag and waits for the thread to end.
    void Quit();

private:
    void Entry();

    int m_socket;  // not owned
    std::atomic<bool> m_quit{false};
    int m_port;    // the receiving port
    const EventDispatcher* m_events;
    std::thread m_thread;
};

class NetworkUdp : public EventDispatcher {
public:
    using EventDispatcher::EventDispatcher;
    ~NetworkUdp() override;

    void startServer(int port);
    void stopServer();
    void send(const std::string& host, int port, const std::string& text);
    void broadcast(int port, const std::string& text);

private:
    void StopLocked();

    std::mutex m_mutex;  // one start or stop at a time
    int m_socket = -1;
    std::unique_ptr<NetworkUdpThread> m_thread;
};
