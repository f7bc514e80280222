// The TCP file server and client: two runtimes exchange files, file lists and folder lists over
// a small framed protocol (messagesocket.h). Requests are texts "CMD_" digit ":" path:
//   CMD_1 get a file: a length message (4 bytes, unsigned; 8 from 4 GiB on), pieces of 1024 bytes
//         (the last one shorter), "EndGetFile"
//   CMD_2 list the files of a folder: one message per name, "EndGetFileList"
//   CMD_3 list the subfolders of a folder: the same, "EndGetFolderList"
//   CMD_4 send a file: pieces of 1024 bytes, "EndSendFile"; nothing comes back
// Every text carries its NUL. A server that cannot serve a request sends nothing.
//
// The server listens on all addresses and serves only inside its served root (servedroot.h). Its
// accept and request loop runs on a thread of its own, so a slow or hostile peer never holds the
// main thread; each request runs on one task thread at a time, which alone uses its connection.
// The client operations block the calling thread for the whole exchange, each wait bounded by the
// socket time-out and ended early when the runtime shuts down.
#pragma once

#include "core/eventdispatcher.h"
#include "modules/network/messagesocket.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern const char END_COMMAND_GET_FILE[];
extern const char END_COMMAND_GET_FILE_LIST[];
extern const char END_COMMAND_GET_FOLDER_LIST[];
extern const char END_COMMAND_SEND_FILE[];

class TCPEventDispatcher : public EventDispatcher {
public:
    using EventDispatcher::EventDispatcher;
    void SendConnectedEvent() const;
    void SendIOErrorEvent() const;
    void SendCloseEvent() const;
    void SendCompleteEvent() const;
    void SendProgressEvent(int percent) const;
    void SendResultEvent(const std::vector<std::string>& names) const;
};

class ServedRoot;

// One request of the server, run on a joinable thread of its own.
class TaskThread {
public:
    TaskThread(std::shared_ptr<MessageSocket> socket, const std::string& path, const TCPEventDispatcher* events);
    virtual ~TaskThread();

    // Starts the thread; whenEnded runs on it after Entry (the connection is served again).
    void Run(std::shared_ptr<const ServedRoot> root, std::function<void()> whenEnded);
    // Sets the quit flag and waits for the thread. A thread that is still waiting on a silent
    // peer after a grace period has its socket waits cut short.
    void Quit();

protected:
    virtual void Entry() = 0;
    IoControl Io() const;

    std::atomic<bool> m_quit{false};
    std::shared_ptr<MessageSocket> m_socket;
    std::string m_path;
    const TCPEventDispatcher* m_events;
    std::shared_ptr<const ServedRoot> m_root;

private:
    std::atomic<bool> m_abort{false};
    std::mutex m_mutex;
    std::condition_variable m_endedCondition;
    bool m_ended = false;
    std::thread m_thread;
};

class GetFileThread : public TaskThread {
public:
    using TaskThread::TaskThread;
    ~GetFileThread() override;

protected:
    void Entry() override;
};

class GetFileListThread : public TaskThread {
public:
    using TaskThread::TaskThread;
    ~GetFileListThread() override;

protected:
    void Entry() override;
};

class GetFolderListThread : public TaskThread {
public:
    using TaskThread::TaskThread;
    ~GetFolderListThread() override;

protected:
    void Entry() override;
};

class SendFileThread : public TaskThread {
public:
    using TaskThread::TaskThread;
    ~SendFileThread() override;

protected:
    void Entry() override;
};

class NetworkTcp {
public:
    NetworkTcp(int formId, int instanceId);
    ~NetworkTcp();

    void startServer(int port);
    void stopServer();
    bool startClient(const std::string& host, int port);
    void stopClient();
    void quitThread();

    void getFile(const std::string& host, int port, const std::string& remotePath, const std::string& localFile);
    void sendFile(const std::string& host, int port, const std::string& text, int number,
                  const std::string& localFile, const std::string& remotePath);
    std::vector<std::string> getFileList(const std::string& host, int port, const std::string& folder);
    std::vector<std::string> getFolderList(const std::string& host, int port, const std::string& folder);

    const TCPEventDispatcher& events() const { return *m_events; }

private:
    struct Connection {
        std::shared_ptr<MessageSocket> socket;
        std::atomic<bool> busy{false};  // a task thread uses it; the server loop leaves it alone
    };

    void StopServerLocked();
    void ServerLoop();
    void OnServerEvent();
    void OnSocketEvent(const std::shared_ptr<Connection>& connection);
    void Wake();
    IoControl ClientIo() const;
    std::vector<std::string> getList(const std::string& host, int port, const std::string& folder,
                                     const char* command, const char* marker);

    std::unique_ptr<TCPEventDispatcher> m_events;

    std::mutex m_clientMutex;  // one client operation at a time
    std::unique_ptr<MessageSocket> client;

    std::mutex m_controlMutex;  // one start or stop of the server at a time
    std::mutex m_serverMutex;   // the connection list against the server thread
    std::unique_ptr<ListeningSocket> server;
    bool m_serverStarted = false;  // a start was made, even one that failed
    std::vector<std::shared_ptr<Connection>> m_connections;
    std::shared_ptr<Connection> connection;  // the last accepted one
    std::shared_ptr<const ServedRoot> m_root;
    std::thread m_serverThread;
    std::atomic<bool> m_serverStop{false};
    int m_wake[2] = {-1, -1};

    std::mutex m_taskMutex;
    std::unique_ptr<TaskThread> task;
};
