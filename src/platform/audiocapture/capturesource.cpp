// The ALSA capture source.
#include "audiocapture/capturesource.h"

#include <alsa/asoundlib.h>

#include <chrono>
#include <thread>

namespace audiocapture {
namespace {

void QuietAlsaErrors(const char*, int, const char*, int, const char*, ...) {}

class AlsaCapture : public CaptureSource {
public:
    AlsaCapture(snd_pcm_t* pcm, int rate) : m_pcm(pcm), m_rate(rate) {}
    ~AlsaCapture() override { snd_pcm_close(m_pcm); }
    int Rate() const override { return m_rate; }
    int Channels() const override { return 2; }
    // Polling does not wake for every plug-in (PulseAudio's does not), so the device is read
    // without blocking and the thread naps while nothing has come in.
    int Read(float* buffer, int frames) override {
        const snd_pcm_sframes_t got = snd_pcm_readi(m_pcm, buffer, static_cast<snd_pcm_uframes_t>(frames));
        if (got == -EAGAIN) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return 0;
        }
        if (got < 0) {
            if (snd_pcm_recover(m_pcm, static_cast<int>(got), 1) < 0) return -1;
            return 0;
        }
        return static_cast<int>(got);
    }

private:
    snd_pcm_t* m_pcm;
    int m_rate;
};

}  // namespace

std::unique_ptr<CaptureSource> OpenDefaultCapture(int preferredRate) {
    snd_lib_error_set_handler(QuietAlsaErrors);
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK) < 0) return nullptr;
    const int rate = preferredRate == 44100 ? 44100 : 48000;
    if (snd_pcm_set_params(pcm, SND_PCM_FORMAT_FLOAT_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 2, rate, 1, 200000) < 0) {
        snd_pcm_close(pcm);
        return nullptr;
    }
    // A capture stream waits for its start; the first read would start it too.
    snd_pcm_start(pcm);
    return std::make_unique<AlsaCapture>(pcm, rate);
}

}  // namespace audiocapture
