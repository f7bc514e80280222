// Package loading and movie unpacking: a package with a 1 MiB plain movie, a 256 KiB protected
// movie, 50 embedded files and 20 secure variables.
#include "package/package.h"
#include "package/sysfile.h"
#include "tools/qelpack/packwriter.h"

#include <benchmark/benchmark.h>
#include <json-c/json.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>

namespace {

// Builds the package once in a temporary directory and keeps it on disk until the process exits,
// so the benchmarks read the same file.
struct Fixture {
    std::string dir;
    std::string package;
    Fixture() {
        char pattern[] = "/tmp/qel_package_bench_XXXXXX";
        dir = mkdtemp(pattern);
        // The fixed seed gives the same bytes on every run, which keeps figures comparable; random
        // bytes also hardly compress.
        std::mt19937 generator(1);
        auto random = [&](size_t n) {
            std::string out(n, '\0');
            for (auto& c : out) c = static_cast<char>(generator());
            return out;
        };
        // "FWS" marks an uncompressed SWF and 0x0a is version 10. Only these four bytes are a real
        // header; the rest is noise, so the movie can be unpacked but not played.
        std::ofstream(dir + "/big.swf", std::ios::binary) << "FWS\x0a" << random(1 << 20);
        std::ofstream(dir + "/small.swf", std::ios::binary) << "FWS\x0a" << random(256 << 10);
        // The order of the forms matters: UnpackMovie picks them by index, "a" as 0 and "b" as 1.
        std::string manifest = R"({"version": 15, "forms": [{"name": "a", "movie": "big.swf"},
            {"name": "b", "movie": "small.swf", "protected": true}], "files": [)";
        for (int i = 0; i < 50; ++i) manifest += (i ? "," : "") + std::string(R"({"name": "f)") + std::to_string(i) + R"(", "text": "contents of a file"})";
        manifest += R"(], "secureVars": [)";
        for (int i = 0; i < 20; ++i) manifest += (i ? "," : "") + std::string(R"({"name": "s)") + std::to_string(i) + R"(", "value": "secret value"})";
        manifest += "]}";
        json_object* json = json_tokener_parse(manifest.c_str());
        const std::string bytes = qelpack::BuildPackage(json, dir);
        // Drops the reference json_tokener_parse gave; the built bytes are a separate string and
        // stay valid.
        json_object_put(json);
        package = dir + "/qel.dat";
        std::ofstream(package, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    ~Fixture() {
        // rmdir removes only an empty directory, so a file added in the constructor has to be
        // listed here too.
        for (const char* name : {"/big.swf", "/small.swf", "/qel.dat"}) std::remove((dir + name).c_str());
        rmdir(dir.c_str());
    }
};

Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

void LoadPackage(benchmark::State& state) {
    const std::wstring path = CSysStringHelper::GetSingleton().FromUTF8(Shared().package);
    for (auto _ : state) {
        // A fresh object each time, so its construction and destruction are timed along with the
        // load.
        CPackage package;
        benchmark::DoNotOptimize(package.Load(0, path));
    }
}
BENCHMARK(LoadPackage)->Unit(benchmark::kMillisecond);

void UnpackMovie(benchmark::State& state) {
    CPackage package;
    package.Load(0, CSysStringHelper::GetSingleton().FromUTF8(Shared().package));
    // Refers into the package, which therefore has to outlive the loop.
    const CPackageForm& form = *package.m_vForms[static_cast<size_t>(state.range(0))];
    std::unique_ptr<unsigned char[]> buffer;
    int length = 0;
    for (auto _ : state) benchmark::DoNotOptimize(form.UnpackSWFToRam(buffer, length));
    // The cast comes before the multiplication, since 2048 iterations of 1 MiB already exceed a
    // 32-bit int.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * length);
}
// 0: plain 1 MiB, 1: protected 256 KiB.
BENCHMARK(UnpackMovie)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
