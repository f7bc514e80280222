/*
 * Keeps a table of running children, each with a pidfd, and has one background thread reap them
 * and report their ends. Watch adds a child and wakes the thread, which rebuilds its poll list
 * from the table on each round; Signal looks a child up in the same table. The mutex guards the
 * table, the stop flag and the thread handle, while the eventfd breaks a poll that has no timeout.
 */
#include "platform/childprocess/processwatcher.h"

#include "platform/childprocess/childprocess.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <vector>

namespace childprocess {

ProcessWatcher::ProcessWatcher(EndHandler ended) : m_ended(std::move(ended)) {
    m_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

ProcessWatcher::~ProcessWatcher() {
    Stop();
    if (m_wakeFd >= 0) close(m_wakeFd);
}

bool ProcessWatcher::Watch(pid_t pid, int pidfd, unsigned serial) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // On false the table is untouched and the pidfd stays with the caller.
        if (m_wakeFd < 0 || m_stopping) return false;
        m_children[pid] = {pidfd, serial};
        if (!m_thread.joinable()) m_thread = std::thread(&ProcessWatcher::Run, this);
    }
    Wake();
    return true;
}

bool ProcessWatcher::Signal(pid_t pid, int sig) {
    // Under the lock: the watcher cannot reap the child (and free its id) while it is signalled.
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_children.find(pid);
    return it != m_children.end() && SignalPidfd(it->second.pidfd, sig);
}

void ProcessWatcher::Stop() {
    std::thread thread;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
        // The handle is taken out under the lock but joined after its release, because Run needs
        // the lock to see the stop flag.
        thread.swap(m_thread);
    }
    Wake();
    if (thread.joinable()) thread.join();
    std::lock_guard<std::mutex> lock(m_mutex);
    // Children still running are reaped by the process's reaper when they end: none stays a zombie.
    for (const auto& child : m_children) ReapWhenEnded(child.first, child.second.pidfd);
    m_children.clear();
    m_stopping = false;
}

void ProcessWatcher::Wake() {
    if (m_wakeFd < 0) return;
    // The eventfd adds up writes until they are read, so a wake sent before poll begins still ends
    // that poll.
    const uint64_t one = 1;
    while (write(m_wakeFd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void ProcessWatcher::Run() {
    std::vector<pollfd> fds;
    std::vector<pid_t> pids;
    for (;;) {
        fds.assign(1, pollfd{m_wakeFd, POLLIN, 0});
        pids.assign(1, 0);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stopping) return;
            for (const auto& child : m_children) {
                fds.push_back(pollfd{child.second.pidfd, POLLIN, 0});
                pids.push_back(child.first);
            }
        }
        if (poll(fds.data(), fds.size(), -1) < 0) {
            // EINTR, or a shortage that passes: the children are still to be watched.
            if (errno != EINTR) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            continue;
        }
        if (fds[0].revents) {
            uint64_t count;
            // The first read returns the sum and resets it to 0; the next fails at once on the
            // non-blocking descriptor and ends the loop.
            while (read(m_wakeFd, &count, sizeof count) > 0) {
            }
        }
        for (size_t i = 1; i < fds.size(); ++i) {
            if (!fds[i].revents) continue;
            unsigned serial = 0;
            int status = -1;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_stopping) return;
                const auto it = m_children.find(pids[i]);
                if (it == m_children.end()) continue;
                serial = it->second.serial;
                // Reaping, closing and erasing share one hold of the lock, so Signal finds either
                // a child not yet reaped or no entry.
                status = Reap(pids[i]);
                close(it->second.pidfd);
                m_children.erase(it);
            }
            // Called without the lock, so the handler may call Watch or Signal; Stop from here
            // would make the thread join itself.
            m_ended(pids[i], serial, status);
        }
    }
}

}  // namespace childprocess
