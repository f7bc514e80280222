// Where synthesized speech goes: 16-bit mono samples at one rate, written as they come.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace speech {

class SoundOutput {
public:
    virtual ~SoundOutput() = default;
    // False when the device cannot be opened; the samples are then dropped.
    virtual bool Open(int sampleRate) = 0;
    // Blocks until the samples are taken (this paces the synthesis), or stopped() turns true, or
    // the device fails: false then, and the output is unusable until the next Open.
    virtual bool Write(const int16_t* samples, size_t count, const std::function<bool()>& stopped) = 0;
    // Waits until what was written has been played, at most boundMs or until stopped().
    virtual void Drain(int boundMs, const std::function<bool()>& stopped) = 0;
    // Drops what is still queued and closes the device.
    virtual void Close() = 0;
};

// ALSA's PCM of that name (S16_LE, mono); its error lines on stderr are silenced.
std::unique_ptr<SoundOutput> MakeAlsaOutput(const std::string& device = "default");

}  // namespace speech
