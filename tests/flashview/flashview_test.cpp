// The plug-in view in a real window, against a fake plug-in: mouse modes, the two drawing
// models, keys and text input, drops, point conversion and context menus.
#include "guifixture.h"

#include "flashhost/flashviewosx.h"
#include "flashhost/flashviewosxview.h"
#include "package/packageform.h"
#include "platform/window/windowsystem.h"

#include <wx/display.h>
#include <wx/frame.h>
#include <wx/menu.h>

#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include <cstring>

using guitest::FakePlugin;

namespace {

// Fixture that owns a fake plug-in, a form record, a bare frame and the view under test. A test
// picks its modes through Start, then sends made-up wx events straight into the view's handler
// with Mouse and Key, and reads from the plugin member what arrived. No real pointer or keyboard
// is involved, so results do not depend on focus or pointer position.
class FlashViewTest : public ::testing::Test {
protected:
    // Without a display the skip leaves frame and view null; googletest still runs TearDown after
    // a skip, which is why that tests frame first.
    void SetUp() override {
        if (!guitest::EnsureGui()) GTEST_SKIP() << "no display";
        frame = new wxFrame(nullptr, wxID_ANY, "view", wxPoint(50, 60), wxDefaultSize, wxBORDER_NONE);
        frame->SetClientSize(200, 100);
        // Mouse events do not climb to a parent window by themselves in wxWidgets, so a count here
        // means the press was handed on to the frame.
        frame->Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& e) {
            ++windowPresses;
            e.Skip();
        });
    }
    // The view goes before the frame it was built in. Destroying a top-level wx window is
    // deferred, so the event loop is pumped to finish it. The sink and the presenter are static
    // and hold lambdas that refer to a test's locals, so they must be cleared before the next
    // test.
    void TearDown() override {
        delete view;
        if (frame) frame->Destroy();
        guitest::Pump(10);
        FlashViewOSX::SetDragDropSink(nullptr);
        FlashViewOSX::SetContextMenuPresenter(nullptr);
    }
    // Makes the view with the modes, starts an instance in the chosen model and shows it.
    void Start(int leftMode = 0, int rightMode = 0, bool coreAnimation = false) {
        // The modes are put in the record before the view receives its address; the record is a
        // member, so it outlives every view a test makes.
        record.m_nMouseLeft = leftMode;
        record.m_nMouseRight = rightMode;
        view = new FlashViewOSX(plugin.funcs, frame, &record);
        plugin.coreAnimation = coreAnimation;
        view->New(nullptr, createParams_t());
        // Set after New so that the chosen model stands whatever New negotiated; exactly one of
        // the two flags is true.
        view->m_coreGraphics = !coreAnimation;
        view->m_coreAnimation = coreAnimation;
        view->SetFormIdToCocoaView(7);
        view->Start();
        frame->Show();
        guitest::PumpUntil([this] { return cocoa()->IsShownOnScreen(); });
        // Drops the events of starting and showing, so a test's list begins empty. The windows and
        // layer bounds recorded so far are kept, and the layer test reads them.
        plugin.events.clear();
    }
    CocoaFlashView* cocoa() { return view->GetCocoaView(); }
    // The frame becomes (or stops being) the active window, as the window system reports it.
    void Activate(bool active) {
        wxActivateEvent event(wxEVT_ACTIVATE, active, frame->GetId());
        event.SetEventObject(frame);
        frame->GetEventHandler()->ProcessEvent(event);
    }
    // The left and right flags give the buttons held during the event: a motion with left set is a
    // drag, and without it a plain move.
    void Mouse(wxEventType type, int x, int y, bool left = false, bool right = false) {
        wxMouseEvent event(type);
        event.SetPosition(wxPoint(x, y));
        event.m_leftDown = left;
        event.m_rightDown = right;
        event.SetEventObject(cocoa());
        cocoa()->GetEventHandler()->ProcessEvent(event);
    }
    // The raw code carries the GDK key value and the other two fields the character, as this event
    // does not come from GTK, which would have filled them.
    void Key(wxEventType type, unsigned keyval, wxChar character) {
        wxKeyEvent event(type);
        event.m_rawCode = keyval;
        event.m_uniChar = character;
        event.m_keyCode = character;
        event.SetEventObject(cocoa());
        cocoa()->GetEventHandler()->ProcessEvent(event);
    }

    FakePlugin plugin;
    CPackageForm record;
    wxFrame* frame = nullptr;
    FlashViewOSX* view = nullptr;
    int windowPresses = 0;
};

