/*
 * Runs queued texts through espeak-ng on one background thread and passes the samples to a sound
 * output. Say puts a text in the queue and starts the thread if none runs; Run takes texts in
 * order, and Speak synthesizes each one, with OnSamples receiving the audio during the call.
 * Callers and the thread meet in a shared State: its mutex guards the queue and the run flags,
 * while the atomic stopCurrent interrupts a text in the middle of synthesis. Shutdown asks the
 * thread to end and waits for it within a bound.
 */
#include "speech/speechengine.h"

#include "speech/espeakapi.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace speech {

namespace {

// Audio length per synthesizer callback: at 22,050 Hz, 100 ms is about 2,205 samples. A stop is
// noticed between such blocks, so a larger value delays it.
constexpr int kBufferMs = 100;
constexpr int kDrainSlackMs = 2000;

struct Text {
    uint64_t owner = 0;
    std::string utf8;
    SpeechEngine::Finished finished;
};

}  // namespace

struct SpeechEngine::State {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Text> queue;
    bool running = false;       // the thread exists
    bool stopping = false;      // the thread is asked to end
    bool speaking = false;      // a text is taken from the queue
    bool ended = false;         // the thread has left its loop and let the synthesizer go
    uint64_t currentOwner = 0;
    // Atomic because the sample callback and the output poll it without taking the mutex.
    std::atomic<bool> stopCurrent{false};
    std::thread thread;
    OutputFactory factory;
    LibraryGuard guard;

    // The speech thread's own.
    std::unique_ptr<SoundOutput> output;
    bool outputOpen = false;
    const EspeakApi* espeak = nullptr;  // loaded by the first text
    // Outlives the thread: when the synthesizer is kept after a run, the next thread finds this
    // set and does not initialise again.
    bool synthesizerReady = false;
    int sampleRate = 22050;
    size_t samplesWritten = 0;

    void Run();
    void Speak(Text& text);
    // Drops the owner's waiting texts and stops its current one. The caller holds mutex.
    void StopTextsOf(uint64_t owner) {
        queue.erase(std::remove_if(queue.begin(), queue.end(), [owner](const Text& text) { return text.owner == owner; }),
                    queue.end());
        // Another owner's current text must go on, so the flag is raised only when this owner is
        // the one speaking.
        if (speaking && currentOwner == owner) stopCurrent = true;
    }
};

namespace {

// The synthesizer's callback has no context of its own; one engine per process.
SpeechEngine::State* g_speaking = nullptr;

// Called inside espeak_Synth, on the speech thread. Returning 1 ends the synthesis, 0 continues
// it. After a failed write the remaining samples are dropped but still counted, and the text runs
// to its end.
int OnSamples(short* samples, int count, espeak_EVENT*) {
    SpeechEngine::State* state = g_speaking;
    if (!state || state->stopCurrent.load()) return 1;
    if (samples && count > 0 && state->outputOpen) {
        const auto stopped = [state] { return state->stopCurrent.load(); };
        if (!state->output->Write(reinterpret_cast<const int16_t*>(samples), static_cast<size_t>(count), stopped))
            state->outputOpen = false;
    }
    if (samples && count > 0) state->samplesWritten += static_cast<size_t>(count);
    return state->stopCurrent.load() ? 1 : 0;
}

}  // namespace

void SpeechEngine::State::Speak(Text& text) {
    LibraryGuard startGuard;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Copied under the mutex and called after its release, so a guard that blocks does not
        // hold up Say or Stop.
        startGuard = guard;
    }
    auto startLibraries = [&] {
        if (!synthesizerReady) {
            espeak = LoadEspeak();
            int rate = 0;  // without the library, as when it fails to start: the text ends unspoken
            if (espeak) {
                rate = espeak->espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, kBufferMs, nullptr,
                                                 espeakINITIALIZE_DONT_EXIT);
            }
            if (rate > 0) {
                sampleRate = rate;
                espeak->espeak_SetSynthCallback(OnSamples);
                espeak->espeak_SetVoiceByName("en");
                synthesizerReady = true;
            }
        }
        // The output object is kept from text to text; only the device is opened and closed for
        // each.
        if (!output) output = factory ? factory() : MakeAlsaOutput();
        outputOpen = output && output->Open(sampleRate);
    };
    if (startGuard) startGuard(startLibraries);
    else startLibraries();
    samplesWritten = 0;
    g_speaking = this;
    if (synthesizerReady)
        espeak->espeak_Synth(text.utf8.c_str(), text.utf8.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr,
                             nullptr);
    g_speaking = nullptr;
    const auto stopped = [this] { return stopCurrent.load(); };
    if (outputOpen) {
        // 44,100 samples at 22,050 Hz give 2,000 ms, so the drain may take up to 4,000 ms. The
        // rate is never zero: it starts at 22,050 and is replaced only by a positive one.
        const int durationMs = static_cast<int>(samplesWritten * 1000 / static_cast<size_t>(sampleRate));
        output->Drain(durationMs + kDrainSlackMs, stopped);
    }
    if (output) output->Close();
    outputOpen = false;
}

