#include "speech/soundoutput.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

namespace speech {
namespace {

// How long a write may make no progress before the device counts as failed.
constexpr int kStallMs = 2000;
// The device's buffer: short, so that a stop is heard at once and the synthesis stays paced.
constexpr unsigned kLatencyUs = 200000;

void SilentAlsaErrors(const char*, int, const char*, int, const char*, ...) {}

class AlsaOutput : public SoundOutput {
public:
    explicit AlsaOutput(std::string device) : m_device(std::move(device)) {
        snd_lib_error_set_handler(SilentAlsaErrors);
    }
    ~AlsaOutput() override { Close(); }

    bool Open(int sampleRate) override {
        Close();
        if (snd_pcm_open(&m_pcm, m_device.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) {
            m_pcm = nullptr;
            return false;
        }
        if (snd_pcm_set_params(m_pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1,
                               static_cast<unsigned>(sampleRate), 1, kLatencyUs) < 0) {
            Close();
            return false;
        }
        return true;
    }

    bool Write(const int16_t* samples, size_t count, const std::function<bool()>& stopped) override {
        if (!m_pcm) return false;
        auto lastProgress = std::chrono::steady_clock::now();
        while (count > 0) {
            if (stopped && stopped()) return true;
            const snd_pcm_sframes_t written = snd_pcm_writei(m_pcm, samples, count);
            if (written > 0) {
                samples += written;
                count -= static_cast<size_t>(written);
                lastProgress = std::chrono::steady_clock::now();
                continue;
            }
            if (written == -EAGAIN || written == 0) {
                snd_pcm_wait(m_pcm, 50);
            } else if (snd_pcm_recover(m_pcm, static_cast<int>(written), 1) < 0) {
                Close();
                return false;
            }
            if (std::chrono::steady_clock::now() - lastProgress > std::chrono::milliseconds(kStallMs)) {
                Close();
                return false;
            }
        }
        return true;
    }

    void Drain(int boundMs, const std::function<bool()>& stopped) override {
        if (!m_pcm) return;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(boundMs, 0));
        // Non-blocking: the drain starts and the state says when it is done.
        if (snd_pcm_drain(m_pcm) == 0) return;
        while (std::chrono::steady_clock::now() < end) {
            if (stopped && stopped()) break;
            const snd_pcm_state_t state = snd_pcm_state(m_pcm);
            if (state != SND_PCM_STATE_DRAINING && state != SND_PCM_STATE_RUNNING) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        snd_pcm_drop(m_pcm);
    }

    void Close() override {
        if (!m_pcm) return;
        snd_pcm_drop(m_pcm);
        snd_pcm_close(m_pcm);
        m_pcm = nullptr;
    }

private:
    std::string m_device;
    snd_pcm_t* m_pcm = nullptr;
};

}  // namespace

std::unique_ptr<SoundOutput> MakeAlsaOutput(const std::string& device) { return std::make_unique<AlsaOutput>(device); }

}  // namespace speech
