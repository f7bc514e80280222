// A form made from a record plays a stand-in movie: its colour is in the composed picture and
// on the display, and the stand-in's transcript has the window, the draws and the mouse and key
// input that the test sends through XTest, on the program's own display (no other program's
// window covers the form or takes its input).
#include "guifixture.h"
#include "hostfixture.h"

#include "app/vornformosx.h"
#include "core/commandcentre.h"
#include "flashhost/flashhost.h"
#include "flashhost/flashviewosx.h"
#include "flashhost/flashviewosxview.h"
#include "package/packageform.h"
#include "platform/window/windowsystem.h"
#include "support/privatedisplay.h"
#include "swfmovie/testswf.h"

#include <wx/uiaction.h>

#include <gtest/gtest.h>

namespace {

// The program's own display: no other program's window covers the form or takes its input.
const bool g_ownDisplay = testsupport::RunOnOwnDisplay();

TEST(FormWithStandIn, ShowsTheMovieAndPassesInputToThePlugin) {
    if (!guitest::EnsureGui()) GTEST_SKIP() << "no display";
    FlashHost* host = FlashHost::GetSingleton();
    ASSERT_TRUE(host->Initialise(hosttest::Bundle()));
    hosttest::ResetTranscript();
    guitest::EventRecorder events;

    const auto movie = testswf::MakeTestSwf(10, 200, 100, 0x3366cc, "standin-script 1\nhandshake\n", false);
    auto record = guitest::MakeRecord(0, 200, 100, 10, movie);
    VornFormOSX* form = guitest::MakeForm(*record, 0, wxBORDER_NONE);
    form->Move(900, 700);  // away from the other tests' windows
    auto* view = static_cast<CocoaFlashView*>(form->GetNSView());
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(guitest::PumpUntil([&] {
        return view->Picture().width == 200 && view->Picture().At(100, 50) == 0xFF3366CCu;
    }, 30000));
    ASSERT_TRUE(guitest::PumpUntil([&] { return form->GetPosition() == wxPoint(900, 700); }, 30000));
    guitest::Pump(100);

    // A screenshot of the display has the movie's colour inside the client area (once the
    // window's picture has reached the server).
    const wxPoint client = form->ClientToScreen(wxPoint(0, 0));
    std::vector<uint32_t> shot;
    EXPECT_TRUE(guitest::PumpUntil([&] {
        shot = windowsystem::CaptureScreen(client.x, client.y, 200, 100);
        return shot.size() == 200u * 100u && shot[50 * 200 + 100] == 0x3366ccu && shot[99 * 200 + 199] == 0x3366ccu;
    }, 30000));
    ASSERT_EQ(shot.size(), 200u * 100u);
    EXPECT_EQ(shot[50 * 200 + 100], 0x3366ccu);
    EXPECT_EQ(shot[99 * 200 + 199], 0x3366ccu);

    // One move, one click and one key, each once.
    wxUIActionSimulator input;
    form->Raise();
    form->SetFocusOnFlash();
    guitest::Pump(100);
    input.MouseMove(client.x + 40, client.y + 30);
    guitest::Pump(50);
    input.MouseClick();
    guitest::Pump(50);
    input.Char('k');
    const bool delivered = guitest::PumpUntil([] {
        const std::string text = hosttest::Transcript();
        return text.find("down x=40 y=30") != std::string::npos && text.find("keyup") != std::string::npos;
    }, 30000);
    ASSERT_TRUE(delivered) << hosttest::Transcript();
    const std::string transcript = hosttest::Transcript();
    EXPECT_EQ(hosttest::MissingInOrder(transcript, {"NPP_New", "NPP_SetWindow", "draw"}), "");
    EXPECT_EQ(hosttest::MissingInOrder(transcript, {"mouse\tentered", "mouse\tdown", "mouse\tup",
                                                    "keydown\tchars=k", "keyup\tchars=k"}),
              "");
    const std::vector<std::string> mouse = hosttest::Details(transcript, "mouse");
    bool sawDownAt = false;
    for (const std::string& line : mouse) {
        if (line.rfind("down x=40 y=30 button=0 clicks=1", 0) == 0) {
            sawDownAt = true;
        }
    }
    EXPECT_TRUE(sawDownAt) << transcript;

    guitest::DestroyForm(form);
    EXPECT_NE(hosttest::Transcript().find("NPP_Destroy"), std::string::npos);
    host->Shutdown();
}

}  // namespace