void SpeechEngine::State::Run() {
    for (;;) {
        Text text;
        {
            std::unique_lock<std::mutex> lock(mutex);
            wake.wait(lock, [this] { return stopping || !queue.empty(); });
            if (stopping) break;
            text = std::move(queue.front());
            queue.pop_front();
            speaking = true;
            currentOwner = text.owner;
            // Cleared in the same locked step that takes the text, so a stop meant for the
            // previous text cannot cut this one, and a later stop is not lost.
            stopCurrent = false;
        }
        Speak(text);
        bool finished = false;
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Decided under the mutex: a Stop or Say of this owner that got the lock first
            // suppresses the callback.
            finished = !stopCurrent.load() && !stopping;
            speaking = false;
            currentOwner = 0;
        }
        // Runs with the mutex released, so the callback may itself call Say or Stop.
        if (finished && text.finished) text.finished();
    }
    // espeak-ng 1.51 hangs in a second espeak_Terminate after initialising again: the
    // synthesizer is terminated once per process and otherwise kept for the next start.
    static bool terminated = false;
    if (synthesizerReady && !terminated) {
        espeak->espeak_Terminate();
        terminated = true;
        synthesizerReady = false;
    }
    output.reset();
    std::lock_guard<std::mutex> lock(mutex);
    ended = true;
}

SpeechEngine& SpeechEngine::GetSingleton() {
    static SpeechEngine* engine = new SpeechEngine();
    return *engine;
}

SpeechEngine::SpeechEngine() : m_state(std::make_shared<State>()) {}

void SpeechEngine::Say(uint64_t owner, std::string utf8Text, Finished finished) {
    State& state = *m_state;
    std::lock_guard<std::mutex> lock(state.mutex);
    // Must come before the push, or the new text would be erased with the owner's old ones.
    state.StopTextsOf(owner);
    state.queue.push_back(Text{owner, std::move(utf8Text), std::move(finished)});
    if (!state.running) {
        state.running = true;
        state.stopping = false;
        state.ended = false;
        // The thread holds its own reference, so the state stays alive even after Shutdown has
        // detached it.
        std::shared_ptr<State> keep = m_state;
        state.thread = std::thread([keep] { keep->Run(); });
    }
    state.wake.notify_all();
}

void SpeechEngine::Stop(uint64_t owner) {
    State& state = *m_state;
    std::lock_guard<std::mutex> lock(state.mutex);
    state.StopTextsOf(owner);
}

bool SpeechEngine::Shutdown(int boundMs) {
    State& state = *m_state;
    std::thread thread;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        if (!state.running) return true;
        state.stopping = true;
        state.stopCurrent = true;
        state.queue.clear();
        thread = std::move(state.thread);
        state.wake.notify_all();
    }
    // Joined only once it has ended, so that a stuck device cannot hold the shut-down.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(boundMs, 0));
    bool ended = false;
    while (!ended) {
        {
            std::lock_guard<std::mutex> lock(state.mutex);
            ended = state.ended;
        }
        if (ended || std::chrono::steady_clock::now() >= end) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!ended) {
        thread.detach();
        return false;
    }
    thread.join();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.running = false;
    state.stopping = false;
    return true;
}

void SpeechEngine::SetOutputFactory(OutputFactory factory) {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->factory = std::move(factory);
    // A running thread uses the output without the mutex, so it is discarded here only when no
    // thread exists.
    if (!m_state->running) m_state->output.reset();
}

void SpeechEngine::SetLibraryGuard(LibraryGuard guard) {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->guard = std::move(guard);
}

// Turns false before the last text's callback has run, since speaking is cleared first.
bool SpeechEngine::Busy() {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->speaking || !m_state->queue.empty();
}

}  // namespace speech
