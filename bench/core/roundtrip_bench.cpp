// The round trip of one movie call through the command centre: script text in, reply text out.
#include "common/headlessform.h"
#include "core/commandcentre.h"
#include "core/moduleframe.h"
#include "package/base64.h"

#include <benchmark/benchmark.h>
#include <wx/init.h>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

// Every heap block of the process counted while g_counting is set: calls and the peak of the
// bytes held above the level at the start.
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void __libc_free(void*);

namespace {
std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};
std::atomic<long> g_held{0};
std::atomic<long> g_peak{0};

void Held(long change) {
    const long now = g_held += change;
    long peak = g_peak;
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
    }
}
void* Counted(void* block) {
    if (block && g_counting) {
        ++g_allocations;
        Held(static_cast<long>(malloc_usable_size(block)));
    }
    return block;
}
}  // namespace

extern "C" void* malloc(size_t size) { return Counted(__libc_malloc(size)); }
extern "C" void* calloc(size_t n, size_t size) { return Counted(__libc_calloc(n, size)); }
extern "C" void* realloc(void* block, size_t size) {
    if (block && g_counting) Held(-static_cast<long>(malloc_usable_size(block)));
    return Counted(__libc_realloc(block, size));
}
extern "C" void free(void* block) {
    if (block && g_counting) Held(-static_cast<long>(malloc_usable_size(block)));
    __libc_free(block);
}

namespace {

qelVariant Nothing(const vorn4CallInfo_t*, int, qelVariant*) { return NewInt(0); }
qelVariant Echo(const vorn4CallInfo_t*, int argc, qelVariant* argv) {
    return argc == 1 ? NewString(ArgView(argv[0])) : NewString("");
}

bool Initialise();
void Shutdown();
module_t g_module = {&Initialise, &Shutdown, nullptr, 0};
bool Initialise() {
    ModuleAddCommand(g_module, "qel.Bench.nothing", Nothing, ProxyCallback);
    ModuleAddCommand(g_module, "qel.Bench.echo", Echo, ProxyCallback);
    return true;
}
void Shutdown() { ModuleClear(g_module); }

struct Setup {
    wxInitializer initializer;
    HeadlessForm form{0, "bench"};
    Setup() { CommandCentre::GetSingleton()->Initialise({&g_module}); }
};
Setup& Fixture() {
    static Setup* setup = new Setup();
    return *setup;
}

std::string Script(const std::string& json) {
    return "try { __x(RuvOnCommand(false,0,1,\"" + Base64::encode(json) + "\")) ; } catch (e) { }";
}

void BM_RoundTripWithoutArguments(benchmark::State& state) {
    Setup& setup = Fixture();
    const std::string script = Script("[\"qel.Bench.nothing\"]");
    for (auto _ : state) benchmark::DoNotOptimize(CommandCentre::GetSingleton()->OnCommandUtf8(&setup.form, script));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RoundTripWithoutArguments);

// Heap calls per argument-less call (one warm-up call first).
void BM_RoundTripWithoutArgumentsAllocations(benchmark::State& state) {
    Setup& setup = Fixture();
    const std::string script = Script("[\"qel.Bench.nothing\"]");
    CommandCentre::GetSingleton()->OnCommandUtf8(&setup.form, script);
    long calls = 0;
    g_allocations = 0;
    g_counting = true;
    for (auto _ : state) {
        benchmark::DoNotOptimize(CommandCentre::GetSingleton()->OnCommandUtf8(&setup.form, script));
        ++calls;
    }
    g_counting = false;
    state.counters["allocs/call"] = static_cast<double>(g_allocations) / std::max(1L, calls);
}
BENCHMARK(BM_RoundTripWithoutArgumentsAllocations);

// The peak of the heap held during one 1 MiB echo, as a multiple of the payload (the reply the
// call returns counts; the script text, made before, does not).
void BM_EchoMegabytePeakHeap(benchmark::State& state) {
    Setup& setup = Fixture();
    const std::string payload(1 << 20, 'x');
    const std::string script = Script("[\"qel.Bench.echo\", \"" + payload + "\"]");
    double worst = 0;
    for (auto _ : state) {
        g_held = 0;
        g_peak = 0;
        g_counting = true;
        {
            std::string reply = CommandCentre::GetSingleton()->OnCommandUtf8(&setup.form, script);
            benchmark::DoNotOptimize(reply);
        }
        g_counting = false;
        worst = std::max(worst, static_cast<double>(g_peak) / payload.size());
    }
    state.counters["peak/payload"] = worst;
}
BENCHMARK(BM_EchoMegabytePeakHeap)->Iterations(5);

void BM_RoundTripEchoString(benchmark::State& state) {
    Setup& setup = Fixture();
    const std::string payload(static_cast<size_t>(state.range(0)), 'x');
    const std::string script = Script("[\"qel.Bench.echo\", \"" + payload + "\"]");
    for (auto _ : state) benchmark::DoNotOptimize(CommandCentre::GetSingleton()->OnCommandUtf8(&setup.form, script));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RoundTripEchoString)->Arg(1 << 10)->Arg(64 << 10)->Arg(1 << 20);

// The floor of a 1 MiB echo in the same run: one copy of the payload and the project's own
// Base64 decode and encode of it.
void BM_BaselineMemcpyBase64Megabyte(benchmark::State& state) {
    const std::string payload(1 << 20, 'x');
    const std::string encoded = Base64::encode(payload);
    std::string copy(payload.size(), '\0');
    for (auto _ : state) {
        std::memcpy(&copy[0], payload.data(), payload.size());
        benchmark::DoNotOptimize(copy);
        benchmark::DoNotOptimize(Base64::decode(encoded));
        benchmark::DoNotOptimize(Base64::encode(copy));
    }
    state.SetBytesProcessed(state.iterations() * payload.size());
}
BENCHMARK(BM_BaselineMemcpyBase64Megabyte);

void BM_Base64EncodeMegabyte(benchmark::State& state) {
    const std::string payload(1 << 20, 'x');
    for (auto _ : state) benchmark::DoNotOptimize(Base64::encode(payload));
    state.SetBytesProcessed(state.iterations() * payload.size());
}
BENCHMARK(BM_Base64EncodeMegabyte);

}  // namespace
