/*
 * Serves files over TCP and, as a client, fetches, stores and lists them, reporting through
 * events. On the server side one loop thread polls a wake pipe, the listener and the idle
 * connections; a request becomes a TaskThread that has its connection to itself, and the previous
 * task is quit before a new one starts. On the client side each operation connects anew, runs on
 * the calling thread and holds m_clientMutex to its end. m_controlMutex covers starting and
 * stopping the server, m_serverMutex its connections and m_taskMutex the current task.
 */
#include "modules/network/networktcp.h"

#include "core/commandcentre.h"
#include "core/moduleframe.h"
#include "core/regularfile.h"
#include "modules/network/networksettings.h"
#include "modules/network/servedroot.h"

#include <wx/string.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>

// These texts close a transfer or a list. Both ends compare against them, so a changed text would
// leave a peer with the old one waiting for its end.
const char END_COMMAND_GET_FILE[] = "EndGetFile";
const char END_COMMAND_GET_FILE_LIST[] = "EndGetFileList";
const char END_COMMAND_GET_FOLDER_LIST[] = "EndGetFolderList";
const char END_COMMAND_SEND_FILE[] = "EndSendFile";

namespace {

// The payload size of a file piece and also the size of the receiving buffers. Sender and receiver
// must agree, because ReadMsg drops what exceeds the buffer.
const uint32_t kPiece = 1024;
// How long Quit waits for a task to see its quit flag before cutting its waits short.
const int kQuitGraceMs = 1000;
// How long the server loop waits for the rest of a request that has begun to arrive. A request
// is one small message; a peer that stops halfway must not hold the other connections for the
// whole socket time-out.
const int kRequestWaitMs = 2000;

bool ShuttingDown() { return CommandCentre::GetSingleton()->IsStopping(); }

// Reads exactly size bytes; false on a short read or an error.
bool ReadExactly(int fd, char* buffer, size_t size) {
    while (size > 0) {
        const ssize_t got = read(fd, buffer, size);
        if (got < 0 && errno == EINTR) continue;
        // End of file counts as failure too, so a file that shrinks after its size was taken ends
        // the transfer with an error.
        if (got <= 0) return false;
        buffer += got;
        size -= static_cast<size_t>(got);
    }
    return true;
}

// Repeats until all bytes are written, since write may take only a part; a size of 0 succeeds
// without a call.
bool WriteExactly(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t put = write(fd, data, size);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        data += put;
        size -= static_cast<size_t>(put);
    }
    return true;
}

// Closes the descriptor on every way out of the scope; -1 from a failed open is accepted and
// ignored.
struct FileCloser {
    int fd;
    ~FileCloser() {
        if (fd >= 0) close(fd);
    }
};

// The percentage of done in total, truncated; total > 0.
int Percent(uint64_t done, uint64_t total) { return static_cast<int>(done * 100 / total); }

// The length message of a get: the length as 32 bits, unsigned, little-endian; a length that
// does not fit them takes 64 bits (a peer that reads four bytes still gets every piece, and the
// marker ends the get).
std::vector<unsigned char> LengthMessage(uint64_t length) {
    // A length of 1500 gives DC 05 00 00. UINT32_MAX still fits four bytes; one more gives eight,
    // 00 00 00 00 01 00 00 00.
    std::vector<unsigned char> bytes(length > UINT32_MAX ? 8 : 4);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(length >> (8 * i));
    return bytes;
}

// The length a length message holds, read as LengthMessage writes it.
uint64_t LengthOf(const char* bytes, uint32_t received) {
    uint64_t length = 0;
    // Needs at least four received bytes, which getFile checks beforehand. Five to seven bytes are
    // read as four.
    for (uint32_t i = 0; i < (received >= 8 ? 8u : 4u); ++i) length |= uint64_t(static_cast<unsigned char>(bytes[i])) << (8 * i);
    return length;
}

// The names of a folder's files or subfolders, hidden entries left out, in the folder's order.
bool ListFolder(const std::string& folder, bool folders, std::vector<std::string>& names) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return false;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        struct stat info;
        // The flag 0 follows symbolic links, so a link to a folder is listed as a folder, and a
        // dangling link fails here and is skipped.
        if (fstatat(dirfd(dir), entry->d_name, &info, 0) != 0) continue;
        // Whatever is not a folder counts as a file here, a FIFO included; GetFileThread refuses
        // such an entry when it is asked for.
        if (S_ISDIR(info.st_mode) == folders) names.push_back(entry->d_name);
    }
    closedir(dir);
    return true;
}

}  // namespace

