// A fixture that starts the command centre with the test commands and the stand-in plug-in.
#pragma once

#include "core/commandcentre.h"
#include "hostfixture.h"
#include "support/testsupport.h"
#include "swfmovie/testswf.h"

#include <gtest/gtest.h>

namespace hosttest {

class StandIn : public ::testing::Test {
protected:
    // The command centre starts before the host, and the exit code is set to -1, which the tests
    // read as "the script has not ended yet".
    void SetUp() override {
        testsupport::EnsureToolkit();
        ASSERT_TRUE(centre->Initialise({TestModule()}));
        ASSERT_TRUE(host->Initialise(Bundle()));
        ResetTranscript();
        g_exitCode = -1;
    }
    void TearDown() override {
        // Shut down in the reverse order of SetUp, so the command centre outlives the plug-in
        // host.
        host->Shutdown();
        ASSERT_TRUE(centre->Shutdown());
    }
    static std::vector<unsigned char> Movie(const std::string& script, int version = 10, bool compressed = false,
                                            uint32_t rgb = 0x336699) {
        return testswf::MakeTestSwf(version, 550, 400, rgb, script, compressed);
    }
    static createParams_t Flashvars(const std::string& flashvars) {
        createParams_t params;
        params.flashvars = wxString::FromUTF8(flashvars);
        return params;
    }

    CommandCentre* centre = CommandCentre::GetSingleton();
    FlashHost* host = FlashHost::GetSingleton();
    // As a member it is built before SetUp and destroyed after TearDown, so it covers both.
    testsupport::MessageRecorder messages;
};

}  // namespace hosttest
