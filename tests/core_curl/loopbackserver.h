// Servers on 127.0.0.1 for the transfer tests: a child process that binds a free port, prints
// "READY <port>" and runs until it is stopped (at the latest when the object goes).
#pragma once

#include <string>
#include <vector>

namespace testservers {

class LoopbackServer {
public:
    LoopbackServer() = default;
    ~LoopbackServer() { Stop(); }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    // Starts argv[0] (a path) with its arguments and waits up to timeoutMs for its READY line.
    bool Start(const std::vector<std::string>& argv, int timeoutMs = 10000);
    // For a daemon that prints nothing: starts it and waits until port accepts connections.
    bool StartOnPort(const std::vector<std::string>& argv, int port, int timeoutMs = 10000);
    void Stop();
    int port() const { return m_port; }
    bool running() const { return m_pid > 0; }

private:
    int m_pid = -1;
    int m_port = 0;
};

// Runs a command without a shell and waits (bounded); true when it exited with 0.
bool RunCommand(const std::vector<std::string>& argv, int timeoutMs = 30000);
// A port that was free a moment ago (for servers that cannot report the port they bound).
int FreePort();
// A TCP port on 127.0.0.1 that refuses connections for as long as the object lives: a socket is
// bound to it and never listens, so no other program can take the port meanwhile (a port that was
// merely free a moment ago can be taken by a server of a test running beside).
class ClosedPort {
public:
    ClosedPort();
    ~ClosedPort();
    ClosedPort(const ClosedPort&) = delete;
    ClosedPort& operator=(const ClosedPort&) = delete;
    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

// The Python interpreter with Debian's packages, and the folder of the test scripts.
std::string Python();
std::string ScriptPath(const std::string& relative);

// A self-signed certificate for "localhost" (no IP address), usable as its own CA file.
bool MakeTestCertificate(const std::string& folder, const std::string& name);

}  // namespace testservers
