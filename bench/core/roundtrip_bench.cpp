// The round trip of one movie call through the command centre: script text in, reply text out.
#include "common/headlessform.h"
#include "core/commandcentre.h"
#include "core/moduleframe.h"
#include "package/base64.h"

#include <benchmark/benchmark.h>
#include <wx/init.h>

namespace {

qelVariant Nothing(const vorn4CallInfo_t*, int, qelVariant*) { return NewInt(0); }
qelVariant Echo(const vorn4CallInfo_t*, int argc, qelVariant* argv) {
    return argc == 1 ? NewString(ArgUtf8(argv[0])) : NewString("");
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

void BM_RoundTripEchoString(benchmark::State& state) {
    Setup& setup = Fixture();
    const std::string payload(static_cast<size_t>(state.range(0)), 'x');
    const std::string script = Script("[\"qel.Bench.echo\", \"" + payload + "\"]");
    for (auto _ : state) benchmark::DoNotOptimize(CommandCentre::GetSingleton()->OnCommandUtf8(&setup.form, script));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RoundTripEchoString)->Arg(1 << 10)->Arg(64 << 10)->Arg(1 << 20);

void BM_Base64EncodeMegabyte(benchmark::State& state) {
    const std::string payload(1 << 20, 'x');
    for (auto _ : state) benchmark::DoNotOptimize(Base64::encode(payload));
    state.SetBytesProcessed(state.iterations() * payload.size());
}
BENCHMARK(BM_Base64EncodeMegabyte);

}  // namespace
