// The RealMedia module's constant command table.
#include "modules/realmedia/qelrealmedia.h"

using inert::Answer;

const inert::Command qelRealMedia::kCommands[] = {
    {"qel.RealMedia.create", Answer::MinusOne},
    {"qel.RealMedia.close", Answer::Zero},
    {"qel.RealMedia.fullscreen", Answer::Zero},
    {"qel.RealMedia.hide", Answer::Zero},
    {"qel.RealMedia.mute", Answer::Zero},
    {"qel.RealMedia.normalSize", Answer::Zero},
    {"qel.RealMedia.pause", Answer::Zero},
    {"qel.RealMedia.play", Answer::Zero},
    {"qel.RealMedia.show", Answer::Zero},
    {"qel.RealMedia.stop", Answer::Zero},
    {"qel.RealMedia.get_duration", Answer::Zero},
    {"qel.RealMedia.get_height", Answer::Zero},
    {"qel.RealMedia.set_height", Answer::Zero},
    {"qel.RealMedia.get_isInstalled", Answer::False},
    {"qel.RealMedia.get_position", Answer::Zero},
    {"qel.RealMedia.set_position", Answer::Zero},
    {"qel.RealMedia.get_visible", Answer::False},
    {"qel.RealMedia.set_visible", Answer::Zero},
    {"qel.RealMedia.get_width", Answer::Zero},
    {"qel.RealMedia.set_width", Answer::Zero},
    {"qel.RealMedia.get_x", Answer::Zero},
    {"qel.RealMedia.set_x", Answer::Zero},
    {"qel.RealMedia.get_y", Answer::Zero},
    {"qel.RealMedia.set_y", Answer::Zero},
};
const size_t qelRealMedia::kCommandCount = sizeof(kCommands) / sizeof(kCommands[0]);

module_t qelRealMedia::g_module = {qelRealMedia::Initialise, qelRealMedia::Shutdown, nullptr, 0};

module_t* qelRealMedia::GetModule() {
    if (!g_module.Initialise) g_module = {Initialise, Shutdown, nullptr, 0};
    return &g_module;
}

bool qelRealMedia::Initialise() {
    inert::Register(g_module, kCommands, kCommandCount);
    return true;
}

void qelRealMedia::Shutdown() { ModuleClear(g_module); }
