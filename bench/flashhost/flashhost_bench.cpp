// The Flash host with the stand-in plug-in: a movie's call through NPN_Evaluate, an event into
// the movie through the scriptable object, and a movie streamed from memory.
#include "../player/shownform.h"
#include "core/commandcentre.h"
#include "core/moduleframe.h"
#include "flashhost/browserfuncs.h"
#include "flashhost/flashhost.h"
#include "flashhost/flashinstance.h"
#include "package/base64.h"
#include "swfmovie/testswf.h"

#include <benchmark/benchmark.h>
#include <wx/init.h>

#include <cstdlib>

namespace {

qelVariant Answer(const vorn4CallInfo_t*, int, qelVariant*) { return NewInt(42); }
qelVariant Exit(const vorn4CallInfo_t*, int, qelVariant*) { return NewBool(true); }

constexpr CommandRow kCommands[] = {
    {"qel.Bench.answer", Answer},
    {"qel.Application.exitWithCode", Exit},
};
module_t* BenchModule() { return ModuleFrame<kCommands>::Get(); }

using benchplayer::View;

class Form : public VornForm {
public:
    explicit Form(View& view) : m_view(view) {}
    int GetId() const override { return 0; }
    wxString get_name() const override { return "bench"; }
    bool IsAS3() const override { return true; }
    wxString GetTempMoviePath() const override { return wxString(); }
    bool CallFunction(const std::string& request, std::string& result) override {
        return m_view.CallFunctionUtf8(request, result);
    }

private:
    View& m_view;
};

struct Setup {
    wxInitializer initializer;
    std::unique_ptr<View> view;
    std::unique_ptr<Form> form;
    void (*reset)() = nullptr;
    Setup() {
        CommandCentre::GetSingleton()->Initialise({BenchModule()});
        FlashHost* host = FlashHost::GetSingleton();
        if (!host->Initialise(std::string(QEL_BINARY_DIR) + "/standin/Flash Player.plugin")) abort();
        reset = reinterpret_cast<void (*)()>(host->GetLibrary()->GetSymbol("StandIn_Reset"));
        view = std::make_unique<View>(host->m_pluginFuncs);
        view->m_formId = 0;
        form = std::make_unique<Form>(*view);
        CommandCentre::GetSingleton()->AddForm(0, form.get());
        if (!view->New(nullptr, createParams_t())) abort();
    }
};
Setup& Fixture() {
    static Setup* setup = new Setup();
    return *setup;
}

// The host's half of a movie's call: script text in, a string reply out.
void BM_EvaluateSynchronousCall(benchmark::State& state) {
    Setup& s = Fixture();
    const std::string script = "try { __flash__toXML(RuvOnCommand(false,0,1,\"" +
                               Base64::encode("[\"qel.Bench.answer\"]") + "\")) ; } catch (e) { \"<undefined/>\"; }";
    NPString text = {script.data(), static_cast<uint32_t>(script.size())};
    for (auto _ : state) {
        NPVariant value;
        RUV_NPN_Evaluate(s.view->GetNPP(), nullptr, &text, &value);
        benchmark::DoNotOptimize(value.value.stringValue.UTF8Characters);
        RUV_NPN_ReleaseVariantValue(&value);
    }
}
BENCHMARK(BM_EvaluateSynchronousCall);

// An event into the movie: the invoke request through has-method and invoke of the plug-in.
void BM_EventIntoTheMovie(benchmark::State& state) {
    Setup& s = Fixture();
    const std::string request = CommandCentre::MakeEventRequest("onTick", 3, "{ \"n\": 1 }");
    std::string reply;
    for (auto _ : state) {
        s.view->CallFunctionUtf8(request, reply);
        s.reset();
    }
}
BENCHMARK(BM_EventIntoTheMovie);

// A whole movie: streamed in 30720-byte chunks, walked, and its script of calls run through the
// plug-in, the host and the command centre.
void BM_MovieWithCalls(benchmark::State& state) {
    Setup& s = Fixture();
    std::string script = "handshake\n";
    for (int i = 0; i < 100; ++i) script += "call sync 1 [\"qel.Bench.answer\"]\n";
    script += "# " + std::string(static_cast<size_t>(state.range(0)), 'x') + "\n";
    const std::vector<unsigned char> movie = testswf::MakeTestSwf(10, 550, 400, 0xffffff, script, false);
    for (auto _ : state) {
        if (!s.view->LoadSwfFromRam(movie.data(), movie.size())) state.SkipWithError("movie refused");
        s.reset();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * movie.size()));
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_MovieWithCalls)->Arg(1 << 10)->Arg(1 << 20);

}  // namespace
