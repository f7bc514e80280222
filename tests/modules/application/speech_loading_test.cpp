// espeak-ng is loaded by the first text, not at start: a program of its own, since a text spoken
// earlier in the process would have loaded it.
#include "appfixture.h"

#include "fakeoutput.h"
#include "speech/speechengine.h"
#include "support/mappedlibraries.h"

#include <memory>
#include <string>
#include <vector>

namespace {

using testsupport::LibraryMapped;

using SpeechLoading = FakeOutputFixture;

TEST_F(SpeechLoading, EspeakIsMappedOnlyFromTheFirstTextOn) {
    ASSERT_EQ(Call("[\"qel.Application.create\"]", 0, 6), "0");
    EXPECT_FALSE(LibraryMapped("libespeak-ng.so"));

    EXPECT_EQ(Call("[\"qel.Application.say\",0,\"hello\"]"), "0");
    ASSERT_TRUE(testsupport::PumpUntil([] { return !speech::SpeechEngine::GetSingleton().Busy(); }, 20000));
    testsupport::PumpFor(150);
    EXPECT_EQ(Lines(mainForm->TakeEvents()), std::vector<std::string>{"onSayComplete 6 { }"});
    EXPECT_TRUE(LibraryMapped("libespeak-ng.so"));
    // "hello" at 22,050 Hz: well over a tenth of a second of synthesized speech.
    EXPECT_GT(record->samples.load(), 22050 / 10) << "nothing was spoken";
}

}  // namespace
