// What the plug-in view paints when the plug-in's layer is a widget of its own (as the player's
// web view is): the background colour, on the display and with no picture made, however often
// the widget draws; and the colour it takes from the form or from the movie.
#include "guifixture.h"

#include "app/formcreation.h"
#include "app/vornformosx.h"
#include "flashhost/browserfuncs.h"
#include "flashhost/flashhost.h"
#include "flashhost/flashviewosx.h"
#include "flashhost/flashviewosxview.h"
#include "package/packageform.h"
#include "platform/window/windowsystem.h"
#include "swfmovie/testswf.h"

#include <wx/frame.h>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <string>
#include <vector>

using guitest::FakePlugin;

namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 120;

// The colours of the window's centre and of points two pixels inside its corners on the display
// (a form's empty menu bar shades the first row under it).
std::vector<uint32_t> ShownColours(wxWindow* window) {
    const wxPoint origin = window->ClientToScreen(wxPoint(0, 0));
    const std::vector<uint32_t> shot = windowsystem::CaptureScreen(origin.x, origin.y, kWidth, kHeight);
    if (shot.size() != static_cast<size_t>(kWidth) * kHeight) return {};
    std::vector<uint32_t> colours;
    for (const wxPoint& at : {wxPoint(2, 2), wxPoint(kWidth - 3, 2), wxPoint(kWidth / 2, kHeight / 2),
                              wxPoint(2, kHeight - 3), wxPoint(kWidth - 3, kHeight - 3)}) {
        colours.push_back(shot[static_cast<size_t>(at.y) * kWidth + at.x]);
    }
    return colours;
}

// Waits (bounded) until the whole of the window's client area shows colour on the display.
bool ShowsOnly(wxWindow* window, uint32_t colour) {
    const std::vector<uint32_t> expected(5, colour);
    return guitest::PumpUntil([&] { return ShownColours(window) == expected; }, 5000);
}

std::string Hex(const std::vector<uint32_t>& colours) {
    std::string text;
    char item[16];
    for (uint32_t colour : colours) {
        snprintf(item, sizeof item, " %06x", static_cast<unsigned>(colour));
        text += item;
    }
    return text;
}

// The fake plug-in's layer given a widget that draws nothing, as the player's web view before
// its page first draws; the plug-in owns it.
class WidgetLayer {
public:
    explicit WidgetLayer(FakePlugin& plugin) : m_widget(gtk_drawing_area_new()) {
        g_object_ref_sink(m_widget);
        gtk_widget_show(m_widget);
        plugin.coreAnimation = true;
        plugin.layer.widget = m_widget;
    }
    ~WidgetLayer() { g_object_unref(m_widget); }
    GtkWidget* widget() const { return m_widget; }

private:
    GtkWidget* m_widget;
};

class FlashViewPaintTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!guitest::EnsureGui()) GTEST_SKIP() << "no display";
        frame = new wxFrame(nullptr, wxID_ANY, "paint", wxPoint(420, 300), wxDefaultSize, wxBORDER_NONE);
        frame->SetClientSize(kWidth, kHeight);
    }
    void TearDown() override {
        delete view;
        if (frame) frame->Destroy();
        guitest::Pump(10);
    }
    // Starts a view with the embed parameters in the plug-in's model (the layer's when it
    // offers one) and shows it.
    void Start(const createParams_t& params, const std::vector<unsigned char>& movie = {}) {
        view = new FlashViewOSX(plugin.funcs, frame, nullptr);
        view->New(nullptr, params);
        view->m_coreAnimation = plugin.coreAnimation;
        view->m_coreGraphics = !plugin.coreAnimation;
        view->m_transparent = plugin.transparent;
        if (!movie.empty()) view->LoadSwfFromRam(movie.data(), movie.size());
        view->Start();
        frame->Show();
        guitest::PumpUntil([this] { return cocoa()->IsShownOnScreen(); });
    }
    CocoaFlashView* cocoa() { return view->GetCocoaView(); }
    // Waits (bounded) for the view's next paint after whatever the caller asked for.
    bool NextPaint(unsigned paints) {
        return guitest::PumpUntil([&] { return cocoa()->paintCount() > paints; });
    }

    FakePlugin plugin;
    wxFrame* frame = nullptr;
    FlashViewOSX* view = nullptr;
};

createParams_t WithBackground(const char* colour) {
    createParams_t params;
    params.bgcolour = colour;
    return params;
}

TEST_F(FlashViewPaintTest, AWidgetLayersViewShowsItsBackgroundAndComposesNoPicture) {
    WidgetLayer layer(plugin);
    Start(WithBackground("#3399cc"));
    ASSERT_NE(cocoa()->widgetWindow(), nullptr);
    EXPECT_TRUE(ShowsOnly(frame, 0x3399ccu)) << Hex(ShownColours(frame));
    EXPECT_GT(cocoa()->paintCount(), 0u);

    // Every frame the widget draws paints the view under it again: still no picture.
    for (int frameDrawn = 0; frameDrawn < 3; ++frameDrawn) {
        const unsigned paints = cocoa()->paintCount();
        gtk_widget_queue_draw(layer.widget());
        ASSERT_TRUE(NextPaint(paints)) << "frame " << frameDrawn;
    }
    const unsigned paints = cocoa()->paintCount();
    cocoa()->Refresh(false);
    ASSERT_TRUE(NextPaint(paints));
    EXPECT_EQ(cocoa()->composeCount(), 0u);
    EXPECT_EQ(cocoa()->Picture().pixels.size(), 0u);
    EXPECT_TRUE(ShowsOnly(frame, 0x3399ccu)) << Hex(ShownColours(frame));
}

