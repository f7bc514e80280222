// A recording into an M4A file: AAC LC at a chosen rate and channel count, fed from a capture
// source by one joinable thread (read -> resample -> FIFO -> encode -> mux).
//
//   auto recorder = Recorder::Prepare(44100, 2);          // null: the encoder refuses them
//   auto source = OpenDefaultCapture(44100);              // null: no input device
//   if (recorder && source && recorder->Start(std::move(source), "/tmp/a.m4a")) ... Stop();
#pragma once

#include "audiocapture/capturesource.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace audiocapture {

class Recorder {
public:
    // Opens the AAC encoder for rate and channels; null when it refuses them.
    static std::unique_ptr<Recorder> Prepare(int rate, int channels);
    ~Recorder();  // stops and completes a running recording

    // Creates the file exclusively (it must not exist), writes the header and starts the capture
    // thread. False, with nothing left on disk, when that fails.
    bool Start(std::unique_ptr<CaptureSource> source, const std::string& path);
    // Stops the thread, flushes the encoder and completes the file. Safe to call twice.
    void Stop();
    bool Running() const { return m_thread.joinable(); }

    struct State;

private:
    Recorder() = default;
    void Run();

    std::unique_ptr<State> m_state;
    std::unique_ptr<CaptureSource> m_source;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
};

}  // namespace audiocapture