// ---- Events ----

void TCPEventDispatcher::SendConnectedEvent() const { SendEvent("onConnected", EmptyEventData()); }
void TCPEventDispatcher::SendIOErrorEvent() const { SendEvent("onIOError", EmptyEventData()); }
void TCPEventDispatcher::SendCloseEvent() const { SendEvent("onClose", EmptyEventData()); }
void TCPEventDispatcher::SendCompleteEvent() const { SendEvent("onComplete", EmptyEventData()); }

void TCPEventDispatcher::SendProgressEvent(int percent) const {
    qelVariant data = qelVariantNewObject();
    qelVariantObjectAdd(data, "progress", qelVariantNewInt(percent));
    SendEvent("onProgress", TakeJson(data));
}

void TCPEventDispatcher::SendResultEvent(const std::vector<std::string>& names) const {
    qelVariant list = qelVariantNewArray();
    for (const std::string& name : names) qelVariantArrayAdd(list, qelVariantNewString(name.c_str()));
    SendEvent("onResult", ResultEventData(list));
}

// ---- Request threads ----

TaskThread::TaskThread(std::shared_ptr<MessageSocket> socket, const std::string& path, const TCPEventDispatcher* events)
    : m_socket(std::move(socket)), m_path(path), m_events(events) {}

TaskThread::~TaskThread() {
    // Destroying a std::thread that is still joinable would terminate the process. After Quit, or
    // when Run was never called, there is nothing to join.
    if (m_thread.joinable()) m_thread.join();
}

void TaskThread::Run(std::shared_ptr<const ServedRoot> root, std::function<void()> whenEnded) {
    // Set before the thread starts, so Entry can read it without a lock.
    m_root = std::move(root);
    m_thread = std::thread([this, whenEnded = std::move(whenEnded)] {
        Entry();
        // Runs on the task's own thread, before the end is announced. The callback must not call
        // quitThread, which holds m_taskMutex while it joins this thread.
        if (whenEnded) whenEnded();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ended = true;
        m_endedCondition.notify_all();
    });
}

void TaskThread::Quit() {
    // Stops in two stages. m_quit lets Entry finish its current message and return; if it has not
    // ended after kQuitGraceMs, m_abort makes the cancel test from Io turn true, which breaks a
    // blocked socket wait.
    m_quit = true;
    if (!m_thread.joinable()) return;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_endedCondition.wait_for(lock, std::chrono::milliseconds(kQuitGraceMs), [this] { return m_ended; }))
            m_abort = true;
    }
    // The join comes after the block has released m_mutex, because the thread needs that mutex to
    // set m_ended; joining with it held would deadlock.
    m_thread.join();
}

// The time-out is read once per task, so a later change of the setting leaves a running task as it
// is. The cancel test captures this and must not outlive the task.
IoControl TaskThread::Io() const {
    IoControl io;
    io.timeoutMs = NetworkSettings::SocketTimeoutMs();
    io.cancelled = [this] { return m_abort.load() || ShuttingDown(); };
    return io;
}

GetFileThread::~GetFileThread() = default;
GetFileListThread::~GetFileListThread() = default;
GetFolderListThread::~GetFolderListThread() = default;
SendFileThread::~SendFileThread() = default;

void GetFileThread::Entry() {
    const auto path = m_root->ForReading(m_path);
    // Not waiting at the open: a FIFO in the root is refused below instead of holding the task.
    const int fd = path ? open(path->c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
    FileCloser closer{fd};
    struct stat info;
    // The type and size come from the open descriptor, not from the path, so they belong to the
    // very file that is read below.
    if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        m_events->SendIOErrorEvent();
        return;
    }
    const IoControl io = Io();
    const uint64_t length = static_cast<uint64_t>(info.st_size);
    const std::vector<unsigned char> lengthMessage = LengthMessage(length);
    if (!m_socket->WriteMsg(lengthMessage.data(), static_cast<uint32_t>(lengthMessage.size()), io)) {
        m_events->SendIOErrorEvent();
        return;
    }
    char buffer[kPiece];
    // Sends the full pieces; a file of 2500 bytes gives two of 1024 here and a rest of 452 below.
    // An empty file sends only its length and the marker.
    for (uint64_t piece = 0; piece < length / kPiece; ++piece) {
        if (!ReadExactly(fd, buffer, kPiece) || !m_socket->WriteMsg(buffer, kPiece, io)) {
            m_events->SendIOErrorEvent();
            return;
        }
        // Stopped by a newer request: no marker, so the client cannot take a part for the whole.
        if (m_quit) return;
    }
    if (const uint32_t rest = static_cast<uint32_t>(length % kPiece)) {
        if (!ReadExactly(fd, buffer, rest) || !m_socket->WriteMsg(buffer, rest, io)) {
            m_events->SendIOErrorEvent();
            return;
        }
    }
    if (!m_socket->WriteText(END_COMMAND_GET_FILE, io)) m_events->SendIOErrorEvent();
}

