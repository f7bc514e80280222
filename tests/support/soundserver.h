// A private PulseAudio sound server with a null output for tests: its own runtime folder and
// socket in a temporary folder, anonymous access. Start() points this process's environment
// (HOME, XDG_RUNTIME_DIR, PULSE_RUNTIME_PATH, PULSE_SERVER) at it, so ALSA's pulse plug-in,
// pactl and child processes reach it. Stopped when the object goes.
#pragma once

#include "support/testsupport.h"

#include <sys/types.h>

#include <string>

namespace testsupport {

class SoundServer {
public:
    SoundServer() = default;
    ~SoundServer();
    SoundServer(const SoundServer&) = delete;
    SoundServer& operator=(const SoundServer&) = delete;

    // False when the server did not start or its socket did not appear (bounded).
    bool Start();
    // "unix:<socket>", the value of PULSE_SERVER.
    std::string ServerAddress() const { return "unix:" + (m_dir / "native"); }

private:
    TempDir m_dir;
    pid_t m_pid = -1;
};

}  // namespace testsupport
