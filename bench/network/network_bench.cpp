// The TCP file protocol on loopback: a client fetches and uploads files from a server in the
// same process, 1024 bytes per message as the protocol fixes; and the frame round trip alone.
#include "core/commandcentre.h"
#include "modules/network/messagesocket.h"
#include "modules/network/networksettings.h"
#include "modules/network/networktcp.h"

#include <benchmark/benchmark.h>

#include <wx/app.h>
#include <wx/init.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

// Holds a server and a client in one process, with a temporary folder for both. The server serves
// only the "root" subfolder; the client's own files lie beside it, so a transfer really crosses
// from one place to the other.
struct Fixture {
    Fixture() {
        // A writable array, because mkdtemp replaces the X characters in place.
        char pattern[] = "/tmp/qelnetbench.XXXXXX";
        folder = mkdtemp(pattern);
        std::filesystem::create_directory(folder + "/root");
        NetworkSettings::SetServedRoot(folder + "/root");
        NetworkSettings::SetSocketTimeoutMs(10000);
        // Finds a free port: the address is zeroed, so bind asks for port 0, the kernel picks one
        // and getsockname reads it back. The socket is closed again so that the server can bind
        // the same number.
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        close(fd);
        port = ntohs(address.sin_port);
        server = std::make_unique<NetworkTcp>(0, 1);
        server->startServer(port);
        client = std::make_unique<NetworkTcp>(0, 2);
    }
    ~Fixture() {
        // The client goes before the server it talks to, and the folder goes last, once neither
        // object is left to use it.
        client.reset();
        server.reset();
        std::filesystem::remove_all(folder);
    }
    std::string MakeFile(const std::string& name, size_t size) {
        std::string bytes(size, '\0');
        // Gives a repeatable pattern: 7, 38, 69 and so on, wrapping at 256, so index 8 gives 255
        // and index 9 gives 30. As 31 is odd, all 256 byte values occur before it repeats.
        for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 31 + 7);
        // The temporary stream closes at the end of the statement, so the file is complete when
        // its path is returned.
        std::ofstream(name, std::ios::binary) << bytes;
        return name;
    }

    std::string folder;
    int port = 0;
    std::unique_ptr<NetworkTcp> server, client;
};

Fixture& Shared() {
    // Declared before the fixture so that it is destroyed after it: the toolkit is still up while
    // the client and server shut down.
    static wxInitializer toolkit;
    static Fixture fixture;
    return fixture;
}

void DropEvents() {
    if (wxTheApp) wxTheApp->ProcessPendingEvents();  // no form is registered: they are dropped
}

void BM_TcpGetFile(benchmark::State& state) {
    Fixture& f = Shared();
    const size_t size = static_cast<size_t>(state.range(0));
    f.MakeFile(f.folder + "/root/get.bin", size);
    for (auto _ : state) {
        f.client->getFile("127.0.0.1", f.port, "get.bin", f.folder + "/got.bin");
        DropEvents();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
// The sizes are 65536 and 4194304 bytes, or 64 and 4096 messages of 1024 bytes. Real time is used
// because the calling thread spends part of a transfer waiting, which its processor time would
// leave out.
BENCHMARK(BM_TcpGetFile)->Arg(64 << 10)->Arg(4 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TcpSendFile(benchmark::State& state) {
    Fixture& f = Shared();
    const size_t size = static_cast<size_t>(state.range(0));
    const std::string local = f.MakeFile(f.folder + "/up.bin", size);
    for (auto _ : state) {
        f.client->sendFile("127.0.0.1", f.port, "", 0, local, "up.bin");
        DropEvents();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(BM_TcpSendFile)->Arg(64 << 10)->Arg(4 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TcpFileList(benchmark::State& state) {
    Fixture& f = Shared();
    // Repeated entries are harmless: an existing directory is no error, and the same 200 empty
    // files are written again, so the list keeps its length.
    std::filesystem::create_directory(f.folder + "/root/many");
    for (int i = 0; i < 200; ++i) std::ofstream(f.folder + "/root/many/file" + std::to_string(i));
    for (auto _ : state) {
        benchmark::DoNotOptimize(f.client->getFileList("127.0.0.1", f.port, "many"));
        DropEvents();
    }
    state.SetItemsProcessed(state.iterations() * 200);
}
BENCHMARK(BM_TcpFileList)->Unit(benchmark::kMillisecond)->UseRealTime();

// One 1024-byte message there and back over a socket pair.
void BM_FrameRoundTrip(benchmark::State& state) {
    int fds[2];
    socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
    MessageSocket a(fds[0]), b(fds[1]);
    IoControl io;
    io.timeoutMs = 5000;
    char payload[1024] = {1}, buffer[1024];
    uint32_t received = 0;
    for (auto _ : state) {
        // One thread can play both ends because a message this small fits in the socket's buffer,
        // so the write returns before anyone reads. A payload too big for the buffer would block
        // here until the timeout.
        a.WriteMsg(payload, sizeof payload, io);
        b.ReadMsg(buffer, sizeof buffer, received, io);
        b.WriteMsg(buffer, received, io);
        a.ReadMsg(buffer, sizeof buffer, received, io);
    }
    // Counts the payload in both directions, 2048 bytes an iteration, without the framing.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 2 * sizeof payload));
}
BENCHMARK(BM_FrameRoundTrip);

}  // namespace
