// Forms as real windows under the test display: fades, closing, window events, masks,
// decorations, menus, movie loading and the window operations.
#include "guifixture.h"

#include "app/cocoahelper.h"
#include "app/vornformosx.h"
#include "core/commandcentre.h"
#include "flashhost/flashhost.h"
#include "flashhost/flashviewosx.h"
#include "package/packageform.h"
#include "platform/window/windowsystem.h"

#include <wx/display.h>
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/menu.h>
#include <wx/statusbr.h>

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <thread>

using guitest::EventRecorder;
using guitest::FakePlugin;

namespace {

// The wxGTK handle of a top-level window is its GtkWidget, which is what the windowsystem
// functions take to read the mapping, opacity, shape and hints.
GtkWidget* Widget(wxWindow* window) {
    return static_cast<GtkWidget*>(window->GetHandle());
}

// Each test gets a fresh fixture, but FlashHost, CommandCentre and the fade switch are shared by
// the whole process. SetUp therefore puts the fake plug-in and hand-driven fades in place, and
// TearDown takes them away again. Forms made through Make belong to the fixture until Forget is
// called for them.
class FormTest : public ::testing::Test {
protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp at once, so without a display savedFuncs is never filled.
        // GoogleTest still runs TearDown after a skip, which is why the restore there asks
        // EnsureGui again.
        if (!guitest::EnsureGui()) GTEST_SKIP() << "no display";
        savedFuncs = FlashHost::GetSingleton()->m_pluginFuncs;
        FlashHost::GetSingleton()->m_pluginFuncs = plugin.funcs;
        // With the ticks driven by hand a test can call FadeInTick or FadeOutTick an exact number
        // of times and check the alpha between two steps.
        VornFormOSX::DriveFadeTicksByHand(true);
    }
    void TearDown() override {
        VornFormOSX::DriveFadeTicksByHand(false);
        // The forms go before the plug-in functions are put back, so that they end with the same
        // function table they were made with.
        for (VornFormOSX* form : forms) guitest::DestroyForm(form);
        if (guitest::EnsureGui()) FlashHost::GetSingleton()->m_pluginFuncs = savedFuncs;
    }
    // Registers the form for TearDown before waiting, then returns once its window is mapped. A
    // form made from a hidden record satisfies the wait at once, because IsShown is false. A style
    // of -1 is handed on to MakeForm unchanged.
    VornFormOSX* Make(CPackageForm& record, int id, long style = -1) {
        VornFormOSX* form = guitest::MakeForm(record, id, style);
        forms.push_back(form);
        // wxGTK takes a map notification handled after a hide as a show: let it be handled.
        guitest::PumpUntil([form] { return !form->IsShown() || windowsystem::IsMappedOnScreen(Widget(form)); });
        guitest::Pump(30);
        return form;
    }
    // The form is destroyed by the test itself.
    void Forget(VornFormOSX* form) { forms.erase(std::remove(forms.begin(), forms.end(), form), forms.end()); }
    // Empties the recorder and keeps only the events with Close or Exit in their text. Everything
    // else recorded up to then is dropped, so a test that also needs other events must take them
    // first.
    std::vector<std::string> CloseEvents() {
        std::vector<std::string> closes;
        for (const std::string& event : events.Take()) {
            if (event.find("Close") != std::string::npos || event.find("Exit") != std::string::npos) {
                closes.push_back(event);
            }
        }
        return closes;
    }
    // Tells by id whether a form still exists. Tests use it after a close, when the form pointer
    // may already dangle and must not be followed.
    bool InTable(int id) { return CommandCentre::GetSingleton()->GetForm(id) != nullptr; }

    FakePlugin plugin;
    // Holds the real function table only after a SetUp that found a display.
    NPPluginFuncs savedFuncs;
    EventRecorder events;
    // Forms that TearDown will destroy. A form that ends within its test must be taken out with
    // Forget beforehand, or it would be destroyed twice.
    std::vector<VornFormOSX*> forms;
};