struct ModeCase {
    int mode;
    std::vector<int> events;  // what the plug-in receives
    int windowPresses;        // presses the window handles itself
};

TEST_F(FlashViewTest, LeftMouseModesDecideWhoGetsThePresses) {
    // Mode 0 gives the plug-in the whole sequence. Modes 1 and 2 both withhold the press and the
    // release but still deliver the drag and the move; they differ in that mode 2 lets the frame
    // have the press, so its count is 1.
    const ModeCase cases[] = {
        {0, {NPCocoaEventMouseDown, NPCocoaEventMouseDragged, NPCocoaEventMouseUp, NPCocoaEventMouseMoved}, 0},
        {1, {NPCocoaEventMouseDragged, NPCocoaEventMouseMoved}, 0},
        {2, {NPCocoaEventMouseDragged, NPCocoaEventMouseMoved}, 1},
    };
    for (const ModeCase& c : cases) {
        // Start overwrites the pointer, so the previous case's view is deleted first; on the first
        // pass it is null, which delete accepts.
        delete view;
        windowPresses = 0;
        Start(c.mode);
        Mouse(wxEVT_LEFT_DOWN, 10, 20, true);
        Mouse(wxEVT_MOTION, 12, 22, true);
        Mouse(wxEVT_LEFT_UP, 12, 22);
        Mouse(wxEVT_MOTION, 30, 40);
        EXPECT_EQ(plugin.eventTypes(), c.events) << "mode " << c.mode;
        EXPECT_EQ(windowPresses, c.windowPresses) << "mode " << c.mode;
    }
    ASSERT_FALSE(plugin.events.empty());
    EXPECT_EQ(plugin.events.back().data.mouse.pluginX, 30);
    EXPECT_EQ(plugin.events.back().data.mouse.pluginY, 40);
}

TEST_F(FlashViewTest, RightButtonEventsAreKeptAsTheLastEvent) {
    Start();
    // The NPAPI Cocoa event types start at 1, so 0 means that no event has been kept yet.
    EXPECT_EQ(cocoa()->lastEvent().type, 0);
    Mouse(wxEVT_RIGHT_DOWN, 30, 40, false, true);
    EXPECT_EQ(cocoa()->lastEvent().type, NPCocoaEventMouseDown);
    EXPECT_EQ(cocoa()->lastEvent().data.mouse.buttonNumber, 1);
    EXPECT_EQ(cocoa()->lastEvent().data.mouse.pluginX, 30);
    Mouse(wxEVT_LEFT_DOWN, 5, 5, true);  // left presses leave it alone
    EXPECT_EQ(cocoa()->lastEvent().data.mouse.pluginX, 30);
}

TEST_F(FlashViewTest, CoreGraphicsDrawsIntoTheComposedPicture) {
    Start();
    plugin.drawColour = 0xFF336699u;
    // The rectangle covers pixels 10 to 29 both ways, so (15, 15) lies inside it and (0, 0)
    // outside.
    plugin.drawRect = wxRect(10, 10, 20, 20);
    const FlashViewPicture& picture = cocoa()->Compose();
    ASSERT_EQ(picture.width, 200);
    ASSERT_EQ(picture.height, 100);
    EXPECT_EQ(picture.At(15, 15), 0xFF336699u);
    EXPECT_EQ(picture.At(0, 0), 0xFF000000u);  // opaque: black where the movie did not paint
    ASSERT_FALSE(plugin.windows.empty());
    const NPWindow& window = plugin.windows.back();
    EXPECT_EQ(window.type, NPWindowTypeWindow);
    EXPECT_EQ(window.width, 200u);
    EXPECT_EQ(window.height, 100u);
    ASSERT_NE(window.window, nullptr);
    // In the Core Graphics model the window field points to a context structure, whose own window
    // is the view.
    EXPECT_EQ(static_cast<NP_CGContext*>(window.window)->window, static_cast<void*>(cocoa()));
    ASSERT_EQ(plugin.eventTypes(), std::vector<int>{NPCocoaEventDrawRect});
    EXPECT_EQ(plugin.events[0].data.draw.width, 200);
    EXPECT_EQ(plugin.events[0].data.draw.height, 100);

    view->m_transparent = true;
    EXPECT_EQ(cocoa()->Compose().At(0, 0), 0u);  // transparent: alpha 0 where nothing was painted
    // Picture() reads what the Compose just above left, so the painted pixel must have survived
    // the switch to transparent.
    EXPECT_EQ(cocoa()->Picture().At(15, 15), 0xFF336699u);
}

