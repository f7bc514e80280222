// Child processes and scripts. Spawning is slow on these machines, so the figures that matter are
// ratios within one run:
//   MacShellExecTrue / BareSpawnShTrue        the wait wakes at the shell's end (target <= 1.2)
//   ProcessCreateUntilEnd / BareSpawnTrue     the end reaches the main thread promptly (<= 1.3)
// and the script component's million-pass loop on its own (target <= 1 s).
#include "modules/macshell/macshellapi.h"
#include "modules/process/qelprocess.h"
#include "platform/scriptcomponent/scriptcomponent.h"

#include <benchmark/benchmark.h>
#include <wx/app.h>
#include <wx/init.h>

#include <spawn.h>
#include <sys/wait.h>

#include <thread>

extern char** environ;

namespace {

void SpawnAndWait(const char* const* argv) {
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) return;
    int status = 0;
    waitpid(pid, &status, 0);
}

void BareSpawnShTrue(benchmark::State& state) {
    const char* const argv[] = {"/bin/sh", "-c", "true", nullptr};
    for (auto _ : state) SpawnAndWait(argv);
}
BENCHMARK(BareSpawnShTrue)->Unit(benchmark::kMillisecond);

void MacShellExecTrue(benchmark::State& state) {
    CMacShellAPI& shell = CMacShellAPI::GetSingleton();
    for (auto _ : state) benchmark::DoNotOptimize(shell.exec("true"));
    shell.RemovePrivateFolder();
}
BENCHMARK(MacShellExecTrue)->Unit(benchmark::kMillisecond);

void BareSpawnTrue(benchmark::State& state) {
    const char* const argv[] = {"/bin/true", nullptr};
    for (auto _ : state) SpawnAndWait(argv);
}
BENCHMARK(BareSpawnTrue)->Unit(benchmark::kMillisecond);

void ProcessCreateUntilEnd(benchmark::State& state) {
    static wxInitializer initializer;
    for (auto _ : state) {
        const int pid = qelProcess::Create("/bin/true", "", "");
        while (qelProcess::IsOpen(pid)) {
            wxAppConsole::GetInstance()->ProcessPendingEvents();
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    }
}
BENCHMARK(ProcessCreateUntilEnd)->Unit(benchmark::kMillisecond);

void ScriptMillionPassLoop(benchmark::State& state) {
    scriptcomponent::ScriptComponent component;
    scriptcomponent::ScriptId script = 0;
    component.Compile("set s to 0\rrepeat with i from 1 to 1000000\rset s to s + i\rend repeat\rs", 2, script);
    for (auto _ : state) {
        scriptcomponent::ValueId value = 0;
        component.Execute(script, value);
        component.Dispose(value);
    }
}
BENCHMARK(ScriptMillionPassLoop)->Unit(benchmark::kMillisecond);

}  // namespace
