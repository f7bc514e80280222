// Form creation rules without a display: embed parameters, style bits, geometry on an injected
// display size, the style names and the refusals of the run-time creation.
#include "app/formcreation.h"
#include "package/packageform.h"
#include "swfmovie/testswf.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <wx/frame.h>

#include <fstream>

using namespace formcreation;

namespace {

// Turns the caption on explicitly, so wxCAPTION is missing from a style only when the row or the
// rules remove it.
std::unique_ptr<CPackageForm> NewRecord() {
    auto record = std::make_unique<CPackageForm>();
    record->m_bNoCaption = false;
    return record;
}

TEST(FormCreation, EmbedParametersFollowTheRecord) {
    auto holder = NewRecord();
        CPackageForm& record = *holder;
    // The low byte is red: 0x11, 0x22 and 0x33 from the bottom up become "#112233".
    record.m_nBgColor = 0x00332211;
    createParams_t params = MakeCreateParams(record, kWindow);
    EXPECT_EQ(params.bgcolour, "#112233");
    EXPECT_TRUE(params.menu && params.play && params.loop);
    EXPECT_EQ(params.quality, 32);
    EXPECT_TRUE(params.flashvars.empty());

    // The expected wmode is 4 for direct mode and 1 without it, but kind 3 gives 2 even when
    // direct is set. The scale is 2 with scaling off, 1 with scaling and showAll, and 4 with
    // scaling alone.
    struct Case {
        int kind;
        bool direct, scale, showAll;
        int displayMode;
        int wmode, scaleMode;
    } cases[] = {
        {0, false, false, false, kWindow, 1, 2},      {0, true, true, true, kWindow, 4, 1},
        {3, true, true, false, kFullScreen, 2, 4},    {2, false, true, true, kScreenSaver, 1, 1},
    };
    // One record serves all rows, so a row has to set the four fields or it would inherit them
    // from the row before.
    for (const Case& c : cases) {
        record.m_nKind = c.kind;
        record.m_bDirectMode = c.direct;
        record.m_bScale = c.scale;
        record.m_bShowAll = c.showAll;
        params = MakeCreateParams(record, c.displayMode);
        EXPECT_EQ(params.wmode, c.wmode) << c.kind;
        EXPECT_EQ(params.scale, c.scaleMode) << c.kind;
    }
}

TEST(FormCreation, StyleBitsFollowBorderKindStateAndOnTop) {
    // The bits shared by nearly all rows; kind 3 is the exception, as it loses even the system
    // menu.
    const long base = wxCLIP_CHILDREN | wxSYSTEM_MENU;
    // The steps build on each other. Border picks the frame bits, a maximised start adds the
    // resize border, and on-top adds one of two bits depending on whether the form is the first.
    // Kind 2 skips the border step, and kind 3 drops border and start state alike. The borderless
    // flag is separate from the style: having no caption does not set it, border 5 does.
    struct Case {
        const char* what;
        int border, kind, startState;
        bool noCaption, onTop, first;
        long style;
        bool borderless;
    } cases[] = {
        {"border 0 drops the maximise box", 0, 0, 0, false, false, true,
         base | wxCAPTION | wxMINIMIZE_BOX | wxCLOSE_BOX, false},
        {"border 1 resizes", 1, 0, 0, false, false, true,
         base | wxCAPTION | wxMAXIMIZE_BOX | wxMINIMIZE_BOX | wxCLOSE_BOX | wxRESIZE_BORDER, false},
        {"border 3 is a sizeable tool window", 3, 0, 0, false, false, true,
         base | wxCAPTION | wxMAXIMIZE_BOX | wxMINIMIZE_BOX | wxCLOSE_BOX | wxRESIZE_BORDER | wxFRAME_TOOL_WINDOW,
         false},
        {"border 4 keeps only the close box", 4, 0, 0, false, false, true, base | wxCAPTION | wxCLOSE_BOX, false},
        {"border 5 is borderless", 5, 0, 0, false, false, true, base, true},
        {"border 9 changes nothing", 9, 0, 0, true, false, true,
         base | wxMAXIMIZE_BOX | wxMINIMIZE_BOX | wxCLOSE_BOX, false},
        {"a maximised start resizes", 0, 0, 2, false, false, true,
         base | wxCAPTION | wxMINIMIZE_BOX | wxCLOSE_BOX | wxRESIZE_BORDER, false},
        {"kind 2 replaces the border step", 1, 2, 0, false, false, true, base | wxFRAME_SHAPED, false},
        {"kind 3 keeps clip-children alone", 1, 3, 2, false, false, true, wxCLIP_CHILDREN, false},
        {"on top: the first form stays on top", 0, 0, 0, false, true, true,
         base | wxCAPTION | wxMINIMIZE_BOX | wxCLOSE_BOX | wxSTAY_ON_TOP, false},
        {"on top: a later form floats on its parent", 0, 0, 0, false, true, false,
         base | wxCAPTION | wxMINIMIZE_BOX | wxCLOSE_BOX | wxFRAME_FLOAT_ON_PARENT, false},
    };
    for (const Case& c : cases) {
        auto holder = NewRecord();
        CPackageForm& record = *holder;
        // The record asks for all three boxes, so a box missing from the expected style was taken
        // away by the border or kind rule.
        record.m_bMaxBox = record.m_bMinBox = record.m_bCloseBox = true;
        record.m_nBorder = c.border;
        record.m_nKind = c.kind;
        record.m_nStartState = c.startState;
        record.m_bNoCaption = c.noCaption;
        record.m_bOnTop = c.onTop;
        FormLayout layout = LayoutFromRecord(record, kWindow, c.first, wxSize(1280, 1024));
        EXPECT_EQ(layout.style, c.style) << c.what;
        EXPECT_EQ(layout.borderless, c.borderless) << c.what;
    }
}

TEST(FormCreation, FullScreenPutsEveryFormOnTheWholeDisplayWithoutStyle) {
    auto holder = NewRecord();
        CPackageForm& record = *holder;
    // Position, size, border and on-top all get values that would show in window mode, so the test
    // fails if one of them leaks into the full-screen layout.
    record.m_nX = 50;
    record.m_nY = 60;
    record.m_nWidth = 300;
    record.m_nHeight = 200;
    record.m_bOnTop = true;
    record.m_nBorder = 1;
    FormLayout layout = LayoutFromRecord(record, kFullScreen, false, wxSize(1440, 900));
    EXPECT_EQ(layout.position, wxPoint(0, 0));
    EXPECT_EQ(layout.size, wxSize(1440, 900));
    EXPECT_EQ(layout.style, 0);
}

TEST(FormCreation, GeometryInPixelsAndPerCentOfTheDisplay) {
    // Units are 0 for pixels and 1 for per cent, and size and position have one each. 25% of 1002
    // is 250.5, which becomes 251, and -25% becomes -251. Centring ignores x, y and their unit:
    // half of 1440 is 720 wide, so x = (1440 - 720) / 2 = 360.
    struct Case {
        const char* what;
        int sizeUnit, w, h, posUnit, x, y;
        bool centre;
        wxSize display;
        wxSize size;
        wxPoint position;
    } cases[] = {
        {"pixels", 0, 300, 200, 0, 10, -20, false, {1440, 900}, {300, 200}, {10, -20}},
        {"50% of 1440", 1, 50, 50, 0, 0, 0, false, {1440, 900}, {720, 450}, {0, 0}},
        {"33% of 1000", 1, 33, 33, 1, 33, 33, false, {1000, 1000}, {330, 330}, {330, 330}},
        {"half a pixel rounds away from zero", 1, 25, 25, 1, 25, -25, false, {1002, 1002}, {251, 251}, {251, -251}},
        {"centred by the pixel width", 1, 50, 50, 0, 5, 5, true, {1440, 900}, {720, 450}, {360, 225}},
        {"centred, odd sizes in integers", 0, 301, 201, 0, 0, 0, true, {1001, 801}, {301, 201}, {350, 300}},
        {"unknown units give zero", 2, 300, 200, 7, 10, 10, false, {1440, 900}, {0, 0}, {0, 0}},
    };
    for (const Case& c : cases) {
        auto holder = NewRecord();
        CPackageForm& record = *holder;
        record.m_nSizeUnit = c.sizeUnit;
        record.m_nWidth = c.w;
        record.m_nHeight = c.h;
        record.m_nPositionUnit = c.posUnit;
        record.m_nX = c.x;
        record.m_nY = c.y;
        record.m_bCentre = c.centre;
        EXPECT_EQ(SizeFromRecord(record, c.display), c.size) << c.what;
        // Takes the record and the display but no size, so for a centred form it has to work out
        // the pixel size itself, by the same rules as SizeFromRecord.
        EXPECT_EQ(PositionFromRecord(record, c.display), c.position) << c.what;
    }
}

TEST(FormCreation, StyleNamesAreCaseSensitive) {
    // The six framed styles are kind 0 with borders 0 to 5, in the numbering that the style bits
    // test uses; "transparent" is kind 3. Names must match exactly: a capital letter or a trailing
    // space makes them unknown.
    struct Case {
        const char* name;
        bool known;
        int kind, border;
    } cases[] = {
        {"standard", true, 0, 0},   {"sizeablestandard", true, 0, 1}, {"tool", true, 0, 2},
        {"sizeabletool", true, 0, 3}, {"dialog", true, 0, 4},         {"noborder", true, 0, 5},
        {"transparent", true, 3, 0}, {"Standard", false, 0, 0},       {"", false, 0, 0},
        {"standard ", false, 0, 0},
    };
    for (const Case& c : cases) {
        // Starts from -1, which no style uses, so a known name that fails to set its outputs is
        // noticed. For unknown names the outputs are left unchecked.
        int kind = -1, border = -1;
        EXPECT_EQ(StyleFromName(c.name, kind, border), c.known) << c.name;
        if (c.known) {
            EXPECT_EQ(kind, c.kind) << c.name;
            EXPECT_EQ(border, c.border) << c.name;
        }
    }
}

TEST(FormCreation, RuntimeRecordHasCaptionBoxesAndExactFit) {
    // The arguments after the name are kind, border, x, y, width and height. Border 1 is what
    // brings the resize border checked at the end.
    auto record = MakeRuntimeRecord("side", 0, 1, 10, 20, 300, 200);
    EXPECT_EQ(record->m_sName, L"side");
    EXPECT_FALSE(record->m_bNoCaption);
    EXPECT_TRUE(record->m_bMaxBox && record->m_bMinBox && record->m_bCloseBox && record->m_bVisible);
    // 4 is the value for scaling without showAll, so the movie fills the form exactly.
    EXPECT_EQ(MakeCreateParams(*record, kWindow).scale, 4);
    EXPECT_EQ(record->m_nAlpha, 255);
    // The title is a fixed text and does not follow the name given above.
    EXPECT_EQ(record->m_sTitle, L"form");
    EXPECT_EQ(record->m_nBgColor, 0u);
    FormLayout layout = LayoutFromRecord(*record, kWindow, false, wxSize(1440, 900));
    EXPECT_EQ(layout.position, wxPoint(10, 20));
    EXPECT_EQ(layout.size, wxSize(300, 200));
    EXPECT_TRUE(layout.style & wxRESIZE_BORDER);
}

TEST(FormCreation, RuntimeMovieRefusals) {
    testsupport::TempDir dir;
    testswf::MovieSpec spec;
    ASSERT_TRUE(testswf::WriteTestSwf(dir / "movie.SWF", spec));
    ASSERT_TRUE(testswf::WriteTestSwf(dir / "movie.swf", spec));
    // Real movie data under a wrong extension; fake.swf below is the reverse. Together they show
    // that both the extension and the content are checked.
    ASSERT_TRUE(testswf::WriteTestSwf(dir / "movie.png", spec));
    std::ofstream(dir / "fake.swf") << "GIF89a not a movie";

    // The extension may be in either case, unlike the style name. A folder, an empty path and a
    // missing file are plain refusals that return false.
    struct Case {
        const char* style;
        std::string path;
        bool accepted;
    } cases[] = {
        {"standard", dir / "movie.swf", true},   {"standard", dir / "movie.SWF", true},
        {"Standard", dir / "movie.swf", false},  {"standard", dir / "missing.swf", false},
        {"standard", dir / "movie.png", false},  {"standard", dir / "fake.swf", false},
        {"standard", dir.path(), false},         {"standard", "", false},
    };
    for (const Case& c : cases) {
        int kind = 0, border = 0;
        EXPECT_EQ(AcceptRuntimeMovie(c.style, wxString::FromUTF8(c.path), kind, border), c.accepted)
            << c.style << " " << c.path;
    }
}

}  // namespace