TEST_F(FlashViewTest, CoreAnimationShowsTheLayerAndResizesIt) {
    plugin.drawColour = 0xFF10A020u;
    Start(0, 0, true);
    ASSERT_EQ(cocoa()->layer(), &plugin.layer);
    ASSERT_FALSE(plugin.layerBounds.empty());
    EXPECT_EQ(plugin.layerBounds.back(), wxSize(200, 100));
    ASSERT_FALSE(plugin.windows.empty());
    // The first window comes from Start: in the layer model it carries no handle and type 0, which
    // is not one of NPAPI's window types.
    EXPECT_EQ(plugin.windows.front().window, nullptr);
    EXPECT_EQ(static_cast<int>(plugin.windows.front().type), 0);

    EXPECT_EQ(cocoa()->Compose().At(5, 5), 0xFF10A020u);
    EXPECT_TRUE(plugin.events.empty());  // no draw events in this model

    // Emptied so that the window checked below can only have come from the resize.
    plugin.windows.clear();
    cocoa()->SetSize(150, 80);
    guitest::Pump(20);
    EXPECT_EQ(plugin.layerBounds.back(), wxSize(150, 80));
    ASSERT_FALSE(plugin.windows.empty());
    EXPECT_EQ(plugin.windows.back().type, NPWindowTypeWindow);
    EXPECT_EQ(plugin.windows.back().width, 150u);

    view->Stop();  // the layer is let go before the plug-in frees it
    EXPECT_EQ(plugin.layer.contentsChanged, nullptr);
    EXPECT_EQ(cocoa()->layer(), nullptr);
}

TEST_F(FlashViewTest, KeyDownsTheMovieAsksForBecomeTextInput) {
    Start();
    Activate(true);
    // Discards anything the activation itself sent, leaving just the key events to compare.
    plugin.events.clear();
    // The answer to a key-down decides whether the following character event is passed on: with 1,
    // "a" arrives as text after "key a"; with 0, "key b" stands alone. The key-up of a shows in
    // the event types but adds no text.
    plugin.keyDownAnswer = 1;
    Key(wxEVT_KEY_DOWN, GDK_KEY_a, 'a');
    Key(wxEVT_CHAR, GDK_KEY_a, 'a');
    Key(wxEVT_KEY_UP, GDK_KEY_a, 'a');
    plugin.keyDownAnswer = 0;
    Key(wxEVT_KEY_DOWN, GDK_KEY_b, 'b');
    Key(wxEVT_CHAR, GDK_KEY_b, 'b');
    EXPECT_EQ(plugin.texts, (std::vector<std::string>{"key a", "a", "key b"}));
    EXPECT_EQ(plugin.eventTypes(), (std::vector<int>{NPCocoaEventKeyDown, NPCocoaEventTextInput, NPCocoaEventKeyUp,
                                                     NPCocoaEventKeyDown}));
}