// A record of kind 1 starts at alpha 0 and each tick adds one. With a target of 200 the fade still
// runs after 199 ticks and stops on the 200th.
TEST_F(FormTest, FadeInStopsAtItsTargetAndAlphaIsTheLowestByte) {
    auto record = guitest::MakeRecord(1, 200, 100);
    record->m_nAlpha = 200;
    VornFormOSX* form = Make(*record, 11);
    EXPECT_EQ(form->get_alpha(), 0);
    EXPECT_TRUE(form->IsFadeInRunning());
    for (int i = 0; i < 199; ++i) form->FadeInTick();
    EXPECT_TRUE(form->IsFadeInRunning());
    EXPECT_EQ(form->get_alpha(), 199);
    form->FadeInTick();
    EXPECT_FALSE(form->IsFadeInRunning());
    EXPECT_EQ(form->get_alpha(), 200);

    // Only the low byte is kept: 300 - 256 = 44.
    form->set_alpha(300);
    EXPECT_EQ(form->get_alpha(), 44);
    // The window system receives the same opacity.
    uint32_t opacity = 0;
    // Alpha 200 corresponds to an opacity of about 0xC8C8C8C8 and alpha 44 to about 0x2C2C2C2C.
    // The limit of 0x30000000 lies between them, so the wait ends only when the new value has
    // arrived, not on one left from the fade.
    guitest::PumpUntil([&] {
        return windowsystem::ReadOpacityProperty(Widget(form), opacity) && opacity < 0x30000000u;
    });
    ASSERT_TRUE(windowsystem::ReadOpacityProperty(Widget(form), opacity));
    EXPECT_NEAR(opacity / double(0xffffffffu), 44 / 255.0, 0.01);

    auto normal = guitest::MakeRecord(0, 200, 100);
    VornFormOSX* plain = Make(*normal, 12);
    // A record of kind 0 ignores set_alpha: it stays at 255 and its window gets no opacity
    // property at all.
    plain->set_alpha(300);
    EXPECT_EQ(plain->get_alpha(), 255);
    EXPECT_FALSE(windowsystem::ReadOpacityProperty(Widget(plain), opacity));
}

// The form starts at alpha 255 and loses one per tick. After 254 ticks it stands at 1, still shown
// and in the table; the 255th tick brings it to 0 and ends it.
TEST_F(FormTest, FadeOutOnCloseKeepsTheWindowUntilAlphaReachesZero) {
    auto record = guitest::MakeRecord(0, 200, 100);
    record->m_nFadeOutOnClose = 1;
    VornFormOSX* form = Make(*record, 13);
    // Passing false makes this a close that the form may refuse, which lets it stay alive while it
    // fades.
    form->Close(false);
    guitest::Pump(20);
    EXPECT_TRUE(form->IsFadingOut());
    EXPECT_TRUE(form->IsFadeOutRunning());
    EXPECT_TRUE(form->IsShown());
    form->Close(false);  // a second close during the fade changes nothing
    for (int i = 0; i < 254; ++i) form->FadeOutTick();
    guitest::Pump(20);
    ASSERT_TRUE(InTable(13));
    EXPECT_TRUE(form->IsShown());
    // The next tick starts the destruction, so the fixture has to let go of the form now.
    Forget(form);
    form->FadeOutTick();
    // The form does not have to be gone when the tick returns, so events are pumped until its id
    // has left the table.
    EXPECT_TRUE(guitest::PumpUntil([&] { return !InTable(13); }));
}

// The close comes while alpha is still 0. It stops the fade-in and begins a fade-out that has
// nothing left to take away, so a single tick is enough.
TEST_F(FormTest, AFadeInFormClosedBeforeItsFirstTickEndsAtTheFirstFadeOutTick) {
    auto record = guitest::MakeRecord(1, 200, 100);
    record->m_nFadeOutOnClose = 1;
    VornFormOSX* form = Make(*record, 14);
    form->Close(false);
    EXPECT_FALSE(form->IsFadeInRunning());
    ASSERT_TRUE(InTable(14));
    Forget(form);
    form->FadeOutTick();
    // The form may be deleted as soon as events are handled, so alpha has to be read before the
    // pumping below.
    EXPECT_EQ(form->get_alpha(), 0);  // clamped: never the low byte of -1
    EXPECT_TRUE(guitest::PumpUntil([&] { return !InTable(14); }));
}

