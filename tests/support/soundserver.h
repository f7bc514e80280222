// A private PulseAudio server for tests: its own runtime folder and socket (the environment of
// this process points PulseAudio clients at it, and its $HOME holds an .asoundrc that makes it
// ALSA's "default"), a null output, and stopped when the object goes. Start it before the first ALSA call of the process: ALSA
// decides at its first configuration read whether "default" goes to PulseAudio.
#pragma once

#include "support/testsupport.h"

#include <sys/types.h>

#include <string>
#include <vector>

namespace testsupport {

class SoundServer {
public:
    SoundServer() = default;
    ~SoundServer();
    SoundServer(const SoundServer&) = delete;
    SoundServer& operator=(const SoundServer&) = delete;

    // Starts the server with a null sink; with a sink name, that sink's monitor becomes the
    // default source, so that what is played into the sink is what "default" records.
    // False when it did not come up in time.
    bool Start(const std::string& sinkName = "");
    // Runs a program (argv[0] found on PATH) with this server's environment and waits for it;
    // its exit status, or -1.
    static int Run(const std::vector<std::string>& args);

private:
    TempDir m_dir;
    pid_t m_pid = -1;
};

}  // namespace testsupport
