// The built-in loader in the player plug-in, timed by the old movie itself (getTimer): 1000
// wrapper calls of a command that does nothing, 1000 bare ExternalInterface calls of the same
// request (the engine and the host without the loader: the loader's share is the difference),
// and a 100 KB string there and back. One run of the runtime per benchmark; the figures are the
// movie's own, reported as manual time.
#include "loader/oldmovierun.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace {

// Runs the movie once; false when its report did not come. The times as it measured them.
bool RunOnce(double& callsMs, double& stringMs, bool& equal, double& bareMs) {
    oldmovie::Bundle bundle("LoaderBench");
    bundle.WritePackage(QEL_LOADER_BENCH_MOVIE, "loader bench", 200, 100);
    const std::string tmp = bundle.File("tmp");
    oldmovie::fs::create_directories(tmp);
    bundle.Start(tmp);
    const std::string report = bundle.File("report.txt");
    if (!oldmovie::WaitFor([&] { return oldmovie::ReadFile(report).find("done") != std::string::npos; }, 180000)) {
        fprintf(stderr, "%s\n", bundle.Log().c_str());
        return false;
    }
    char flag[16] = {};
    if (sscanf(oldmovie::ReadFile(report).c_str(), "%lf,%lf,%15[a-z],%lf", &callsMs, &stringMs, flag, &bareMs) != 4)
        return false;
    equal = std::string(flag) == "true";
    return true;
}

void BM_LoaderCalls(benchmark::State& state) {
    double callsMs = 0, stringMs = 0, bareMs = 0;
    bool equal = false;
    for (auto _ : state) {
        if (!RunOnce(callsMs, stringMs, equal, bareMs)) {
            state.SkipWithError("the movie sent no report (no display or no player?)");
            return;
        }
        state.SetIterationTime(callsMs / 1000.0);
    }
    state.counters["ms_per_call"] = callsMs / 1000.0;
    state.counters["bare_ms_per_call"] = bareMs / 1000.0;
    state.counters["loader_ms_per_call"] = (callsMs - bareMs) / 1000.0;
    state.counters["string_100KB_ms"] = stringMs;
    state.counters["string_equal"] = equal ? 1 : 0;
}
BENCHMARK(BM_LoaderCalls)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
