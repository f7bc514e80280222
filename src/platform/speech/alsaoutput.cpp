#include "speech/soundoutput.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

namespace speech {
namespace {

// How long a write may make no progress (repeated recoveries) before the device counts as failed.
constexpr int kStallMs = 2000;
// The device's buffer: short, so that a stop is heard at once and the synthesis stays paced.
constexpr unsigned kLatencyUs = 200000;
// Silence written after a text: the device's buffer and a sound server's buffer behind it.
constexpr unsigned kFlushUs = 2 * kLatencyUs + 100000;

void SilentAlsaErrors(const char*, int, const char*, int, const char*, ...) {}

class AlsaOutput : public SoundOutput {
public:
    explicit AlsaOutput(std::string device) : m_device(std::move(device)) {
        snd_lib_error_set_handler(SilentAlsaErrors);
    }
    ~AlsaOutput() override { Close(); }

    bool Open(int sampleRate) override {
        Close();
        m_rate = sampleRate > 0 ? sampleRate : 22050;
        // Blocking writes pace the synthesis; the device's short buffer bounds each one. (The
        // sound server's plug-in in non-blocking mode stalls its stream.)
        if (snd_pcm_open(&m_pcm, m_device.c_str(), SND_PCM_STREAM_PLAYBACK, 0) < 0) {
            m_pcm = nullptr;
            return false;
        }
        if (snd_pcm_set_params(m_pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1,
                               static_cast<unsigned>(m_rate), 1, kLatencyUs) < 0) {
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
        // Silence pushes the last samples through the device's buffer and a sound server's own
        // (a drain has no bound of its own); the silence is then dropped with the device.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(boundMs, 0));
        const std::vector<int16_t> silence(static_cast<size_t>(m_rate) / 100, 0);
        const int chunks = static_cast<int>(kFlushUs / 10000);
        for (int i = 0; i < chunks && m_pcm && std::chrono::steady_clock::now() < end; ++i)
            if (!Write(silence.data(), silence.size(), stopped) || (stopped && stopped())) break;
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
    int m_rate = 22050;
};

}  // namespace

std::unique_ptr<SoundOutput> MakeAlsaOutput(const std::string& device) { return std::make_unique<AlsaOutput>(device); }

}  // namespace speech
