// Cipher throughput of the Encryption module, and Zipper against the zip/unzip tools on the
// same 100 MB folder (deflate at the default level on both sides). The ratio of interest is
// Zipper's time over the tool's for packing and for unpacking.
#include "modules/encryption/enc.h"
#include "modules/encryption/encryption2.h"
#include "modules/zip/zipper.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

void BM_Encryption2Ecb(benchmark::State& state) {
    Encryption2 cipher;
    cipher.Open("a benchmark key of some length");
    std::vector<unsigned char> buffer(size_t(state.range(0)), 0x5a);
    for (auto _ : state) {
        cipher.sencrypt(buffer.data(), int(buffer.size()), "ecb");
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Encryption2Ecb)->Arg(64 * 1024);

void BM_EncryptString(benchmark::State& state) {
    const std::string text(size_t(state.range(0)), 'x');
    for (auto _ : state) benchmark::DoNotOptimize(Enc::encryptString("a benchmark key", text));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_EncryptString)->Arg(64)->Arg(4096);

// A 100 MB folder of 100 files of 1 MiB in 10 sub-folders: 80 of text from a small vocabulary
// (deflates to about a sixth) and 20 of random bytes (does not deflate), like a folder of
// documents and pictures.
struct Corpus {
    fs::path root = fs::temp_directory_path() / ("qel-zip-bench-" + std::to_string(getpid()));
    fs::path source = root / "src";
    Corpus() {
        static const char* words[] = {"alpha ", "beta ", "gamma ", "delta ", "movie ", "frame ", "qel ", "zip ",
                                      "folder ", "entry ", "data\n", "1234 ", "x ", "archive ", "stream ", "block "};
        std::mt19937 random(7);
        for (int folder = 0; folder < 10; ++folder) {
            fs::create_directories(source / ("folder" + std::to_string(folder)));
            for (int file = 0; file < 10; ++file) {
                std::string data;
                data.reserve(1 << 20);
                if (file < 8) {
                    while (data.size() < (1u << 20)) data += words[random() % 16];
                } else {
                    while (data.size() < (1u << 20)) data += char(random());
                }
                data.resize(1 << 20);
                std::ofstream(source / ("folder" + std::to_string(folder)) / ("file" + std::to_string(file) + ".txt"),
                              std::ios::binary) << data;
            }
        }
    }
    ~Corpus() { fs::remove_all(root); }
};
Corpus& TheCorpus() {
    static Corpus corpus;
    return corpus;
}

void Run(const std::string& command) {
    if (std::system(command.c_str()) != 0) std::abort();
}

void BM_ZipperZip(benchmark::State& state) {
    Corpus& c = TheCorpus();
    for (auto _ : state) {
        if (!Zipper().Zip((c.root / "zipper.zip").string(), c.source.string())) state.SkipWithError("zip failed");
    }
    state.counters["archive_MB"] = double(fs::file_size(c.root / "zipper.zip")) / 1e6;
    state.SetBytesProcessed(int64_t(state.iterations()) * 100 * (1 << 20));
}

void BM_ZipTool(benchmark::State& state) {
    Corpus& c = TheCorpus();
    for (auto _ : state) {
        fs::remove(c.root / "tool.zip");
        Run("cd '" + c.source.string() + "' && zip -q -r '" + (c.root / "tool.zip").string() + "' .");
    }
    state.counters["archive_MB"] = double(fs::file_size(c.root / "tool.zip")) / 1e6;
    state.SetBytesProcessed(int64_t(state.iterations()) * 100 * (1 << 20));
}

void BM_ZipperUnzip(benchmark::State& state) {
    Corpus& c = TheCorpus();
    if (!fs::exists(c.root / "zipper.zip")) Zipper().Zip((c.root / "zipper.zip").string(), c.source.string());
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(c.root / "out");
        fs::create_directory(c.root / "out");
        state.ResumeTiming();
        if (!Zipper().Unzip((c.root / "zipper.zip").string(), (c.root / "out").string())) state.SkipWithError("unzip failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 100 * (1 << 20));
}

void BM_UnzipTool(benchmark::State& state) {
    Corpus& c = TheCorpus();
    if (!fs::exists(c.root / "zipper.zip")) Zipper().Zip((c.root / "zipper.zip").string(), c.source.string());
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(c.root / "out");
        fs::create_directory(c.root / "out");
        state.ResumeTiming();
        Run("unzip -q -o '" + (c.root / "zipper.zip").string() + "' -d '" + (c.root / "out").string() + "'");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 100 * (1 << 20));
}

BENCHMARK(BM_ZipperZip)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ZipTool)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ZipperUnzip)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UnzipTool)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
