// The ALSA capture source.
#include "audiocapture/capturesource.h"

#include <alsa/asoundlib.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace audiocapture {
namespace {

void QuietAlsaErrors(const char*, int, const char*, int, const char*, ...) {}

// The device's own buffer: what it keeps while its reader is held up.
constexpr unsigned kDeviceBufferUs = 200000;

class AlsaCapture : public CaptureSource {
public:
    AlsaCapture(snd_pcm_t* pcm, int rate) : m_pcm(pcm), m_rate(rate) {}
    ~AlsaCapture() override { snd_pcm_close(m_pcm); }
    int Rate() const override { return m_rate; }
    int Channels() const override { return 2; }
    // Polling does not wake for every plug-in (PulseAudio's does not), so the device is read
    // without blocking and the thread naps while nothing has come in.
    int Read(float* buffer, int frames) override {
        const int got = ReadHeld(buffer, frames);
        if (got == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return got;
    }
    int ReadHeld(float* buffer, int frames) override {
        const snd_pcm_sframes_t got = snd_pcm_readi(m_pcm, buffer, static_cast<snd_pcm_uframes_t>(frames));
        if (got == -EAGAIN) return 0;
        if (got < 0) {
            if (got == -EPIPE || got == -ESTRPIPE) ++m_overruns;
            if (snd_pcm_recover(m_pcm, static_cast<int>(got), 1) < 0) return -1;
            return 0;
        }
        return static_cast<int>(got);
    }
    long Overruns() const override { return m_overruns; }

private:
    snd_pcm_t* m_pcm;
    int m_rate;
    std::atomic<long> m_overruns{0};
};

}  // namespace

std::unique_ptr<CaptureSource> OpenDefaultCapture(int preferredRate) {
    snd_lib_error_set_handler(QuietAlsaErrors);
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK) < 0) return nullptr;
    const int rate = preferredRate == 44100 ? 44100 : 48000;
    if (snd_pcm_set_params(pcm, SND_PCM_FORMAT_FLOAT_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 2, rate, 1, kDeviceBufferUs) < 0) {
        snd_pcm_close(pcm);
        return nullptr;
    }
    return std::make_unique<AlsaCapture>(pcm, rate);
}

}  // namespace audiocapture