// With an exit handler a user close only reports itself. Form 0 sends onAppExit and stays visible,
// while another form sends onFormClose and is hidden; both remain in the table.
TEST_F(FormTest, TheExitHandlerTurnsClosesIntoEvents) {
    events.exitHandler = true;
    auto mainRecord = guitest::MakeRecord(0, 200, 100);
    auto otherRecord = guitest::MakeRecord(0, 200, 100);
    VornFormOSX* main = Make(*mainRecord, 0);
    VornFormOSX* other = Make(*otherRecord, 15);
    // Drops what making the two forms recorded, so that only the closes are compared.
    events.Take();

    other->Close(false);
    main->Close(false);
    guitest::Pump(20);
    EXPECT_EQ(CloseEvents(), (std::vector<std::string>{"form 15 onFormClose { }", "form 0 onAppExit { }"}));
    EXPECT_FALSE(other->IsShown());
    EXPECT_TRUE(main->IsShown());
    EXPECT_TRUE(InTable(0));
    EXPECT_TRUE(InTable(15));

    // The close operation hides a secondary form without any event.
    other->Show();
    // wxGTK takes a map notification that arrives late as a show: let it arrive first.
    guitest::PumpUntil([&] { return windowsystem::IsMappedOnScreen(Widget(other)); });
    guitest::Pump(50);
    events.Take();
    other->close();
    // Sampled before any pumping, to show that close() hides the form within the call. The second
    // check, after pumping, shows that no late notification brings it back.
    const bool hiddenAtOnce = !other->IsShown();
    guitest::Pump(20);
    EXPECT_TRUE(hiddenAtOnce);
    EXPECT_FALSE(other->IsShown());
    EXPECT_TRUE(CloseEvents().empty());

    // Without the handler a close destroys the form.
    events.exitHandler = false;
    // From here close() destroys the form, so TearDown must no longer know it.
    Forget(other);
    other->close();
    EXPECT_TRUE(guitest::PumpUntil([&] { return !InTable(15); }));
}

TEST_F(FormTest, MovesSendTheirPositionOnceAndTheEdgesTheyHit) {
    auto record = guitest::MakeRecord(0, 200, 100);
    VornFormOSX* form = Make(*record, 0, wxBORDER_NONE);
    // Starts away from every edge, so that the move to 0, 0 is a real change of position and the
    // hits can only come from it.
    form->Move(100, 100);
    guitest::Pump(100);
    events.Take();

    form->Move(0, 0);
    guitest::PumpUntil([&] { return form->GetPosition() == wxPoint(0, 0); });
    guitest::Pump(100);
    std::vector<std::string> moved;
    for (const std::string& event : events.Take()) {
        // Other programs on the display may take the focus meanwhile.
        if (event.find("Reposition") != std::string::npos || event.find("Hit") != std::string::npos) {
            moved.push_back(event);
        }
    }
    // Under load the window manager may still confirm the earlier position on the way; what
    // counts is that the move ends with its position and edges, each sent once.
    const std::vector<std::string> expected = {"form 0 onFormReposition { \"x\": 0, \"y\": 0 }",
                                               "form 0 onLeftHit { }", "form 0 onTopHit { }"};
    // The searched range holds just the first expected event, so this finds the last report of
    // position 0, 0 and skips earlier confirmations.
    const auto last = std::find_end(moved.begin(), moved.end(), expected.begin(), expected.begin() + 1);
    ASSERT_NE(last, moved.end());
    EXPECT_EQ(std::vector<std::string>(last, std::min(last + 3, moved.end())), expected);
    // No two neighbouring events are equal, which means that no report was sent twice in a row.
    EXPECT_EQ(std::adjacent_find(moved.begin(), moved.end()), moved.end());

    const wxSize display = wxGetDisplaySize();
    const wxSize outer = form->GetSize();
    // Puts the far edges of the window exactly on those of the display. A 200 by 100 window on a
    // 1024 by 768 display goes to 824, 668.
    form->Move(display.x - outer.x, display.y - outer.y);
    guitest::Pump(150);
    const std::vector<std::string> names = events.TakeNames();
    EXPECT_NE(std::find(names.begin(), names.end(), "onRightHit"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "onBottomHit"), names.end());
}

TEST_F(FormTest, APlainResizeSendsOnlyTheSizeInMemberOrder) {
    auto record = guitest::MakeRecord(0, 200, 100);
    VornFormOSX* form = Make(*record, 16, wxBORDER_NONE | wxRESIZE_BORDER);
    // Lets the events of creation arrive, so that the Take below removes them and they are not
    // counted as part of the resize.
    guitest::Pump(50);
    events.Take();
    form->SetSize(300, 150);
    guitest::Pump(100);
    std::vector<std::string> got;
    for (const std::string& event : events.Take()) {
        // Other programs on the display may take the focus meanwhile.
        if (event.find("ChangeFocus") == std::string::npos) got.push_back(event);
    }
    ASSERT_FALSE(got.empty());
    // Searching backwards from position 0 is a test for the prefix. Any reposition or edge event
    // would fail here.
    for (const std::string& event : got) EXPECT_EQ(event.rfind("form 16 onFormResize", 0), 0u) << event;
    const wxSize client = form->GetClientSize();
    // The client size is read from the form because borders may make it smaller than the outer 300
    // by 150. Only the last event is compared in full, since intermediate sizes may be reported
    // before it.
    EXPECT_EQ(got.back(), "form 16 onFormResize { \"clientWidth\": " + std::to_string(client.x) +
                              ", \"clientHeight\": " + std::to_string(client.y) + ", \"width\": 300, \"height\": 150 }");
    // The plug-in view follows the client area.
    EXPECT_EQ(form->GetNSView()->GetSize(), client);
}

