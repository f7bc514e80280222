// A sound output for the speech tests: takes the samples at a chosen pace and records what it
// was given; and the application fixture whose speech goes to it.
#pragma once

#include "appfixture.h"
#include "speech/soundoutput.h"
#include "speech/speechengine.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

struct FakeOutputRecord {
    std::atomic<long> samples{0};
    std::atomic<long> largestWrite{0};
    std::atomic<int> opens{0};
    // Samples per second the output takes; 0 takes them at once.
    std::atomic<int> pace{0};
    std::atomic<bool> failOpen{false};
};

class FakeOutput : public speech::SoundOutput {
public:
    explicit FakeOutput(std::shared_ptr<FakeOutputRecord> record) : m_record(std::move(record)) {}
    bool Open(int) override {
        ++m_record->opens;
        return !m_record->failOpen;
    }
    bool Write(const int16_t*, size_t count, const std::function<bool()>& stopped) override {
        if (static_cast<long>(count) > m_record->largestWrite) m_record->largestWrite = static_cast<long>(count);
        const int pace = m_record->pace;
        if (pace > 0) {
            const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(count * 1000000L / pace);
            while (std::chrono::steady_clock::now() < end && !(stopped && stopped()))
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        m_record->samples += static_cast<long>(count);
        return true;
    }
    void Drain(int, const std::function<bool()>&) override {}
    void Close() override {}

private:
    std::shared_ptr<FakeOutputRecord> m_record;
};

// The application fixture with the speech engine's output a FakeOutput that fills record.
class FakeOutputFixture : public ApplicationFixture {
protected:
    void SetUp() override {
        auto shared = record;
        speech::SpeechEngine::GetSingleton().SetOutputFactory([shared] { return std::make_unique<FakeOutput>(shared); });
        ApplicationFixture::SetUp();
    }
    void TearDown() override {
        ApplicationFixture::TearDown();
        speech::SpeechEngine::GetSingleton().SetOutputFactory(nullptr);
    }

    std::shared_ptr<FakeOutputRecord> record = std::make_shared<FakeOutputRecord>();
};