namespace {

// Sends each name as a message of its own and then the marker. A folder without a value means that
// the root gave no path for the request. After a quit the marker is left out, so the list does not
// look complete.
void SendList(MessageSocket& socket, const std::optional<std::string>& folder, bool folders, const char* marker,
              const std::atomic<bool>& quit, const IoControl& io, const TCPEventDispatcher& events) {
    std::vector<std::string> names;
    if (!folder || !ListFolder(*folder, folders, names)) {
        events.SendIOErrorEvent();
        return;
    }
    for (const std::string& name : names) {
        if (!socket.WriteText(name, io)) {
            events.SendIOErrorEvent();
            return;
        }
        if (quit) return;
    }
    if (!socket.WriteText(marker, io)) events.SendIOErrorEvent();
}

}  // namespace

void GetFileListThread::Entry() {
    SendList(*m_socket, m_root->ForReading(m_path), false, END_COMMAND_GET_FILE_LIST, m_quit, Io(), *m_events);
}

void GetFolderListThread::Entry() {
    SendList(*m_socket, m_root->ForReading(m_path), true, END_COMMAND_GET_FOLDER_LIST, m_quit, Io(), *m_events);
}

void SendFileThread::Entry() {
    const auto path = m_root->ForWriting(m_path);
    // O_TRUNC empties an existing file before the first piece arrives. O_NOFOLLOW refuses a
    // symbolic link as the last path component, and O_NONBLOCK makes a FIFO without a reader fail
    // at once instead of blocking the task.
    const int fd =
        path ? open(path->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666) : -1;
    FileCloser closer{fd};
    struct stat info;
    if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        m_events->SendIOErrorEvent();
        return;
    }
    const IoControl io = Io();
    char buffer[kPiece];
    const size_t markerLength = strlen(END_COMMAND_SEND_FILE);
    for (;;) {
        // A newer request stops the upload only once its sender has gone quiet: what the client
        // already sent is stored, not cut off at the next piece.
        if (m_quit) {
            // Up to 100 ms of silence ends the task; what has been written so far stays in the
            // file.
            pollfd entry{m_socket->fd(), POLLIN, 0};
            if (poll(&entry, 1, 100) <= 0) return;
        }
        uint32_t received = 0;
        if (!m_socket->ReadMsg(buffer, kPiece, received, io)) {
            m_events->SendIOErrorEvent();
            return;
        }
        if (received >= markerLength && memcmp(buffer, END_COMMAND_SEND_FILE, markerLength) == 0) return;
        if (!WriteExactly(fd, buffer, received)) {
            m_events->SendIOErrorEvent();
            return;
        }
    }
}

// ---- NetworkTcp ----

NetworkTcp::NetworkTcp(int formId, int instanceId) : m_events(std::make_unique<TCPEventDispatcher>(formId, instanceId)) {}

NetworkTcp::~NetworkTcp() {
    // The server loop may still start a task after this call; stopServer therefore quits the task
    // again once the loop has been joined.
    quitThread();
    stopClient();
    stopServer();
}

void NetworkTcp::Wake() {
    if (m_wake[1] >= 0) {
        const char byte = 1;
        // The result can be ignored: the pipe is non-blocking, and if it is full, the loop already
        // has bytes to wake it.
        [[maybe_unused]] ssize_t ignored = write(m_wake[1], &byte, 1);
    }
}

