// One thread that watches running children: it polls a pidfd per child, reaps each child when it
// ends and hands its end on. An eventfd wakes it for new children and for its stop. The Process
// module's children are watched by one; ReapWhenEnded's reaper is another.
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace childprocess {

class ProcessWatcher {
public:
    // ended(pid, serial, status) runs on the watcher's thread after the child has been reaped.
    using EndHandler = std::function<void(pid_t pid, unsigned serial, int status)>;
    explicit ProcessWatcher(EndHandler ended);
    ~ProcessWatcher();  // Stop()
    ProcessWatcher(const ProcessWatcher&) = delete;
    ProcessWatcher& operator=(const ProcessWatcher&) = delete;

    // Watches a child (the pidfd passes to the watcher); starts the thread on first use.
    bool Watch(pid_t pid, int pidfd, unsigned serial);
    // Sends sig through the child's pidfd; false when the child has already been reaped or the
    // watcher never had it.
    bool Signal(pid_t pid, int sig);
    // Wakes and joins the thread; children still running are left alone (never signalled), no
    // end of theirs is handed on, and they go to the reaper (ReapWhenEnded).
    void Stop();

private:
    struct Child {
        int pidfd;
        unsigned serial;
    };
    void Run();
    void Wake();

    EndHandler m_ended;
    std::mutex m_mutex;
    std::map<pid_t, Child> m_children;
    int m_wakeFd = -1;
    bool m_stopping = false;
    std::thread m_thread;
};

}  // namespace childprocess
