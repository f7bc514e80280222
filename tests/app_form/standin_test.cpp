// A form made from a record plays a stand-in movie: its colour is in the composed picture and
// on the display, and the stand-in's transcript has the window, the draws and the mouse and key
// input that the test sends through XTest.
#include "guifixture.h"
#include "hostfixture.h"

#include "app/vornformosx.h"
#include "core/commandcentre.h"
#include "flashhost/flashhost.h"
#include "flashhost/flashviewosx.h"
#include "flashhost/flashviewosxview.h"
#include "package/packageform.h"
#include "platform/window/windowsystem.h"
#include "swfmovie/testswf.h"

#include <wx/uiaction.h>

#include <gtest/gtest.h>

namespace {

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
    }));
    ASSERT_TRUE(guitest::PumpUntil([&] { return form->GetPosition() == wxPoint(900, 700); }, 2000));
    guitest::Pump(100);

    // A screenshot of the display has the movie's colour inside the client area. Windows of
    // other programs on the display may cover it for a moment: raise it and look again.
    const wxPoint client = form->ClientToScreen(wxPoint(0, 0));
    std::vector<uint32_t> shot;
    for (int attempt = 0; attempt < 5; ++attempt) {
        shot = windowsystem::CaptureScreen(client.x, client.y, 200, 100);
        if (shot.size() == 200u * 100u && shot[50 * 200 + 100] == 0x3366ccu && shot[99 * 200 + 199] == 0x3366ccu) {
            break;
        }
        form->Raise();
        guitest::Pump(100);
    }
    ASSERT_EQ(shot.size(), 200u * 100u);
    EXPECT_EQ(shot[50 * 200 + 100], 0x3366ccu);
    EXPECT_EQ(shot[99 * 200 + 199], 0x3366ccu);

    // Other programs share the display and may hold the focus: bring the form back and retry.
    wxUIActionSimulator input;
    bool delivered = false;
    for (int attempt = 0; attempt < 5 && !delivered; ++attempt) {
        form->Raise();
        form->SetFocusOnFlash();
        guitest::Pump(100);
        input.MouseMove(client.x + 40, client.y + 30);
        guitest::Pump(50);
        input.MouseClick();
        guitest::Pump(50);
        input.Char('k');
        delivered = guitest::PumpUntil(
            [] {
                const std::string text = hosttest::Transcript();
                return text.find("down x=40 y=30") != std::string::npos && text.find("keyup") != std::string::npos;
            },
            1000);
    }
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