TEST_F(FlashViewPaintTest, APluginThatDrawsPixelsIsComposedAtEveryPaint) {
    plugin.drawColour = 0xFF10A020u;
    plugin.drawRect = wxRect(0, 0, kWidth, kHeight);
    Start(WithBackground("#3399cc"));
    ASSERT_EQ(cocoa()->widgetWindow(), nullptr);
    EXPECT_TRUE(ShowsOnly(frame, 0x10a020u)) << Hex(ShownColours(frame));
    const unsigned composes = cocoa()->composeCount();
    EXPECT_GT(composes, 0u);
    const unsigned paints = cocoa()->paintCount();
    cocoa()->Refresh(false);
    ASSERT_TRUE(NextPaint(paints));
    EXPECT_GT(cocoa()->composeCount(), composes);
}

struct BackgroundCase {
    const char* name;
    const char* given;  // the embed parameter
    uint32_t movieColour;
    bool streamMovie;
    bool transparent;
    uint32_t painted;
};

TEST_F(FlashViewPaintTest, TheBackgroundIsTheFormsElseTheMoviesElseBlack) {
    const BackgroundCase cases[] = {
        {"the form's", "#c04020", 0x102030, true, false, 0xc04020},
        {"the form's, without the hash", "c04020", 0, false, false, 0xc04020},
        {"the movie's where the form gives none", "", 0x3366cc, true, false, 0x3366cc},
        {"the movie's where the form's is not a colour", "#12345z", 0x3366cc, true, false, 0x3366cc},
        {"black without either", "", 0, false, false, 0x000000},
        {"black where the movie is not an SWF", "", 0, true, false, 0x000000},
        {"black under a transparent instance", "#c04020", 0, false, true, 0x000000},
    };
    for (const BackgroundCase& c : cases) {
        delete view;
        view = nullptr;
        WidgetLayer layer(plugin);
        plugin.transparent = c.transparent;
        std::vector<unsigned char> movie;
        if (c.streamMovie) {
            movie = c.movieColour ? testswf::MakeTestSwf(10, kWidth, kHeight, c.movieColour, "", true)
                                  : std::vector<unsigned char>{'n', 'o', 't', ' ', 'a', ' ', 'm', 'o', 'v', 'i', 'e'};
        }
        Start(WithBackground(c.given), movie);
        EXPECT_EQ(cocoa()->BackgroundColour(), c.painted) << c.name;
        EXPECT_TRUE(ShowsOnly(frame, c.painted)) << c.name << ":" << Hex(ShownColours(frame));
        delete view;
        view = nullptr;
    }
}

// Gives the fake plug-in's instance the Core Animation model, as the player does in NPP_New.
NPP_NewProcPtr g_fakeNew = nullptr;
NPError NewInLayerModel(NPMIMEType type, NPP npp, uint16_t mode, int16_t argc, char* argn[], char* argv[],
                        NPSavedData* saved) {
    const NPError made = g_fakeNew(type, npp, mode, argc, argn, argv, saved);
    RUV_NPN_SetValue(npp, NPPVpluginDrawingModel, reinterpret_cast<void*>(uintptr_t(NPDrawingModelCoreAnimation)));
    return made;
}

TEST(FormWithAWidgetLayer, ShowsTheRecordsBackgroundColourBeforeItsMovieDraws) {
    if (!guitest::EnsureGui()) GTEST_SKIP() << "no display";
    FakePlugin plugin;
    WidgetLayer layer(plugin);
    g_fakeNew = plugin.funcs.newp;
    NPPluginFuncs funcs = plugin.funcs;
    funcs.newp = NewInLayerModel;
    const NPPluginFuncs saved = FlashHost::GetSingleton()->m_pluginFuncs;
    FlashHost::GetSingleton()->m_pluginFuncs = funcs;

    auto record = guitest::MakeRecord(0, kWidth, kHeight, 0);
    record->m_nBgColor = 0x2080e0;  // 0x00BBGGRR
    const createParams_t params = formcreation::MakeCreateParams(*record, formcreation::kWindow);
    auto* form = new VornFormOSX(params, nullptr, record.get(), nullptr, 0, "", wxPoint(420, 300), wxDefaultSize,
                                 wxBORDER_NONE, "form");
    auto* view = static_cast<CocoaFlashView*>(static_cast<wxWindow*>(form->GetFlashView()->GetWindowHandle()));
    EXPECT_NE(view->widgetWindow(), nullptr);
    EXPECT_TRUE(ShowsOnly(view, 0xe08020u)) << Hex(ShownColours(view));
    EXPECT_EQ(view->composeCount(), 0u);

    guitest::DestroyForm(form);
    FlashHost::GetSingleton()->m_pluginFuncs = saved;
}

}  // namespace