// The form has id 0, so every change of state is reported twice: once for the application and once
// for the form.
TEST_F(FormTest, MaximiseMinimiseAndRestoreSendOneEventPerChange) {
    if (!guitest::HaveWindowManager()) GTEST_SKIP() << "needs a window manager";
    auto record = guitest::MakeRecord(0, 200, 100);
    VornFormOSX* form = Make(*record, 0);
    guitest::Pump(100);
    events.Take();

    form->maximize();
    ASSERT_TRUE(guitest::PumpUntil([&] { return form->IsMaximized(); }));
    guitest::Pump(200);
    std::vector<std::string> names = events.TakeNames();
    // Captures names by reference, so the same lambda counts in each new list assigned to names
    // below.
    auto count = [&](const char* name) { return std::count(names.begin(), names.end(), name); };
    EXPECT_EQ(count("onAppMaximize"), 1);
    EXPECT_EQ(count("onFormMaximize"), 1);
    EXPECT_EQ(form->get_windowState(), "max");

    form->restore();
    ASSERT_TRUE(guitest::PumpUntil([&] { return !form->IsMaximized(); }));
    guitest::Pump(200);
    names = events.TakeNames();
    // This has to be an ASSERT, because the iterator to onAppRestore is advanced and read below
    // and must not be the end.
    ASSERT_EQ(count("onAppRestore"), 1);
    EXPECT_EQ(count("onFormRestore"), 1);
    // The resize comes first, then the application's restore, then the form's.
    const auto resize = std::find(names.begin(), names.end(), "onFormResize");
    const auto appRestore = std::find(names.begin(), names.end(), "onAppRestore");
    // A missing resize fails here too: find would return the end, which does not lie before
    // appRestore.
    EXPECT_LT(resize, appRestore);
    EXPECT_EQ(*(appRestore + 1), "onFormRestore");

    form->minimize();
    ASSERT_TRUE(guitest::PumpUntil([&] { return form->IsIconized(); }));
    guitest::Pump(200);
    names = events.TakeNames();
    EXPECT_EQ(count("onAppMinimize"), 1);
    EXPECT_EQ(count("onFormMinimize"), 1);
    EXPECT_EQ(form->get_windowState(), "min");
    form->restore();
    ASSERT_TRUE(guitest::PumpUntil([&] { return !form->IsIconized(); }));
    guitest::Pump(200);
    names = events.TakeNames();
    EXPECT_EQ(count("onAppRestore"), 1);
    EXPECT_EQ(count("onFormRestore"), 1);
}

// While both states hold, get_windowState reports the minimised one. One restore() undoes only
// that, so the state goes from "min" to "max" and not to "nor".
TEST_F(FormTest, AMinimisedMaximisedWindowIsMinAndRestoresToMax) {
    if (!guitest::HaveWindowManager()) GTEST_SKIP() << "needs a window manager";
    auto record = guitest::MakeRecord(0, 200, 100);
    VornFormOSX* form = Make(*record, 29);
    form->maximize();
    ASSERT_TRUE(guitest::PumpUntil([&] { return form->IsMaximized(); }));
    form->minimize();
    ASSERT_TRUE(guitest::PumpUntil([&] { return form->IsIconized(); }));
    guitest::Pump(50);
    EXPECT_TRUE(form->IsMaximized());  // both at once
    EXPECT_EQ(form->get_windowState(), "min");
    // Restoring takes it out of the dock first; it stays maximised.
    form->restore();
    ASSERT_TRUE(guitest::PumpUntil([&] { return !form->IsIconized(); }));
    guitest::Pump(50);
    EXPECT_EQ(form->get_windowState(), "max");
}

// With size unit 1 the record's width and height are percentages of the display, rounded to the
// nearest pixel. On 1024 by 768, 20 and 10 per cent are 204.8 and 76.8, so the client area becomes
// 205 by 77.
TEST_F(FormTest, ASizeInPerCentOfTheDisplayIsTheMovieAreasSize) {
    auto record = guitest::MakeRecord(0, 20, 10);
    record->m_nSizeUnit = 1;
    VornFormOSX* form = Make(*record, 31);
    const wxSize display = wxGetDisplaySize();
    const wxSize expected(int(display.x * 20 / 100.0 + 0.5), int(display.y * 10 / 100.0 + 0.5));
    EXPECT_TRUE(guitest::PumpUntil([&] { return form->GetClientSize() == expected; }))
        << form->GetClientSize().x << "x" << form->GetClientSize().y;
}

