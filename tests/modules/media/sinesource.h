// A capture source for tests: a 440 Hz sine (amplitude 0.5) on every channel, for a given number
// of frames, paced like a device or as fast as it is read. After the end it gives no frames.
// Like a device it can be slow to start (its first reads give nothing) and, once Read has given
// its frames, hold sound that ReadHeld hands over without waiting.
#pragma once

#include "audiocapture/capturesource.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

class SineSource : public audiocapture::CaptureSource {
public:
    SineSource(int rate, int channels, long frames, bool paced, int silentReads = 0, long held = 0)
        : m_rate(rate), m_channels(channels), m_total(frames), m_paced(paced), m_silentReads(silentReads),
          m_held(held) {}
    int Rate() const override { return m_rate; }
    int Channels() const override { return m_channels; }
    int Read(float* buffer, int frames) override {
        if (m_done >= m_total || m_silentReads > 0) {
            --m_silentReads;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return 0;
        }
        if (m_paced) std::this_thread::sleep_for(std::chrono::microseconds(1000000LL * frames / m_rate));
        const int n = Give(buffer, std::min<long>(frames, m_total - m_done));
        m_done += n;
        return n;
    }
    int ReadHeld(float* buffer, int frames) override {
        if (!Finished()) return 0;
        const long n = std::min<long>(frames, m_held);
        m_held -= n;
        return Give(buffer, n);
    }
    bool Finished() const { return m_done >= m_total; }
    long Done() const { return m_done; }    // frames given by Read
    long Given() const { return m_given; }  // and by ReadHeld

private:
    int Give(float* buffer, long n) {
        for (long i = 0; i < n; ++i) {
            const float value = 0.5f * std::sin(2 * M_PI * 440.0 * double(m_given + i) / m_rate);
            for (int c = 0; c < m_channels; ++c) buffer[i * m_channels + c] = value;
        }
        m_given += n;
        return static_cast<int>(n);
    }

    int m_rate, m_channels;
    long m_total;
    bool m_paced;
    std::atomic<int> m_silentReads;
    std::atomic<long> m_held;
    std::atomic<long> m_done{0};
    std::atomic<long> m_given{0};
};
