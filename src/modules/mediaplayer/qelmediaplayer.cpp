// The MediaPlayer module's constant command table.
#include "modules/mediaplayer/qelmediaplayer.h"

using inert::Answer;

const inert::Command qelMediaPlayer::kCommands[] = {
    {"qel.MediaPlayer.create", Answer::MinusOne},
    {"qel.MediaPlayer.close", Answer::Zero},
    {"qel.MediaPlayer.fastForward", Answer::Zero},
    {"qel.MediaPlayer.fastReverse", Answer::Zero},
    {"qel.MediaPlayer.featureAvailable", Answer::False},
    {"qel.MediaPlayer.hide", Answer::Zero},
    {"qel.MediaPlayer.mute", Answer::Zero},
    {"qel.MediaPlayer.pause", Answer::Zero},
    {"qel.MediaPlayer.play", Answer::Zero},
    {"qel.MediaPlayer.show", Answer::Zero},
    {"qel.MediaPlayer.stop", Answer::Zero},
    {"qel.MediaPlayer.get_balance", Answer::Zero},
    {"qel.MediaPlayer.set_balance", Answer::Zero},
    {"qel.MediaPlayer.get_canScan", Answer::False},
    {"qel.MediaPlayer.get_canSeek", Answer::False},
    {"qel.MediaPlayer.get_currentMarker", Answer::Zero},
    {"qel.MediaPlayer.set_currentMarker", Answer::Zero},
    {"qel.MediaPlayer.get_duration", Answer::Zero},
    {"qel.MediaPlayer.get_height", Answer::Zero},
    {"qel.MediaPlayer.set_height", Answer::Zero},
    {"qel.MediaPlayer.get_isInstalled", Answer::False},
    {"qel.MediaPlayer.get_markerCount", Answer::Zero},
    {"qel.MediaPlayer.get_mediaHeight", Answer::Zero},
    {"qel.MediaPlayer.get_mediaName", Answer::EmptyText},
    {"qel.MediaPlayer.get_mediaWidth", Answer::Zero},
    {"qel.MediaPlayer.get_position", Answer::Zero},
    {"qel.MediaPlayer.set_position", Answer::Zero},
    {"qel.MediaPlayer.get_source", Answer::EmptyText},
    {"qel.MediaPlayer.set_source", Answer::Zero},
    {"qel.MediaPlayer.get_visible", Answer::Zero},
    {"qel.MediaPlayer.set_visible", Answer::Zero},
    {"qel.MediaPlayer.get_volume", Answer::Zero},
    {"qel.MediaPlayer.set_volume", Answer::Zero},
    {"qel.MediaPlayer.get_width", Answer::Zero},
    {"qel.MediaPlayer.set_width", Answer::Zero},
    {"qel.MediaPlayer.get_x", Answer::Zero},
    {"qel.MediaPlayer.set_x", Answer::Zero},
    {"qel.MediaPlayer.get_y", Answer::Zero},
    {"qel.MediaPlayer.set_y", Answer::Zero},
};
const size_t qelMediaPlayer::kCommandCount = sizeof(kCommands) / sizeof(kCommands[0]);

module_t qelMediaPlayer::g_module = {qelMediaPlayer::Initialise, qelMediaPlayer::Shutdown, nullptr, 0};

module_t* qelMediaPlayer::GetModule() {
    if (!g_module.Initialise) g_module = {Initialise, Shutdown, nullptr, 0};
    return &g_module;
}

bool qelMediaPlayer::Initialise() {
    inert::Register(g_module, kCommands, kCommandCount);
    return true;
}

void qelMediaPlayer::Shutdown() { ModuleClear(g_module); }