void NetworkTcp::startServer(int port) {
    std::lock_guard<std::mutex> control(m_controlMutex);
    // Held for the whole start, so that two starts, or a start and a stop, cannot mix their steps.
    // A running server is stopped first.
    StopServerLocked();
    std::lock_guard<std::mutex> lock(m_serverMutex);
    // Set before Listen, so even a failed start is cleared by the next stop, which then sends the
    // close event.
    m_serverStarted = true;
    server = std::make_unique<ListeningSocket>();
    if (!server->Listen(port) || pipe2(m_wake, O_NONBLOCK | O_CLOEXEC) != 0) {
        m_wake[0] = m_wake[1] = -1;
        m_events->SendIOErrorEvent();
        return;
    }
    // The root is taken at the start; a later SetServedRoot affects only the next start.
    m_root = std::make_shared<ServedRoot>(NetworkSettings::ServedRoot());
    // Must be cleared before the thread starts, or the loop would end at once after an earlier
    // stop.
    m_serverStop = false;
    m_serverThread = std::thread(&NetworkTcp::ServerLoop, this);
}

void NetworkTcp::stopServer() {
    std::lock_guard<std::mutex> control(m_controlMutex);
    StopServerLocked();
}

// Call with m_controlMutex held. The loop is joined first so that no new task can start, then the
// current task is quit. m_serverMutex is taken only after that, since the loop locks it too and a
// join with it held could deadlock.
void NetworkTcp::StopServerLocked() {
    if (m_serverThread.joinable()) {
        m_serverStop = true;
        Wake();
        m_serverThread.join();
    }
    quitThread();
    std::lock_guard<std::mutex> lock(m_serverMutex);
    // Every accepted connection ends with the server: no one would serve it any more.
    m_connections.clear();
    connection.reset();
    // The pipe is closed only now, because the loop reads it and an ending task writes to it
    // through Wake.
    for (int& fd : m_wake) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
    // The flag makes a repeated stop silent: one start gives one close event.
    if (m_serverStarted) {
        server.reset();
        m_serverStarted = false;
        m_events->SendCloseEvent();
    }
}

void NetworkTcp::quitThread() {
    // The lock is held until the task has been joined. A task that ended by itself also stays in
    // place until this call releases it.
    std::lock_guard<std::mutex> lock(m_taskMutex);
    if (task) {
        task->Quit();
        task.reset();
    }
}

// Entry 0 is the wake pipe, entry 1 the listener, and entry i + 2 belongs to polled[i]. The lists
// are rebuilt in each round, so a new or no longer busy connection joins in the next one.
void NetworkTcp::ServerLoop() {
    std::vector<pollfd> entries;
    std::vector<std::shared_ptr<Connection>> polled;
    while (!m_serverStop && !ShuttingDown()) {
        entries.clear();
        polled.clear();
        entries.push_back({m_wake[0], POLLIN, 0});
        entries.push_back({server->fd(), POLLIN, 0});
        {
            std::lock_guard<std::mutex> lock(m_serverMutex);
            for (const auto& open : m_connections) {
                // A busy connection is left out because its task may be reading from the same
                // socket; the loop would take upload pieces for requests.
                if (open->busy) continue;
                entries.push_back({open->socket->fd(), POLLIN, 0});
                polled.push_back(open);
            }
        }
        // The 100 ms limit lets the loop notice a shutdown, which does not write to the wake pipe.
        const int rc = poll(entries.data(), entries.size(), 100);
        if (rc <= 0) continue;
        if (entries[0].revents) {
            char drained[64];
            // Emptied completely, since a byte left behind would make the next poll return at
            // once.
            while (read(m_wake[0], drained, sizeof drained) > 0) {
            }
        }
        if (m_serverStop) break;
        if (entries[1].revents & POLLIN) OnServerEvent();
        for (size_t i = 0; i < polled.size(); ++i)
            if (entries[i + 2].revents) OnSocketEvent(polled[i]);
    }
}

void NetworkTcp::OnServerEvent() {
    std::unique_ptr<MessageSocket> accepted = server->Accept();
    if (!accepted) return;
    auto opened = std::make_shared<Connection>();
    opened->socket = std::move(accepted);
    {
        std::lock_guard<std::mutex> lock(m_serverMutex);
        m_connections.push_back(opened);
        connection = opened;
    }
    // Sent after m_serverMutex is released, so the event does not run under that lock.
    m_events->SendConnectedEvent();
}

