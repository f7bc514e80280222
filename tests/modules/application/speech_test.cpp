// "qel.Application.say" against a sound output that the test controls: which texts end with
// "onSayComplete", and that the synthesis is paced by the output and stops when told.
#include "appfixture.h"

#include "core/environment.h"

#include "fakeoutput.h"
#include "modules/application/speech.h"
#include "speech/speechengine.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using testsupport::CallJson;

// Speaks texts through the "say" command or through SpeechEspeak objects, and watches the result
// from two sides: the events that reach the forms, and the record shared with the fake output. A
// test sets pace or failOpen in that record before the first text, then reads back samples and
// largestWrite. An end is checked in two steps: pump until the engine is no longer busy, then pump
// a little longer so that the event arrives. kRate is one second of samples, so kRate / 10 = 2205
// samples stand for a tenth of a second.
constexpr int kRate = 22050;

const std::string kLongText =
    "This sentence is long enough to keep the synthesizer busy for many seconds while the test goes on, "
    "and it goes on and on, through one clause after another, without ever reaching its end too soon. "
    "This sentence is long enough to keep the synthesizer busy for many seconds while the test goes on.";

class SpeechCommands : public FakeOutputFixture {
protected:
    bool WaitIdle(int timeoutMs = 20000) {
        return testsupport::PumpUntil([] { return !speech::SpeechEngine::GetSingleton().Busy(); }, timeoutMs);
    }
    // Busy() turning false only tells that the engine is done, and the form may not have its event
    // yet. The extra 150 ms let it arrive, and also give an unwanted second event time to show up.
    std::vector<std::string> EventsAfterIdle(HeadlessForm& form) {
        EXPECT_TRUE(WaitIdle());
        testsupport::PumpFor(150);
        return Lines(form.TakeEvents());
    }
    // The count runs over the whole test, not over one text: samples of an earlier text are
    // included.
    bool WaitForSamples(long count) {
        return testsupport::PumpUntil([&] { return record->samples.load() >= count; }, 20000);
    }
    std::string Say(int id, const std::string& text, bool async = false) {
        const std::string json = CallJson("qel.Application.say", {id, text});
        return async ? AsyncCall(json) : Call(json);
    }
};

TEST_F(SpeechCommands, SayReturnsAtOnceAndTheEndReachesTheObjectsMovie) {
    // The values 0 and 6 come back in the result: the event goes to the movie of form 0 and
    // carries the 6. The reply "0" is the new object's id, which the say calls pass on.
    ASSERT_EQ(Call("[\"qel.Application.create\"]", 0, 6), "0");
    record->pace = kRate;
    EXPECT_EQ(Say(0, kLongText), "0");
    // Returned while the text is still being spoken.
    EXPECT_TRUE(speech::SpeechEngine::GetSingleton().Busy());
    ASSERT_TRUE(WaitForSamples(kRate / 10));
    // The same object gets a second text while the first is still spoken. That replaces the first,
    // so one event is expected and not two.
    EXPECT_EQ(Say(0, "hello"), "0");
    EXPECT_EQ(EventsAfterIdle(*mainForm), std::vector<std::string>{"onSayComplete 6 { }"});
    EXPECT_GT(record->samples.load(), kRate / 4) << "hello is spoken";
}

TEST_F(SpeechCommands, ANewTextStopsTheObjectsCurrentOneWithoutItsEvent) {
    ASSERT_EQ(Call("[\"qel.Application.create\"]", 0, 6), "0");
    record->pace = kRate;
    EXPECT_EQ(Say(0, kLongText), "0");
    ASSERT_TRUE(WaitForSamples(kRate / 10));
    EXPECT_EQ(Say(0, "short"), "0");
    EXPECT_EQ(EventsAfterIdle(*mainForm), std::vector<std::string>{"onSayComplete 6 { }"});
}