// Typing a, b and c with the window active, inactive and active again gives text for a and c. The
// key-down of b still reaches the plug-in and is answered with 1, so it is the missing activation
// that holds back its text.
TEST_F(FlashViewTest, TextInputComesOnlyWhileTheWindowIsKey) {
    Start();
    plugin.keyDownAnswer = 1;
    auto type = [&](unsigned keyval, wxChar character) {
        Key(wxEVT_KEY_DOWN, keyval, character);
        Key(wxEVT_CHAR, keyval, character);
        Key(wxEVT_KEY_UP, keyval, character);
    };
    Activate(true);
    EXPECT_TRUE(cocoa()->isKeyHandlerInstalled());
    type(GDK_KEY_a, 'a');
    Activate(false);
    EXPECT_FALSE(cocoa()->isKeyHandlerInstalled());
    type(GDK_KEY_b, 'b');
    Activate(true);
    type(GDK_KEY_c, 'c');
    EXPECT_EQ(plugin.texts, (std::vector<std::string>{"key a", "a", "key b", "key c", "c"}));
}

TEST_F(FlashViewTest, AViewLargerThanAnyDisplayDrawsABoundedPicture) {
    Start();
    plugin.drawColour = 0xFF204060u;
    // Starts at 8180 and runs past the 8192 limit, so the last pixel of the bounded picture,
    // (8191, 8191), is painted only if drawing reaches its very edge.
    plugin.drawRect = wxRect(8180, 8180, 100, 100);
    // At four bytes a pixel this size would need 3.6 GB; bounded to 8192 each way it takes 256
    // MiB. The plug-in is told the bounded size too, in both the window and the draw event.
    cocoa()->SetSize(30000, 30000);
    const FlashViewPicture& picture = cocoa()->Compose();
    EXPECT_EQ(picture.width, 8192);
    EXPECT_EQ(picture.height, 8192);
    EXPECT_EQ(picture.At(8191, 8191), 0xFF204060u);
    ASSERT_FALSE(plugin.windows.empty());
    EXPECT_EQ(plugin.windows.back().width, 8192u);
    EXPECT_EQ(plugin.events.back().data.draw.width, 8192);
    cocoa()->SetSize(200, 100);
    EXPECT_EQ(cocoa()->Compose().width, 200);
}

TEST_F(FlashViewTest, DropsReachTheFormOnlyWhenEnabled) {
    std::vector<std::string> sent;
    FlashViewOSX::SetDragDropSink([&](int id, const wxString& name, const wxString& data) {
        sent.push_back(std::to_string(id) + " " + std::string(name.utf8_str()) + " " + std::string(data.utf8_str()));
    });
    Start();
    wxArrayString paths;
    paths.Add("/tmp/b file.txt");
    paths.Add("/tmp/a");
    EXPECT_FALSE(cocoa()->performDragOperation(paths));
    EXPECT_TRUE(sent.empty());
    view->EnableDnd(true);
    EXPECT_TRUE(cocoa()->performDragOperation(paths));
    // The 7 is the form id that Start gave the view. The data is a JSON array in the order of the
    // drop, not sorted, with each slash escaped as \/.
    EXPECT_EQ(sent, std::vector<std::string>{"7 onDragDrop [ \"\\/tmp\\/b file.txt\", \"\\/tmp\\/a\" ]"});
}