void NetworkTcp::OnSocketEvent(const std::shared_ptr<Connection>& from) {
    auto forget = [&] {
        std::lock_guard<std::mutex> lock(m_serverMutex);
        for (auto it = m_connections.begin(); it != m_connections.end(); ++it) {
            if (*it == from) {
                m_connections.erase(it);
                break;
            }
        }
        if (connection == from) connection.reset();
    };
    // A closed connection also shows up in poll, so this is tested before a request is read.
    if (from->socket->PeerClosed()) {
        forget();
        m_events->SendCloseEvent();
        return;
    }

    IoControl io;
    // The default of 600000 ms is cut to 2000 here, while a setting of 500 stays 500.
    io.timeoutMs = std::min(NetworkSettings::SocketTimeoutMs(), kRequestWaitMs);
    io.cancelled = [this] { return m_serverStop.load() || ShuttingDown(); };
    char buffer[kPiece];
    uint32_t received = 0;
    std::string text;
    if (from->socket->ReadMsg(buffer, kPiece, received, io)) text = MessageText(buffer, received);
    // Bytes that are not valid UTF-8 give an empty string, which matches no command below.
    const wxString request = wxString::FromUTF8(text.data(), text.size());
    // "CMD_1:docs/a.txt" splits into "CMD_1" and "docs/a.txt"; the character at index 5 is skipped
    // without a test.
    const wxString command = request.Left(5);
    const std::string path(request.Mid(6).utf8_str());

    std::unique_ptr<TaskThread> made;
    if (command == "CMD_1") made = std::make_unique<GetFileThread>(from->socket, path, m_events.get());
    else if (command == "CMD_2") made = std::make_unique<GetFileListThread>(from->socket, path, m_events.get());
    else if (command == "CMD_3") made = std::make_unique<GetFolderListThread>(from->socket, path, m_events.get());
    else if (command == "CMD_4") made = std::make_unique<SendFileThread>(from->socket, path, m_events.get());
    if (!made) {
        // A frame that broke off leaves the stream unreadable: the connection is given up.
        if (from->socket->PeerClosed()) {
            forget();
            m_events->SendCloseEvent();
        }
        return;
    }

    // Set before Run, because a quick task may clear it at once; setting it afterwards would keep
    // the connection out of the poll for good.
    from->busy = true;
    // Called before m_taskMutex is taken below, since it locks that mutex itself. The loop waits
    // here until the old task has ended, whichever connection it served.
    quitThread();
    std::lock_guard<std::mutex> lock(m_taskMutex);
    task = std::move(made);
    // Capturing from keeps the connection alive until the task ends. Wake then makes the loop poll
    // it again without waiting out its 100 ms.
    task->Run(m_root, [this, from] {
        from->busy = false;
        Wake();
    });
}

// ---- Client ----

IoControl NetworkTcp::ClientIo() const {
    IoControl io;
    io.timeoutMs = NetworkSettings::SocketTimeoutMs();
    io.cancelled = ShuttingDown;
    return io;
}

bool NetworkTcp::startClient(const std::string& host, int port) {
    // An earlier client connection is closed first, so its close event comes before the connected
    // event of the new one.
    stopClient();
    client = MessageSocket::Connect(host, port, ClientIo());
    if (client) {
        m_events->SendConnectedEvent();
        return true;
    }
    m_events->SendIOErrorEvent();
    return false;
}

void NetworkTcp::stopClient() {
    if (client) {
        client.reset();
        m_events->SendCloseEvent();
    }
}

void NetworkTcp::getFile(const std::string& host, int port, const std::string& remotePath, const std::string& localFile) {
    // Held for the whole transfer, so getFile, sendFile and the list calls take turns on the
    // single client.
    std::lock_guard<std::mutex> lock(m_clientMutex);
    if (!startClient(host, port)) {
        m_events->SendIOErrorEvent();
        return;
    }
    const int fd = QEL::OpenRegularForWriting(localFile.c_str(), O_TRUNC);
    FileCloser closer{fd};
    if (fd < 0) {
        m_events->SendIOErrorEvent();
        return;
    }
    const IoControl io = ClientIo();
    char buffer[kPiece];
    uint32_t received = 0;
    if (!client->WriteText("CMD_1:" + remotePath, io) || !client->ReadMsg(buffer, kPiece, received, io) ||
        received < 4) {
        m_events->SendIOErrorEvent();
        return;
    }
    // A zero length gives no progress (and never a division by zero).
    const uint64_t length = LengthOf(buffer, received);
    uint64_t total = 0;
    // Starting at -1 lets 0 percent be reported too. With a length of 2500 the pieces give 40, 81
    // and 100.
    int lastPercent = -1;
    for (;;) {
        if (!client->ReadMsg(buffer, kPiece, received, io)) {
            m_events->SendIOErrorEvent();
            return;
        }
        if (MessageText(buffer, received) == END_COMMAND_GET_FILE) {
            m_events->SendCompleteEvent();
            return;
        }
        if (!WriteExactly(fd, buffer, received)) {
            m_events->SendIOErrorEvent();
            return;
        }
        total += received;
        if (length > 0) {
            const int percent = Percent(total, length);
            if (percent > lastPercent) {
                m_events->SendProgressEvent(percent);
                lastPercent = percent;
            }
        }
    }
}

