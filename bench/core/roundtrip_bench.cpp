// The round trip of one movie call through the command centre: script text in, reply text out.
#include "common/headlessform.h"
#include "core/commandcentre.h"
#include "core/eventdispatcher.h"
#include "core/moduleframe.h"
#include "package/base64.h"

#include <benchmark/benchmark.h>
#include <wx/app.h>
#include <wx/init.h>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <vector>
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

// Sends "onPing" back to the calling instance (from the command thread when called async).
qelVariant Ping(const vorn4CallInfo_t* info, int, qelVariant*) {
    EventDispatcher(info->formId, info->instanceId).SendEvent("onPing", std::string("{ }"));
    return NewBool(true);
}

constexpr CommandRow kCommands[] = {
    {"qel.Bench.nothing", Nothing},
    {"qel.Bench.echo", Echo},
    {"qel.Bench.ping", Ping},
};
module_t* BenchModule() { return ModuleFrame<kCommands>::Get(); }

struct Setup {
    wxInitializer initializer;
    HeadlessForm form{0, "bench"};
    Setup() { CommandCentre::GetSingleton()->Initialise({BenchModule()}); }
};
Setup& Fixture() {
    static Setup* setup = new Setup();
    return *setup;
}

std::string Script(const std::string& json, bool async = false) {
    return std::string("try { __x(RuvOnCommand(") + (async ? "true" : "false") + ",0,1,\"" + Base64::encode(json) +
           "\")) ; } catch (e) { }";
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

// An asynchronous call until its event is back in the movie: the call queued by the main
// thread, run on the command thread, its event posted back and delivered to the form by the main
// loop (spun here). p50 and p99 of the wall time of each, in microseconds.
void BM_AsyncCallToEventLatency(benchmark::State& state) {
    Setup& setup = Fixture();
    const std::string script = Script("[\"qel.Bench.ping\"]", true);
    std::atomic<bool> arrived{false};
    setup.form.onEvent = [&](const RecordedEvent& event) {
        if (event.name == "onPing") arrived = true;
    };
    std::vector<double> samples;
    samples.reserve(static_cast<size_t>(state.max_iterations));
    for (auto _ : state) {
        arrived = false;
        const auto start = std::chrono::steady_clock::now();
        CommandCentre::GetSingleton()->OnCommandUtf8(&setup.form, script);
        const auto bound = start + std::chrono::seconds(10);
        while (!arrived && std::chrono::steady_clock::now() < bound) wxAppConsole::GetInstance()->ProcessPendingEvents();
        samples.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    setup.form.onEvent = nullptr;
    setup.form.TakeEvents();
    std::sort(samples.begin(), samples.end());
    if (!samples.empty()) {
        state.counters["p50_us"] = samples[samples.size() / 2];
        state.counters["p99_us"] = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
    }
}
BENCHMARK(BM_AsyncCallToEventLatency)->Iterations(3000)->UseRealTime();

void BM_Base64EncodeMegabyte(benchmark::State& state) {
    const std::string payload(1 << 20, 'x');
    for (auto _ : state) benchmark::DoNotOptimize(Base64::encode(payload));
    state.SetBytesProcessed(state.iterations() * payload.size());
}
BENCHMARK(BM_Base64EncodeMegabyte);

}  // namespace