TEST_F(FormTest, FullScreenCoversTheDisplayWithoutDecorationsAndComesBack) {
    if (!guitest::HaveWindowManager()) GTEST_SKIP() << "needs a window manager";
    auto record = guitest::MakeRecord(0, 200, 100);
    VornFormOSX* form = Make(*record, 30);
    // The outer size, decorations included, is kept so that leaving full screen can be checked
    // against it.
    const wxSize before = form->GetSize();
    const wxSize display = wxGetDisplaySize();
    form->showFullScreen(true);
    EXPECT_TRUE(form->IsFullScreen());
    EXPECT_TRUE(guitest::PumpUntil([&] { return form->GetClientSize() == display; }))
        << form->GetClientSize().x << "x" << form->GetClientSize().y;
    // The plug-in view fills it.
    EXPECT_TRUE(guitest::PumpUntil([&] { return form->GetNSView()->GetSize() == display; }));
    form->showFullScreen(false);
    EXPECT_FALSE(form->IsFullScreen());
    EXPECT_TRUE(guitest::PumpUntil([&] { return form->GetSize() == before; }))
        << form->GetSize().x << "x" << form->GetSize().y;
    EXPECT_EQ(form->get_windowState(), "nor");
}

// The events are made by hand and handled synchronously, without pumping between them, so the
// window manager cannot slip its own focus changes into the sequence.
TEST_F(FormTest, FocusChangesAreSentOncePerChangeAndTheMainFormAlsoTellsTheApplication) {
    auto mainRecord = guitest::MakeRecord(0, 200, 100);
    auto otherRecord = guitest::MakeRecord(0, 200, 100);
    VornFormOSX* main = Make(*mainRecord, 0, wxBORDER_NONE);
    VornFormOSX* other = Make(*otherRecord, 31, wxBORDER_NONE);
    // What the window system reports: activation, and the frame's own focus events.
    auto activate = [](VornFormOSX* form, bool active) {
        wxActivateEvent event(wxEVT_ACTIVATE, active, form->GetId());
        event.SetEventObject(form);
        form->GetEventHandler()->ProcessEvent(event);
    };
    auto focus = [](VornFormOSX* form, bool gained) {
        wxFocusEvent event(gained ? wxEVT_SET_FOCUS : wxEVT_KILL_FOCUS, form->GetId());
        event.SetEventObject(form);
        form->GetEventHandler()->ProcessEvent(event);
    };
    // Start from a known state, whatever the window manager did meanwhile.
    activate(main, false);
    activate(other, false);
    events.Take();

    activate(main, true);
    // The form already counts as focused, so this adds nothing to the list. The six calls below
    // the Take give six events: two for each change of form 0, one for each change of form 31, and
    // none for the two repeats.
    focus(main, true);  // the same change reported twice
    activate(other, true);
    activate(main, false);
    focus(main, false);
    activate(other, false);
    EXPECT_EQ(events.Take(), (std::vector<std::string>{
                                 "app onAppChangeFocus { \"focus\": true }",
                                 "form 0 onFormChangeFocus { \"focus\": true }",
                                 "form 31 onFormChangeFocus { \"focus\": true }",
                                 "app onAppChangeFocus { \"focus\": false }",
                                 "form 0 onFormChangeFocus { \"focus\": false }",
                                 "form 31 onFormChangeFocus { \"focus\": false }",
                             }));
}

