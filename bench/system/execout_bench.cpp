// qel.System.execStdOut of 200 MB of output (the first 64 MiB kept, then the pipe is closed),
// through the command centre on the synchronous road (the reply read) and on the asynchronous
// road (the reply dropped), beside the same output through cat into a pipe that this program
// reads to its end. Each reports 200 MB over its wall time, so the rates compare directly.
#include "common/headlessform.h"
#include "core/commandcentre.h"
#include "modules/system/qelsystem.h"
#include "package/base64.h"

#include <benchmark/benchmark.h>
#include <wx/app.h>
#include <wx/init.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr long kBytes = 200000000;

// Zeros, which keep no text (a NUL ends a line's text), and lines of text, which keep 64 MiB.
const char* const kZeros = "head -c 200000000 /dev/zero";
const char* const kLines = "yes 'qel shell output line of text, forty bytes and more' | head -c 200000000";

struct Setup {
    wxInitializer initializer;
    HeadlessForm form{0, "bench"};
    int sys = 0;
    Setup() {
        CommandCentre* centre = CommandCentre::GetSingleton();
        centre->Initialise({qelSystem::GetModule()});
        const std::string reply = Reply("[\"qel.System.create\"]");  // <string>Base64</string>
        sys = std::stoi(Base64::decode(reply.substr(8, reply.size() - 17)));
    }
    std::string Reply(const std::string& json) { return CommandCentre::GetSingleton()->DispatchCommandUtf8(false, 0, 1, json); }
    std::string Call(const char* command) {
        return "[\"qel.System.execStdOut\", " + std::to_string(sys) + ", \"" + command + "\"]";
    }
};
Setup& Fixture() {
    static Setup* setup = new Setup();
    return *setup;
}

void ExecStdOutSync(benchmark::State& state, const char* command) {
    Setup& setup = Fixture();
    const std::string call = setup.Call(command);
    size_t reply = 0;
    for (auto _ : state) {
        const std::string text = setup.Reply(call);
        reply = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["reply_bytes"] = static_cast<double>(reply);
    state.SetBytesProcessed(state.iterations() * kBytes);
}

// The call sent as a movie sends it asynchronously, until the command thread is idle again.
void ExecStdOutAsync(benchmark::State& state, const char* command) {
    Setup& setup = Fixture();
    CommandCentre* centre = CommandCentre::GetSingleton();
    const std::string script =
        "try { __x(RuvOnCommand(true,0,1,\"" + Base64::encode(setup.Call(command)) + "\")) ; } catch (e) { }";
    for (auto _ : state) {
        centre->OnCommandUtf8(&setup.form, script);
        const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Looked at every millisecond, so that the wait takes no processor from the call.
        do {
            wxAppConsole::GetInstance()->ProcessPendingEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        } while (centre->AsyncBusy() && std::chrono::steady_clock::now() < bound);
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}

// The same producer through cat, its whole output read here in 1 MiB pieces and dropped.
void CatIntoPipe(benchmark::State& state, const char* command) {
    const std::string line = std::string(command) + " | cat";
    std::vector<char> buffer(1 << 20);
    long total = 0;
    for (auto _ : state) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            state.SkipWithError("no pipe");
            return;
        }
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(fds[1], 1);
            execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        fcntl(fds[0], F_SETPIPE_SZ, 1 << 20);
        total = 0;
        for (ssize_t got; (got = read(fds[0], buffer.data(), buffer.size())) > 0;) total += got;
        close(fds[0]);
        int status = 0;
        waitpid(pid, &status, 0);
    }
    if (total != kBytes) state.SkipWithError("output lost");
    state.SetBytesProcessed(state.iterations() * kBytes);
}

BENCHMARK_CAPTURE(ExecStdOutSync, Zeros200MB, kZeros)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(ExecStdOutAsync, Zeros200MB, kZeros)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(CatIntoPipe, Zeros200MB, kZeros)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(ExecStdOutSync, Lines200MB, kLines)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(ExecStdOutAsync, Lines200MB, kLines)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(CatIntoPipe, Lines200MB, kLines)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
