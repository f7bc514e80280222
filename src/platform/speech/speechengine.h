// One espeak-ng synthesizer for the whole process, owned by a thread of its own, started (and the
// library loaded, espeakapi.h) on the first Say; without the library texts end unspoken. Texts
// are spoken one after another in call order; each belongs to an owner (a number the caller
// picks) and ends with its callback when it was spoken to its end.
//
//   speech::SpeechEngine& engine = speech::SpeechEngine::GetSingleton();
//   engine.Say(owner, "hello", [] { /* spoken to its end: any thread */ });
//   engine.Stop(owner);        // its texts end without callbacks
//   engine.Shutdown(2000);     // at process end
//
// A text is plain UTF-8 (no markup: "<" is spoken as written); invalid UTF-8 and the empty text
// end normally. The samples (22,050 Hz mono) go to the sound output; when it cannot be opened or
// fails, they are dropped and the text still ends. A text has ended when the synthesis has
// returned and the output has drained (bounded by the text's duration plus 2 s).
#pragma once

#include "speech/soundoutput.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace speech {

class SpeechEngine {
public:
    using Finished = std::function<void()>;
    using OutputFactory = std::function<std::unique_ptr<SoundOutput>()>;
    using LibraryGuard = std::function<void(const std::function<void()>& start)>;

    static SpeechEngine& GetSingleton();

    // Stops the owner's current text and drops its waiting ones (no callbacks), then queues
    // this one. Returns at once.
    void Say(uint64_t owner, std::string utf8Text, Finished finished);
    // The owner's texts end without callbacks.
    void Stop(uint64_t owner);
    // Stops every text without callbacks, ends the thread (waiting at most boundMs) and the
    // synthesizer. A later Say starts them again. False when the thread did not end in time.
    bool Shutdown(int boundMs);

    // Where the samples go (ALSA's "default" unless replaced); taken when the thread starts.
    void SetOutputFactory(OutputFactory factory);
    // The synthesizer's and the output's start read the process environment by themselves
    // (getenv), on the speech thread: they run inside guard(start), which holds off whatever
    // may change the environment meanwhile (setenv may move it under a reader). Without one
    // they run as they are.
    void SetLibraryGuard(LibraryGuard guard);
    // True while a text is being spoken or waits (tests).
    bool Busy();

    struct State;

private:
    SpeechEngine();
    std::shared_ptr<State> m_state;
};

}  // namespace speech
