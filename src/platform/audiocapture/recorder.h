// A recording into an M4A file: AAC LC at a chosen rate and channel count, fed from a capture
// source. Two joinable threads: the capture thread only reads the source into a ring that holds
// several seconds of sound, so a machine too busy to encode in time loses nothing; the encoding
// thread takes the ring's sound on (resample -> FIFO -> encode -> mux).
//
//   auto recorder = Recorder::Prepare(44100, 2);          // null: the encoder refuses them
//   auto source = OpenDefaultCapture(44100);              // null: no input device
//   if (recorder && source && recorder->Start(std::move(source), "/tmp/a.m4a")) ... Stop();
#pragma once

#include "audiocapture/capturesource.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace audiocapture {

class Recorder {
public:
    // How long Start waits at most for the source's first sound.
    static constexpr int kFirstSoundWaitMs = 5000;
    // How many seconds of sound the ring between the threads holds.
    static constexpr int kRingSeconds = 8;

    // Opens the AAC encoder for rate and channels; null when it refuses them.
    static std::unique_ptr<Recorder> Prepare(int rate, int channels);
    ~Recorder();  // stops and completes a running recording

    // Creates the file exclusively (it must not exist), writes the header and starts the threads;
    // returns once the source has handed over its first sound (kFirstSoundWaitMs at most). That
    // sound and what the source then holds came in before the return and are dropped: the
    // recording holds the sound from the return on. False, with nothing left on disk, when that
    // fails.
    bool Start(std::unique_ptr<CaptureSource> source, const std::string& path);
    // Takes in what the source holds up to now, stops the threads, encodes what is left and
    // completes the file; sound the recording lost is logged (syslog). Safe to call twice.
    void Stop();
    bool Running() const { return m_capture.joinable(); }

    // Sound the current or last recording lost: the source's overruns (it was not read in time)
    // and the frames that found the ring full (it was not encoded in time).
    struct Losses {
        long overruns = 0;
        long droppedFrames = 0;
    };
    Losses Lost() const { return {m_overruns.load(), m_dropped.load()}; }

    struct State;

private:
    Recorder() = default;
    void Capture();
    void Encode();
    void Push(const float* frames, int count);
    int Pop(float* frames, int count);

    std::unique_ptr<State> m_state;
    std::unique_ptr<CaptureSource> m_source;
    std::string m_path;
    std::thread m_capture, m_encoder;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_captureDone{false};
    std::atomic<bool> m_firstSound{false};
    std::atomic<long> m_overruns{0}, m_dropped{0};
    std::mutex m_wakeMutex;
    std::condition_variable m_wake;  // sound in the ring, the first sound, the capture's end

    // The ring: interleaved frames, written only by the capture thread and read only by the
    // encoding thread; the positions count frames from the start and only grow.
    int m_channels = 0;
    std::vector<float> m_ring;
    size_t m_ringFrames = 0;
    std::atomic<uint64_t> m_written{0}, m_read{0};
};

}  // namespace audiocapture