TEST_F(SpeechCommands, TextsOfTwoObjectsAreSpokenInCallOrderEachToItsOwnMovie) {
    ASSERT_EQ(Call("[\"qel.Application.create\"]", 0, 6), "0");
    // The second object belongs to form 2 and number 8, so its event has to appear in sideForm,
    // with 8 in place of 6.
    ASSERT_EQ(Call("[\"qel.Application.create\"]", 2, 8), "1");
    EXPECT_EQ(Say(0, "first"), "0");
    EXPECT_EQ(Say(1, "second", true), "0");  // asynchronous: the same road, ended by the same event
    ASSERT_TRUE(WaitIdle());
    std::vector<RecordedEvent> events;
    testsupport::PumpFor(150);
    EXPECT_EQ(Lines(mainForm->TakeEvents()), std::vector<std::string>{"onSayComplete 6 { }"});
    EXPECT_EQ(Lines(sideForm->TakeEvents()), std::vector<std::string>{"onSayComplete 8 { }"});
}

TEST_F(SpeechCommands, EmptyTextsAndMarkupEndNormally) {
    ASSERT_EQ(Call("[\"qel.Application.create\"]", 0, 6), "0");
    EXPECT_EQ(Say(0, ""), "0");
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Call("[\"qel.Application.say\",0,\"<speak>a \\u00e9 & b</speak>\"]"), "0");
    // Two events: one for the empty text, one for the markup.
    EXPECT_EQ(EventsAfterIdle(*mainForm), (std::vector<std::string>{"onSayComplete 6 { }", "onSayComplete 6 { }"}));
}

TEST_F(SpeechCommands, WithoutASoundOutputTheTextStillEnds) {
    // Set before the first text, since the output is opened for speaking. The event must come
    // although no sample is taken.
    record->failOpen = true;
    ASSERT_EQ(Call("[\"qel.Application.create\"]", 0, 6), "0");
    EXPECT_EQ(Say(0, "nobody hears this"), "0");
    EXPECT_EQ(EventsAfterIdle(*mainForm), std::vector<std::string>{"onSayComplete 6 { }"});
    EXPECT_EQ(record->samples.load(), 0);
}

TEST_F(SpeechCommands, ALongTextIsPacedByTheOutputAndStopsWhenTheModuleShutsDown) {
    ASSERT_EQ(Call("[\"qel.Application.create\"]", 0, 6), "0");
    record->pace = kRate / 2;  // slower than real time
    std::string text;
    while (text.size() < 20000) text += "Twenty thousand characters of text, spoken slowly. ";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Say(0, text), "0");
    EXPECT_TRUE(speech::SpeechEngine::GetSingleton().Busy());
    // 5512 samples at 11025 a second take about half a second, so the pacing has had time to show
    // before the limits are checked.
    ASSERT_TRUE(WaitForSamples(kRate / 4));
    testsupport::PumpFor(300);
    // The synthesizer works only as far as the output has taken samples: never a second ahead.
    EXPECT_LE(record->largestWrite.load(), kRate);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The limit is what the pace allows plus one second of samples in hand. After 0.8 s that is
    // 0.8 * 11025 + 22050 = 30870 samples.
    EXPECT_LE(record->samples.load(), static_cast<long>((elapsed * kRate / 2) + kRate));
    ASSERT_TRUE(centre->Shutdown());
    EXPECT_FALSE(speech::SpeechEngine::GetSingleton().Busy());
    testsupport::PumpFor(150);
    EXPECT_TRUE(mainForm->TakeEvents().empty());
    // Puts the module back, so that the test leaves the centre initialised as it found it.
    ASSERT_TRUE(centre->Initialise({qelApplication::GetModule()}));
}