TEST_F(FormTest, AMaskShapesTheWindowAndTheMaskOperationsReplaceOrClearIt) {
    auto record = guitest::MakeRecord(2, 120, 80);
    guitest::SetMask(*record, guitest::MaskImage(120, 80, wxRect(10, 20, 50, 30)));
    // The mask works only with wxFRAME_SHAPED in the style. The single black or white area of the
    // image becomes a single shape rectangle.
    VornFormOSX* form = Make(*record, 17, wxBORDER_NONE | wxFRAME_SHAPED);
    std::vector<windowsystem::ShapeRect> rects;
    ASSERT_TRUE(windowsystem::ReadShapeRectangles(Widget(form), rects));
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0].x, 10);
    EXPECT_EQ(rects[0].y, 20);
    EXPECT_EQ(rects[0].width, 50);
    EXPECT_EQ(rects[0].height, 30);

    // CreateTempFileName creates an empty file under the name without the extension, so there are
    // two files to remove at the end.
    const wxString path = wxFileName::CreateTempFileName("qelmask") + ".bmp";
    ASSERT_TRUE(guitest::MaskImage(120, 80, wxRect(0, 0, 20, 10)).SaveFile(path, wxBITMAP_TYPE_BMP));
    // The area starts at 0, 0 in the image and the offset moves it to 5, 7. Finding just one
    // rectangle shows that the new mask replaced the first instead of being added to it.
    form->addMask(5, 7, path);
    ASSERT_TRUE(windowsystem::ReadShapeRectangles(Widget(form), rects));
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0].x, 5);
    EXPECT_EQ(rects[0].y, 7);
    EXPECT_EQ(rects[0].width, 20);
    EXPECT_EQ(rects[0].height, 10);

    form->hideMask();
    ASSERT_TRUE(windowsystem::ReadShapeRectangles(Widget(form), rects));
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_GE(rects[0].width, 120);  // the whole window (the server may not have its final size yet)
    EXPECT_GE(rects[0].height, 80);

    // A form that is not mask-shaped ignores masks.
    auto plainRecord = guitest::MakeRecord(0, 120, 80);
    VornFormOSX* plain = Make(*plainRecord, 18, wxBORDER_NONE);
    // The bitmap file still exists here, so it is the form's style that makes the call do nothing
    // and not a failed load.
    plain->showMask(path);
    ASSERT_TRUE(windowsystem::ReadShapeRectangles(Widget(plain), rects));
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_GE(rects[0].width, 120);
    EXPECT_GE(rects[0].height, 80);
    wxRemoveFile(path);
    // Cutting off ".bmp" gives back the name of the empty file that CreateTempFileName made.
    wxRemoveFile(path.BeforeLast('.'));
}

TEST_F(FormTest, StyleOperationsReachTheWindowManagerHints) {
    auto record = guitest::MakeRecord(0, 200, 100);
    VornFormOSX* form = Make(*record, 19, wxDEFAULT_FRAME_STYLE);
    windowsystem::MotifHints hints;
    // One operation, the decoration bit it affects and whether that bit must be set afterwards.
    // The steps share one form and build on each other, so their order matters.
    struct Step {
        std::function<void()> change;
        unsigned decoration;
        bool present;
    } steps[] = {
        {[&] { form->hideCaption(true); }, windowsystem::kDecorTitle, false},
        {[&] { form->hideCaption(false); }, windowsystem::kDecorTitle, true},
        {[&] { form->set_showMaxBtn(false); }, windowsystem::kDecorMaximize, false},
        {[&] { form->set_showMinBtn(false); }, windowsystem::kDecorMinimize, false},
        {[&] { form->set_showMinBtn(true); }, windowsystem::kDecorMinimize, true},
    };
    for (const Step& step : steps) {
        step.change();
        ASSERT_TRUE(windowsystem::ReadMotifHints(Widget(form), hints));
        EXPECT_EQ((hints.decorations & step.decoration) != 0, step.present) << step.decoration;
    }
    // The maximise button was switched off in the third step, and switching the minimise button
    // off and on afterwards must not bring it back.
    EXPECT_FALSE(form->GetWindowStyleFlag() & wxMAXIMIZE_BOX);
    form->set_showSysBtn(false);
    ASSERT_TRUE(windowsystem::ReadMotifHints(Widget(form), hints));
    // The system button is checked in the functions and not in the decorations: without it the
    // window manager may no longer offer to close the window.
    EXPECT_FALSE(hints.functions & windowsystem::kFuncClose);

    form->SetWindowStaysOnTop(true);
    EXPECT_TRUE(form->GetWindowStyleFlag() & wxSTAY_ON_TOP);
    CocoaHelper::GetSingleton().MakeWindowBorderless(form);
    ASSERT_TRUE(windowsystem::ReadMotifHints(Widget(form), hints));
    EXPECT_EQ(hints.decorations, 0u);
}

