// The shell output of execStdOut: 16 MiB of 80-byte lines (with a two-byte character in each)
// collected from /bin/sh, split and checked line by line; the line filter alone; and the cost
// of starting the shell, to subtract from the first.
#include "modules/system/shelloutput.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

constexpr size_t kBytes = size_t(16) << 20;

// 79 bytes and a line feed.
std::string Line() {
    std::string line = "qel shell output line with a two-byte character \xC3\xA9 and padding";
    line.resize(79, '.');
    return line + "\n";
}

std::string Lines(size_t bytes) {
    const std::string line = Line();
    std::string text;
    text.reserve(bytes);
    while (text.size() + line.size() <= bytes) text += line;
    text.append(line, 0, bytes - text.size());
    return text;
}

std::string g_textFile;

// A file of the fixed text, written once for the program and removed at its end.
const std::string& TextFile() {
    if (g_textFile.empty()) {
        char name[] = "/tmp/qel-system-bench-XXXXXX";
        const int fd = mkstemp(name);
        if (fd >= 0) close(fd);
        std::ofstream(name, std::ios::binary) << Lines(kBytes);
        g_textFile = name;
    }
    return g_textFile;
}

void BM_ExecStdOutCollects16MiB(benchmark::State& state) {
    const std::string command = "head -c 16M '" + TextFile() + "'";
    size_t kept = 0;
    for (auto _ : state) {
        const std::string out = RunShellForOutput(command);
        kept = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    if (kept != kBytes) state.SkipWithError("output lost");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}
BENCHMARK(BM_ExecStdOutCollects16MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ShellStart(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(RunShellForOutput("true"));
}
BENCHMARK(BM_ShellStart)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_KeepUtf8Lines16MiB(benchmark::State& state) {
    const std::string text = Lines(kBytes);
    for (auto _ : state) {
        std::string copy = text;
        benchmark::DoNotOptimize(KeepUtf8Lines(std::move(copy)).size());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}
BENCHMARK(BM_KeepUtf8Lines16MiB)->Unit(benchmark::kMillisecond);

struct RemoveTextFile {
    ~RemoveTextFile() {
        if (!g_textFile.empty()) std::remove(g_textFile.c_str());
    }
} g_removeTextFile;

}  // namespace