TEST_F(FlashViewTest, PointsConvertBetweenTheSpaces) {
    double x = 0, y = 0;
    // Within one space the input comes back untouched, without a view.
    EXPECT_TRUE(NS_NPAPI_ConvertPointCocoa(nullptr, 3.5, 4.25, NPCoordinateSpaceWindow, &x, &y, NPCoordinateSpaceWindow));
    EXPECT_EQ(x, 3.5);
    EXPECT_EQ(y, 4.25);
    // Between two different spaces a view is needed, so a null one makes the conversion fail.
    EXPECT_FALSE(NS_NPAPI_ConvertPointCocoa(nullptr, 1, 2, NPCoordinateSpacePlugin, nullptr, nullptr,
                                            NPCoordinateSpaceScreen));
    Start();
    // The window manager takes the window into a frame of its own and then maps it, at the place
    // it was made at; until then its position on the screen passes through other values.
    ASSERT_TRUE(guitest::PumpUntil([&] {
        return windowsystem::IsMappedOnScreen(static_cast<GtkWidget*>(frame->GetHandle())) &&
               cocoa()->ClientToScreen(wxPoint(0, 0)) == wxPoint(50, 60);
    }));
    ASSERT_TRUE(NS_NPAPI_ConvertPointCocoa(cocoa(), 10, 20, NPCoordinateSpacePlugin, &x, &y,
                                           NPCoordinateSpaceFlippedScreen));
    const wxPoint origin = cocoa()->ClientToScreen(wxPoint(0, 0));
    EXPECT_EQ(x, origin.x + 10);
    EXPECT_EQ(y, origin.y + 20);
    const int screenHeight = wxDisplay(0u).GetGeometry().height;
    ASSERT_TRUE(NS_NPAPI_ConvertPointCocoa(cocoa(), 10, 20, NPCoordinateSpacePlugin, &x, &y, NPCoordinateSpaceScreen));
    // With the view's origin at y 60, plug-in y 20 is 80 down from the top; on a screen 1080 high
    // that becomes 1000.
    EXPECT_EQ(y, screenHeight - (origin.y + 20));  // y up from the bottom of the screen
    // Goes there and back through each space from window to flipped screen, relying on their enum
    // values being consecutive. The offsets are whole numbers, so the doubles can be compared
    // exactly.
    for (int space = NPCoordinateSpaceWindow; space <= NPCoordinateSpaceFlippedScreen; ++space) {
        double there = 0, thereY = 0, back = 0, backY = 0;
        ASSERT_TRUE(NS_NPAPI_ConvertPointCocoa(cocoa(), 10, 20, NPCoordinateSpacePlugin, &there, &thereY,
                                               static_cast<NPCoordinateSpace>(space)));
        ASSERT_TRUE(NS_NPAPI_ConvertPointCocoa(cocoa(), there, thereY, static_cast<NPCoordinateSpace>(space), &back,
                                               &backY, NPCoordinateSpacePlugin));
        EXPECT_EQ(back, 10) << space;
        EXPECT_EQ(backY, 20) << space;
    }
    EXPECT_FALSE(NS_NPAPI_ConvertPointCocoa(cocoa(), 1, 2, static_cast<NPCoordinateSpace>(9), &x, &y,
                                            NPCoordinateSpacePlugin));
}

// The menu takes a plain function pointer, which cannot capture, so the chosen index is left in a
// global.
int g_chosen = -1;
void Chosen(NPNSMenu*, int32_t index) {
    g_chosen = index;
}

TEST_F(FlashViewTest, TheContextMenuOpensAtTheLastRightClick) {
    std::vector<wxPoint> shownAt;
    std::vector<wxString> labels;
    // Stands in for the user: it records the place and the labels, then returns 1, the index of
    // "Quality", which the menu's callback must receive.
    FlashViewOSX::SetContextMenuPresenter([&](wxWindow*, wxMenu& menu, const wxPoint& at) {
        shownAt.push_back(at);
        for (wxMenuItem* item : menu.GetMenuItems()) labels.push_back(item->GetItemLabelText());
        return 1;
    });
    Start();
    const char* const names[] = {"Zoom", "Quality"};
    NPNSMenu menu{sizeof(NPNSMenu), 2, names, Chosen, nullptr};
    // A null menu is refused with 1 and the presenter is not called. The next call comes before
    // any right click and opens at (0, 0).
    EXPECT_EQ(view->ShowCocoaContextMenu(nullptr), 1);
    EXPECT_EQ(view->ShowCocoaContextMenu(&menu), 0);
    Mouse(wxEVT_RIGHT_DOWN, 30, 40, false, true);
    Mouse(wxEVT_RIGHT_UP, 30, 40);
    EXPECT_EQ(view->ShowCocoaContextMenu(&menu), 0);
    EXPECT_EQ(shownAt, (std::vector<wxPoint>{wxPoint(0, 0), wxPoint(30, 40)}));
    EXPECT_EQ(labels, (std::vector<wxString>{"Zoom", "Quality", "Zoom", "Quality"}));
    EXPECT_EQ(g_chosen, 1);
    // x = -5 lies outside the view, so the menu is refused and the presenter's count stays at 2.
    Mouse(wxEVT_RIGHT_DOWN, -5, 3, false, true);
    EXPECT_EQ(view->ShowCocoaContextMenu(&menu), 1);
    EXPECT_EQ(shownAt.size(), 2u);
}

}  // namespace
