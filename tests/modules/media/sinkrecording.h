// Recording through the real ALSA "default" input from a private PulseAudio server
// (testsupport::SoundServer, started once per test program) whose default source is the monitor
// of the null sink "cap", and a tone the server plays into that sink.
#pragma once

#include "audiocapture/capturesource.h"
#include "support/soundserver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// A 440 Hz tone played into a sink by the server itself (module-sine), for the life of the
// object. The server makes it on its own clock: when a loaded machine holds the server back it
// renders the blocks it owes at once, so the sink's monitor loses none of it (a player process
// that falls behind leaves gaps instead).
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

class SinkRecordingTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server = new testsupport::SoundServer();
        started = server->Start("cap");
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(started) << "the sound server did not start"; }

    // Sound reaches the default input (the server may take a while on a busy machine).
    static bool SoundFlows() {
        auto source = audiocapture::OpenDefaultCapture(48000);
        if (!source) return false;
        std::vector<float> buffer(2 * 1024);
        long frames = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (frames < 4800 && std::chrono::steady_clock::now() < end) {
            const int got = source->Read(buffer.data(), 1024);
            if (got < 0) return false;
            frames += got;
        }
        return frames >= 4800;
    }

    inline static testsupport::SoundServer* server = nullptr;
    inline static bool started = false;
};
