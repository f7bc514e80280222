/*
 * Starts helper processes for the network tests and makes sure they end again. A server is
 * considered up either when it prints a line with its port, which Start reads through a pipe, or
 * when a connection to a port chosen beforehand succeeds, as StartOnPort tries. Both call Stop
 * first, so one object looks after at most one child, whose process id and port it keeps until
 * Stop has ended and reaped it. One-shot commands, ports that refuse connections and test
 * certificates are provided alongside.
 */
#include "loopbackserver.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace testservers {
namespace {

// The pointers borrow the strings of argv, which must stay unchanged until the spawn call is done.
// The closing null marks the end of the list for posix_spawn.
std::vector<char*> Args(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    return args;
}

// waitpid has no time limit of its own, so this polls every 5 ms. True means the child is reaped
// and status is filled in; after false the caller still has to end and reap it.
bool WaitBounded(int pid, int timeoutMs, int& status) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (waitpid(pid, &status, WNOHANG) == pid) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

}  // namespace

bool LoopbackServer::Start(const std::vector<std::string>& argv, int timeoutMs) {
    Stop();
    int fds[2];
    if (pipe(fds) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    auto args = Args(argv);
    pid_t pid;
    // Does not search PATH, so the first argument must be the path of the program; RunCommand uses
    // the searching variant.
    const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While the parent held this end open, a child that died early would never cause an end of
    // file, and the loop below would wait out its whole time limit.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return false;
    }
    m_pid = pid;
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The line may arrive in pieces, "READY 81" and then "23\n", so text is gathered up to the
    // newline. A timeout, an error or an end of file leaves the loop, and the prefix check below
    // decides.
    while (line.find('\n') == std::string::npos) {
        // Computed anew in each round, so that the limit covers the whole wait and not each piece.
        const int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
        if (left <= 0) break;
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, left) <= 0) break;
        char buffer[256];
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        line.append(buffer, n);
    }
    close(fds[0]);  // the server writes nothing more to it
    if (line.compare(0, 6, "READY ") != 0) {
        Stop();
        return false;
    }
    // Skips the six characters of "READY "; atoi stops at the newline, so "READY 8123\n" gives
    // 8123, and text without a number gives 0 and thus failure.
    m_port = std::atoi(line.c_str() + 6);
    return m_port > 0;
}

// For servers that do not report their port: argv must already tell the server to use the given
// one.
bool LoopbackServer::StartOnPort(const std::vector<std::string>& argv, int port, int timeoutMs) {
    Stop();
    auto args = Args(argv);
    pid_t pid;
    if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return false;
    m_pid = pid;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        int status;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            // The child is already reaped, so its id is forgotten; otherwise a later Stop could
            // signal an unrelated process that has been given the same number.
            m_pid = -1;
            return false;
        }
        // Each attempt needs a new socket, as one whose connect failed cannot be reused portably.
        // The successful attempt is closed at once, so the server sees one connection that carries
        // no data.
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool up = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        close(fd);
        if (up) {
            m_port = port;
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Stop();
    return false;
}

void LoopbackServer::Stop() {
    // Also guards the kill below, where 0 or -1 would address a whole group of processes instead
    // of one child.
    if (m_pid <= 0) return;
    kill(m_pid, SIGTERM);
    int status;
    if (!WaitBounded(m_pid, 3000, status)) {
        // SIGKILL cannot be caught or ignored, so the wait without a time limit is acceptable
        // here.
        kill(m_pid, SIGKILL);
        waitpid(m_pid, &status, 0);
    }
    m_pid = -1;
    m_port = 0;
}

bool RunCommand(const std::vector<std::string>& argv, int timeoutMs) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    auto args = Args(argv);
    pid_t pid;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    int status = 0;
    if (!WaitBounded(pid, timeoutMs, status)) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return false;
    }
    // An end by a signal counts as failure, just like a non-zero exit code.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Binds a port without ever listening, so connections to it are refused while no other program can
// be given it. Port 0 lets the kernel choose, and getsockname reads the choice back. SOCK_CLOEXEC
// keeps spawned servers from inheriting the socket and holding the port longer.
ClosedPort::ClosedPort() : m_fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_fd >= 0 && bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        m_port = ntohs(address.sin_port);
}

ClosedPort::~ClosedPort() {
    if (m_fd >= 0) close(m_fd);
}

// The temporary object is gone when this returns, so the port is free to bind but no longer
// reserved.
int FreePort() { return ClosedPort().port(); }

std::string Python() { return "/usr/bin/python3"; }

std::string ScriptPath(const std::string& relative) { return std::string(QEL_SOURCE_DIR) + "/tests/" + relative; }

// Writes a self-signed certificate for localhost as name.pem and its unencrypted key as name.key,
// so a server can load the key without a passphrase. It is valid for two days, so it has to be
// made anew for the run.
bool MakeTestCertificate(const std::string& folder, const std::string& name) {
    return RunCommand({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=localhost",
                       "-addext", "subjectAltName=DNS:localhost", "-keyout", folder + "/" + name + ".key", "-out",
                       folder + "/" + name + ".pem"});
}

}  // namespace testservers
