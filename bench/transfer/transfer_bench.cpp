// A 200 MB download over loopback, through the HTTP and FTP modules as a movie would start it,
// against the curl tool fetching the same file from the same server.
#include "common/headlessform.h"
#include "core/commandcentre.h"
#include "modules/ftp/qelftp.h"
#include "modules/http/qelhttp.h"
#include "package/base64.h"

#include <benchmark/benchmark.h>

#include <wx/app.h>
#include <wx/init.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

// Times 200 MiB downloads from local HTTP and FTP servers, once through the modules by way of the
// command centre and once through the curl tool. One shared fixture, built at the first benchmark,
// writes the source file, starts both servers and initialises the modules. The module benchmarks
// send a JSON call, then pump events until the completion event arrives; the curl ones run a child
// process to its exit. Both kinds end by checking the size of the downloaded file before the byte
// rate is set.
extern char** environ;

namespace {

const size_t kFileSize = 200u << 20;

struct Server {
    pid_t pid = -1;
    int port = 0;
    // Starts the server with its stdout on a pipe and waits for its first line, which must give
    // the port: "READY 8080" yields 8080. Any other text, or a port of 0, returns false.
    bool Start(std::vector<std::string> argv) {
        int fds[2];
        if (pipe(fds) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(&a[0]);
        args.push_back(nullptr);
        const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // The parent's copy of the write end must go, or read would not see end of file when the
        // child exits early.
        close(fds[1]);
        if (rc != 0) return false;
        std::string line;
        pollfd p{fds[0], POLLIN, 0};
        char buffer[64];
        // The ten seconds bound each wait for more output, not the whole start. The line may
        // arrive in several pieces, so they are joined until a line feed is seen.
        while (line.find('\n') == std::string::npos && poll(&p, 1, 10000) > 0) {
            const ssize_t n = read(fds[0], buffer, sizeof buffer);
            if (n <= 0) break;
            line.append(buffer, n);
        }
        close(fds[0]);
        port = line.compare(0, 6, "READY ") == 0 ? std::atoi(line.c_str() + 6) : 0;
        return port > 0;
    }
    ~Server() {
        // The guard matters: kill with a pid of -1 would signal every process this user may
        // signal.
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

struct Fixture {
    std::string folder;
    Server http, ftp;
    HeadlessForm* form = nullptr;
    bool ok = false;

    Fixture() {
        char pattern[] = "/tmp/qel-transfer-bench-XXXXXX";
        folder = mkdtemp(pattern);
        std::filesystem::create_directories(folder + "/www");
        {
            std::ofstream out(folder + "/www/big.bin", std::ios::binary);
            std::string block(1 << 20, '\0');
            // The shifted term changes the pattern every 512 bytes, so it does not simply repeat
            // every 256: byte 0 is 0, while byte 512 is 15872 + 1, which is 1 in its low eight
            // bits.
            for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 31 + (i >> 9));
            for (size_t written = 0; written < kFileSize; written += block.size()) out.write(block.data(), block.size());
        }
        const std::string source = QEL_SOURCE_DIR;
        // The FTP server is started only if the HTTP one is ready, and the modules are initialised
        // only if both are.
        ok = http.Start({"/usr/bin/python3", source + "/tests/core_curl/httpserver.py", "--root", folder + "/www"}) &&
             ftp.Start({"/usr/bin/python3", source + "/tests/modules/ftp/ftpserver.py", "--root", folder + "/www"});
        form = new HeadlessForm(1, "bench");
        ok = ok && CommandCentre::GetSingleton()->Initialise({qelFTP::GetModule(), qelHTTP::GetModule()});
    }
    // The servers are members, so they are killed after this body has run.
    ~Fixture() {
        CommandCentre::GetSingleton()->Shutdown();
        delete form;
        std::filesystem::remove_all(folder);
    }
    std::string Call(const std::string& json) {
        const std::string reply = CommandCentre::GetSingleton()->DispatchCommandUtf8(false, 1, 1, json);
        // Strips the 8 characters of <string> and the 9 of </string>: a 21-character reply leaves
        // 4 of Base64. A reply under 17 characters is returned as it is.
        return reply.size() >= 17 ? Base64::decode(reply.substr(8, reply.size() - 17)) : reply;
    }
    // Pumps events until one named name arrives; false after a minute.
    bool WaitFor(const std::string& name) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // An onError event ends the wait early with false; other names are passed over.
        while (std::chrono::steady_clock::now() < deadline) {
            if (wxAppConsole::GetInstance()) wxAppConsole::GetInstance()->ProcessPendingEvents();
            for (const auto& e : form->TakeEvents())
                if (e.name == name) return true;
                else if (e.name == "onError") return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
};

Fixture& TheFixture() {
    // Declared before the fixture so that it is destroyed after it: the fixture's destructor still
    // uses the command centre and the form.
    static wxInitializer initializer;
    static Fixture fixture;
    return fixture;
}

bool RunCurlTool(const std::string& url, const std::string& out) {
    // These strings must outlive the spawn, as args only points into them. With -f, an HTTP error
    // gives a non-zero exit status.
    std::vector<std::string> argv = {"curl", "-s", "-f", "-o", out, url};
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(&a[0]);
    args.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, args.data(), environ) != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void Finish(benchmark::State& state, const std::string& path) {
    std::error_code error;
    // On a missing file file_size returns the largest value instead of throwing, so the comparison
    // fails for that too. Each pass writes the same path, so this sees the last one's file.
    if (std::filesystem::file_size(path, error) != kFileSize) state.SkipWithError("incomplete download");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

void BM_HttpModuleGetFile(benchmark::State& state) {
    Fixture& f = TheFixture();
    if (!f.ok) return state.SkipWithError("servers did not start");
    const std::string id = f.Call("[\"qel.HTTP.create\"]");
    const std::string out = f.folder + "/http.bin";
    for (auto _ : state) {
        // The call's reply is not the end of the transfer; the event awaited below is.
        f.Call("[\"qel.HTTP.getFile\", " + id + ", \"http://127.0.0.1:" + std::to_string(f.http.port) +
               "/big.bin\", \"\", \"\", \"" + out + "\"]");
        if (!f.WaitFor("onBinaryTransferComplete")) return state.SkipWithError("transfer failed");
    }
    Finish(state, out);
}

void BM_HttpCurlTool(benchmark::State& state) {
    Fixture& f = TheFixture();
    if (!f.ok) return state.SkipWithError("servers did not start");
    const std::string out = f.folder + "/http-tool.bin";
    for (auto _ : state)
        if (!RunCurlTool("http://127.0.0.1:" + std::to_string(f.http.port) + "/big.bin", out))
            return state.SkipWithError("curl failed");
    Finish(state, out);
}

void BM_FtpModuleGetFile(benchmark::State& state) {
    Fixture& f = TheFixture();
    if (!f.ok) return state.SkipWithError("servers did not start");
    const std::string id = f.Call("[\"qel.FTP.create\", \"ftp://127.0.0.1:" + std::to_string(f.ftp.port) + "/\", 0]");
    f.Call("[\"qel.FTP.login\", " + id + ", \"\", \"\"]");
    // The login must be complete before the timed loop, which then measures transfers on a session
    // already open.
    if (!f.WaitFor("onLoggedIn")) return state.SkipWithError("login failed");
    const std::string out = f.folder + "/ftp.bin";
    for (auto _ : state) {
        f.Call("[\"qel.FTP.getFile\", " + id + ", \"big.bin\", \"" + out + "\"]");
        if (!f.WaitFor("onFileReceived")) return state.SkipWithError("transfer failed");
    }
    Finish(state, out);
}

void BM_FtpCurlTool(benchmark::State& state) {
    Fixture& f = TheFixture();
    if (!f.ok) return state.SkipWithError("servers did not start");
    const std::string out = f.folder + "/ftp-tool.bin";
    // Each pass is a new curl process, so its start and its own login are within the time.
    for (auto _ : state)
        if (!RunCurlTool("ftp://127.0.0.1:" + std::to_string(f.ftp.port) + "/big.bin", out))
            return state.SkipWithError("curl failed");
    Finish(state, out);
}

// Real time is used because much of the work is done in other processes, which this thread's
// processor time would leave out.
BENCHMARK(BM_HttpModuleGetFile)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HttpCurlTool)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FtpModuleGetFile)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FtpCurlTool)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