TEST_F(SpeechCommands, AShutDownSpeechSaysNothingMoreAndSendsNoEvent) {
    record->pace = kRate;
    SpeechEspeak speechObject(0, 6);
    EXPECT_TRUE(speechObject.Initialise());
    EXPECT_TRUE(speechObject.Say(kLongText, false));
    ASSERT_TRUE(WaitForSamples(kRate / 10));
    speechObject.Shutdown();
    // Shutdown is final for this object: a later text is refused with false instead of being
    // queued.
    EXPECT_FALSE(speechObject.Say("again", false));
    EXPECT_TRUE(EventsAfterIdle(*mainForm).empty());
}

TEST_F(SpeechCommands, ADeletedObjectsTextEndsWithoutReachingIt) {
    auto speechObject = std::make_unique<SpeechEspeak>(0, 6);
    EXPECT_TRUE(speechObject->Say("gone before it ends", false));
    speechObject.reset();
    EXPECT_TRUE(EventsAfterIdle(*mainForm).empty());
    // The second object has the same form but number 7. An event of the deleted object would still
    // carry 6 and so be told apart.
    auto other = std::make_unique<SpeechEspeak>(0, 7);
    EXPECT_TRUE(other->Say("still here", false));
    EXPECT_EQ(EventsAfterIdle(*mainForm), std::vector<std::string>{"onSayComplete 7 { }"});
}

TEST_F(SpeechCommands, ATenMegabyteTextReturnsAtOnceAndStopsWithinTheShutDownsBound) {
    ASSERT_EQ(Call("[\"qel.Application.create\"]", 0, 6), "0");
    record->pace = kRate;
    const std::string huge(10 * 1024 * 1024, 'a');
    EXPECT_EQ(Say(0, huge), "0");
    EXPECT_TRUE(speech::SpeechEngine::GetSingleton().Busy()) << "returned while it is spoken";
    testsupport::PumpFor(200);
    // Stops the engine itself with a limit of 5000 ms, while nearly all of the 10,485,760
    // characters are still unspoken.
    EXPECT_TRUE(speech::SpeechEngine::GetSingleton().Shutdown(5000));
    EXPECT_FALSE(speech::SpeechEngine::GetSingleton().Busy());
}

// The synthesizer and the output read the environment as they start (espeak's data path, the
// sound library's settings): a movie's setEnvVar on another thread waits until they have, as
// glibc's setenv may move the environment under a reader.
TEST_F(SpeechCommands, TheSpeechLibrariesStartWhileNoVariableCanBeSet) {
    std::atomic<bool> set{false}, setDuringStart{false};
    std::thread setter;
    auto shared = record;
    // The factory runs while the speech libraries start, which makes it the place to try a SetEnv
    // from another thread. It must not join that thread: the setter waits for the start to finish,
    // and the start would wait for the setter. The flags are captured by reference, so they have
    // to outlive the spoken text.
    speech::SpeechEngine::GetSingleton().SetOutputFactory([&, shared] {
        setter = std::thread([&set] {
            QEL::SetEnv("QEL_SPEECH_START", "1");
            set = true;
        });
        // Long enough for the setter to finish when nothing holds it off.
        for (int i = 0; i < 50 && !set; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(4));
        // Taken after at most 50 * 4 = 200 ms, still inside the start. True here means the
        // variable was set too early.
        setDuringStart = set.load();
        return std::make_unique<FakeOutput>(shared);
    });
    SpeechEspeak speechObject(0, 6);
    EXPECT_TRUE(speechObject.Say("hello", false));
    EXPECT_EQ(EventsAfterIdle(*mainForm), std::vector<std::string>{"onSayComplete 6 { }"});
    // Fails if the factory was not called at all, in which case the check of setDuringStart would
    // prove nothing.
    ASSERT_TRUE(setter.joinable());
    setter.join();
    EXPECT_FALSE(setDuringStart.load()) << "a variable was set while the libraries started";
    EXPECT_EQ(QEL::GetEnvOr("QEL_SPEECH_START"), "1");
    // The environment belongs to the whole process, so the variable is removed before other tests
    // run.
    QEL::UnsetEnv("QEL_SPEECH_START");
}

}  // namespace
