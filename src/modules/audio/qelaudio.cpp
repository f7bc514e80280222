// The Audio module's command table. The first argument of the working commands stands where an
// object id would and is ignored; nothing is reported to the movie.
#include "modules/audio/qelaudio.h"

#include "core/moduleframe.h"

namespace {

qelVariant create(const vorn4CallInfo_t*, int, qelVariant*) { return NewInt(-1); }

qelVariant isRecording(const vorn4CallInfo_t*, int argc, qelVariant*) {
    if (argc != 1) return NewBool(false);
    return NewBool(qelAudio::g_audio.isRecording());
}

qelVariant startRecording(const vorn4CallInfo_t*, int argc, qelVariant* argv) {
    if (argc != 4 || !argv || ArgHoldsNul(argv[1])) return NewInt(0);
    qelAudio::g_audio.startRecording({ArgString(argv[1]), wxString::Format("%d", ArgInt(argv[2])),
                                      wxString::Format("%d", ArgInt(argv[3]))});
    return NewInt(0);
}

qelVariant stopRecording(const vorn4CallInfo_t*, int argc, qelVariant*) {
    if (argc == 1) qelAudio::g_audio.stopRecording();
    return NewInt(0);
}

}  // namespace

CAudioAPI qelAudio::g_audio;
module_t qelAudio::g_module = {qelAudio::Initialise, qelAudio::Shutdown, nullptr, 0};

module_t* qelAudio::GetModule() {
    if (!g_module.Initialise) g_module = {Initialise, Shutdown, nullptr, 0};
    return &g_module;
}

bool qelAudio::Initialise() {
    ModuleAddCommand(g_module, "qel.Audio.create", create, ProxyCallback);
    ModuleAddCommand(g_module, "qel.Audio.isRecording", isRecording, ProxyCallback);
    ModuleAddCommand(g_module, "qel.Audio.startRecording", startRecording, ProxyCallback);
    ModuleAddCommand(g_module, "qel.Audio.stopRecording", stopRecording, ProxyCallback);
    return true;
}

void qelAudio::Shutdown() {
    g_audio.stopRecording();
    ModuleClear(g_module);
}