TEST_F(FormTest, MenuCommandsBecomeClicksExceptTheApplicationItems) {
    auto record = guitest::MakeRecord(0, 200, 100);
    VornFormOSX* form = Make(*record, 20);
    // Making the form leaves an empty menu bar that does not eat into the movie area.
    ASSERT_NE(form->GetMenuBar(), nullptr);
    EXPECT_EQ(form->GetMenuBar()->GetMenuCount(), 0u);
    EXPECT_EQ(form->GetClientSize(), wxSize(200, 100));

    auto* file = new wxMenu;
    file->Append(700, "&Open\tCtrl+O");
    form->GetMenu()->Append(file, "&File");
    // Sends the command straight to the form's handler, as if the item with this id had been
    // chosen, so no menu has to be opened.
    auto send = [&](int id) {
        wxCommandEvent event(wxEVT_MENU, id);
        event.SetEventObject(form);
        form->GetEventHandler()->ProcessEvent(event);
    };
    send(700);
    send(VornFormOSX::kMenuAbout);
    send(701);  // not in the bar
    std::vector<std::string> clicks;
    for (const std::string& event : events.Take()) {
        if (event.rfind("menu ", 0) == 0) clicks.push_back(event);
    }
    // The click carries the label as it was appended, with the ampersand and the shortcut. The tab
    // appears escaped as \t in the event text. The about item and the unknown id 701 add nothing.
    EXPECT_EQ(clicks, (std::vector<std::string>{"menu 20 onMenuClick { \"name\": \"&Open\\tCtrl+O\" }"}));
    EXPECT_TRUE(InTable(20));
    // The exit item destroys the form, so it leaves the fixture's list first.
    Forget(form);
    send(VornFormOSX::kMenuExit);
    EXPECT_TRUE(guitest::PumpUntil([&] { return !InTable(20); }));
}

TEST_F(FormTest, GeometryAndStatusBarOperations) {
    auto record = guitest::MakeRecord(0, 200, 100);
    VornFormOSX* form = Make(*record, 21, wxBORDER_NONE | wxRESIZE_BORDER);
    form->set_x(40);
    form->set_y(50);
    guitest::PumpUntil([&] { return form->get_x() == 40 && form->get_y() == 50; });
    EXPECT_EQ(form->GetPosition(), wxPoint(40, 50));
    form->set_width(260);
    form->set_height(140);
    EXPECT_EQ(form->GetSize(), wxSize(260, 140));

    form->constraints(800, 600, 200, 100);
    EXPECT_EQ(form->GetMaxSize(), wxSize(800, 600));
    EXPECT_EQ(form->GetMinSize(), wxSize(200, 100));
    // The minimum width of 300 exceeds the maximum of 100, so the whole call is dropped and the
    // earlier limits stay.
    form->constraints(100, 100, 300, 50);  // minimum above maximum: ignored, no assertion
    EXPECT_EQ(form->GetMaxSize(), wxSize(800, 600));

    form->shake(0);
    EXPECT_EQ(form->GetPosition(), wxPoint(40, 50));
    // The position is read without pumping in between, so shake has to put the window back before
    // it returns.
    form->shake(2);
    EXPECT_EQ(form->GetPosition(), wxPoint(40, 50));

    // Text set before there is a bar is not an error and does not create one.
    form->setStatusBarText("early");
    EXPECT_EQ(form->GetStatusBar(), nullptr);
    form->showStatusBar();
    wxStatusBar* bar = form->GetStatusBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->GetId(), 21 + 1000);
    EXPECT_EQ(bar->GetName(), "status_line");
    form->hideStatusBar();
    // Hiding keeps the bar object, so the pointer stays usable and the hidden bar still takes new
    // text.
    form->setStatusBarText("late");
    EXPECT_FALSE(bar->IsShown());
    EXPECT_EQ(bar->GetStatusText(0), "late");

    form->set_title("Renamed");
    EXPECT_EQ(form->get_title(), "Renamed");
    EXPECT_EQ(form->get_name(), "form");
}

TEST_F(FormTest, APressHandedToTheWindowMakesItDraggable) {
    auto record = guitest::MakeRecord(0, 200, 100);
    record->m_nMouseLeft = 2;
    VornFormOSX* form = Make(*record, 28, wxBORDER_NONE);
    CocoaHelper& helper = CocoaHelper::GetSingleton();
    EXPECT_FALSE(helper.GetWindowCanDrag(form));
    wxMouseEvent press(wxEVT_LEFT_DOWN);
    // An event made by hand does not carry the button state by itself, so it is set here.
    press.m_leftDown = true;
    press.SetPosition(wxPoint(20, 20));
    form->GetNSView()->GetEventHandler()->ProcessEvent(press);
    EXPECT_TRUE(helper.GetWindowCanDrag(form));
    wxMouseEvent release(wxEVT_LEFT_UP);
    form->GetNSView()->GetEventHandler()->ProcessEvent(release);
    // Draggability is checked only after this call, so the test does not tell whether the release
    // alone would end it.
    form->stopDrag();
    EXPECT_FALSE(helper.GetWindowCanDrag(form));
    form->startDrag();
    EXPECT_TRUE(helper.GetWindowCanDrag(form));
}

