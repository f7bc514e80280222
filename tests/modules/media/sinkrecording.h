// A 440 Hz tone played into a sink of the private sound server (testsupport::SoundServer) by the
// server itself (module-sine), for the life of the object. The server makes it on its own clock:
// when a loaded machine holds the server back it renders the blocks it owes at once, so the
// sink's monitor loses none of it (a player process that falls behind leaves gaps instead).
#pragma once

#include "support/soundserver.h"

#include <cstdio>
#include <cstdlib>
#include <string>

class SinkTone {
public:
    explicit SinkTone(const std::string& sink) {
        if (FILE* out = popen(("pactl load-module module-sine sink=" + sink + " frequency=440").c_str(), "r")) {
            char line[64] = {};
            if (fgets(line, sizeof line, out)) m_module = std::atoi(line);
            if (pclose(out) != 0) m_module = -1;
        }
    }
    ~SinkTone() {
        if (m_module >= 0) testsupport::SoundServer::Run({"pactl", "unload-module", std::to_string(m_module)});
    }
    SinkTone(const SinkTone&) = delete;
    SinkTone& operator=(const SinkTone&) = delete;
    bool Playing() const { return m_module >= 0; }

private:
    int m_module = -1;
};