// The second address and port are unnamed and have no effect; the connection goes to host and
// port.
void NetworkTcp::sendFile(const std::string& host, int port, const std::string&, int, const std::string& localFile,
                          const std::string& remotePath) {
    std::lock_guard<std::mutex> lock(m_clientMutex);
    if (!startClient(host, port)) {
        m_events->SendIOErrorEvent();
        return;
    }
    const int fd = localFile.empty() ? -1 : open(localFile.c_str(), O_RDONLY | O_CLOEXEC);
    FileCloser closer{fd};
    struct stat info;
    if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        m_events->SendIOErrorEvent();
        return;
    }
    const IoControl io = ClientIo();
    if (!client->WriteText("CMD_4:" + remotePath, io)) {
        m_events->SendIOErrorEvent();
        return;
    }
    const long long length = info.st_size;
    char buffer[kPiece];
    long long sent = 0;
    int lastPercent = -1;
    // An empty file skips the loop: only the marker is sent, and no progress event comes before
    // the complete event.
    while (sent < length) {
        const size_t piece = static_cast<size_t>(std::min<long long>(kPiece, length - sent));
        if (!ReadExactly(fd, buffer, piece) || !client->WriteMsg(buffer, static_cast<uint32_t>(piece), io)) {
            m_events->SendIOErrorEvent();
            return;
        }
        sent += static_cast<long long>(piece);
        const int percent = Percent(sent, length);
        // Sends an event only when the whole percentage grows: a file of 1048576 bytes takes 1024
        // pieces but gives 101 events, 0 to 100.
        if (percent > lastPercent) {
            m_events->SendProgressEvent(percent);
            lastPercent = percent;
        }
    }
    if (!client->WriteText(END_COMMAND_SEND_FILE, io)) {
        m_events->SendIOErrorEvent();
        return;
    }
    // Tells that all pieces and the marker were sent, not that the server has stored them, as no
    // reply is read.
    m_events->SendCompleteEvent();
}

// Collects names until the marker arrives. On failure it returns the names received so far, so
// only the I/O error event tells a partial list from a whole one.
std::vector<std::string> NetworkTcp::getList(const std::string& host, int port, const std::string& folder,
                                             const char* command, const char* marker) {
    std::lock_guard<std::mutex> lock(m_clientMutex);
    std::vector<std::string> names;
    if (!startClient(host, port)) {
        m_events->SendIOErrorEvent();
        return names;
    }
    const IoControl io = ClientIo();
    if (!client->WriteText(command + folder, io)) {
        m_events->SendIOErrorEvent();
        return names;
    }
    char buffer[kPiece];
    for (;;) {
        uint32_t received = 0;
        if (!client->ReadMsg(buffer, kPiece, received, io)) {
            m_events->SendIOErrorEvent();
            return names;
        }
        std::string name = MessageText(buffer, received);
        if (name == marker) return names;
        names.push_back(std::move(name));
    }
}

std::vector<std::string> NetworkTcp::getFileList(const std::string& host, int port, const std::string& folder) {
    // Command and marker must belong together: with the wrong marker the loop in getList would
    // take the real one for a name and go on waiting.
    return getList(host, port, folder, "CMD_2:", END_COMMAND_GET_FILE_LIST);
}

std::vector<std::string> NetworkTcp::getFolderList(const std::string& host, int port, const std::string& folder) {
    return getList(host, port, folder, "CMD_3:", END_COMMAND_GET_FOLDER_LIST);
}