TEST_F(FormTest, OperationsFromAnotherThreadRunOnTheMainThread) {
    auto record = guitest::MakeRecord(0, 200, 100);
    VornFormOSX* form = Make(*record, 22, wxBORDER_NONE);
    form->Move(70, 80);
    guitest::Pump(50);
    int x = -1;
    bool done = false;
    std::thread worker([&] {
        form->set_title("from a thread");
        x = form->get_x();
        done = true;
    });
    // Events must be pumped before the join. The worker waits in get_x for an answer from the main
    // thread, and a main thread blocked in join could never give it.
    EXPECT_TRUE(guitest::PumpUntil([&] { return done; }, 5000));
    worker.join();
    EXPECT_EQ(x, 70);
    EXPECT_EQ(form->GetTitle(), "from a thread");
}

// A movie of version 8 is written to a private file while the plug-in is streamed the loader movie
// in its place. A version 9 movie goes to the plug-in directly.
TEST_F(FormTest, OldMoviesPlayThroughTheLoaderFromAPrivateCopy) {
    const std::vector<unsigned char> loader = {'F', 'W', 'S', 8, 'L', 'O', 'A', 'D', 'E', 'R'};
    // The loader is static and shared by all forms, so it has to be set before the form is made
    // and is emptied again at the end.
    VornFormOSX::SetLoaderMovie(loader);
    const std::vector<unsigned char> old = {'F', 'W', 'S', 8, 40, 0, 0, 0, 9, 8, 7, 6, 5};
    auto record = guitest::MakeRecord(0, 200, 100, 8, old);
    VornFormOSX* form = Make(*record, 23);
    EXPECT_FALSE(form->IsAS3());
    const wxString path = form->GetTempMoviePath();
    ASSERT_FALSE(path.empty());
    EXPECT_TRUE(wxFileName(path).GetFullName().StartsWith("HWQ"));
    EXPECT_EQ(wxFileName(path).GetPath(), VornFormOSX::GetPrivateTempDir());
    struct stat info;
    ASSERT_EQ(stat(path.utf8_str(), &info), 0);
    // Only the owner may read or write the copy, and below only the owner may enter its directory.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(VornFormOSX::GetPrivateTempDir().utf8_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    std::ifstream in(path.ToStdString(), std::ios::binary);
    EXPECT_EQ(std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {}), old);
    EXPECT_EQ(plugin.streamed, loader);

    // A movie of version 9 is streamed itself, with no copy.
    const std::vector<unsigned char> modern = {'F', 'W', 'S', 9, 40, 0, 0, 0, 1, 1, 1};
    auto modernRecord = guitest::MakeRecord(0, 200, 100, 9, modern);
    VornFormOSX* second = Make(*modernRecord, 24);
    EXPECT_TRUE(second->IsAS3());
    EXPECT_TRUE(second->GetTempMoviePath().empty());
    EXPECT_EQ(plugin.streamed, modern);

    // The copy goes with its form.
    Forget(form);
    // The path was copied out of the form earlier, so it can still be checked once the form is
    // gone.
    guitest::DestroyForm(form);
    EXPECT_FALSE(wxFileExists(path));
    VornFormOSX::SetLoaderMovie({});
}

TEST_F(FormTest, AMovieThatDoesNotUnpackLoadsNothing) {
    auto record = guitest::MakeRecord(0, 200, 100, 9);
    record->m_pKey = std::make_unique<unsigned char[]>(4);  // a protected movie with a broken key
    record->m_nKeyLength = 4;
    // A marker value: if it is still there after the form is made, nothing was streamed, not even
    // an empty movie.
    plugin.streamed = {1};
    VornFormOSX* form = Make(*record, 25);
    EXPECT_EQ(plugin.streamed, std::vector<unsigned char>{1});
    EXPECT_TRUE(form->GetTempMoviePath().empty());
}

TEST_F(FormTest, AHiddenRecordStaysHiddenAndACentredOneIsCentred) {
    auto hidden = guitest::MakeRecord(0, 200, 100);
    hidden->m_bVisible = false;
    VornFormOSX* form = Make(*hidden, 26);
    EXPECT_FALSE(form->IsShown());
    form->show();
    EXPECT_TRUE(form->get_visible());

    // Hidden, so that no window manager places it otherwise.
    auto centred = guitest::MakeRecord(0, 300, 200);
    centred->m_bCentre = true;
    centred->m_bVisible = false;
    VornFormOSX* middle = Make(*centred, 27, wxBORDER_NONE);
    const wxSize display = wxGetDisplaySize();
    // Half the display less half the form's 300 by 200. On a 1024 by 768 display this is 362, 284.
    EXPECT_EQ(middle->GetPosition(), wxPoint(display.x / 2 - 150, display.y / 2 - 100));
    EXPECT_EQ(middle->GetTitle(), "Test form");
}

}  // namespace
