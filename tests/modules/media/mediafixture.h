// Support for the media view tests: clips and PDF documents made at test time, a form with the
// fake plug-in painting a known background, commands through the dispatcher, and screen pixels.
#pragma once

#include "guifixture.h"

#include "core/commandcentre.h"
#include "flashhost/flashhost.h"
#include "package/packageform.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class VornFormOSX;

namespace mediatest {

// The files of the tests, made once per test program in a folder of its own: clip.ogv and
// clip.mp4 (320x240, 25 frames/s, 2 s, the colour bars with a 440 Hz tone), three.pdf (red,
// green, blue pages), yellow.pdf (one yellow page), broken.pdf ("hello world").
const std::string& MediaDir();

// The colours of videotestsrc's seven bars, left to right, as 0xRRGGBB.
extern const uint32_t kBars[7];
// The fake movie's background.
constexpr uint32_t kBackground = 0x2050a0;

bool Near(uint32_t a, uint32_t b, int tolerance = 48);
std::string Hex(uint32_t colour);

// Pixels of a screen rectangle; At(x, y) relative to its corner.
struct Shot {
    int x = 0, y = 0, width = 0, height = 0;
    std::vector<uint32_t> pixels;
    uint32_t At(int px, int py) const;
};
Shot Capture(int x, int y, int width, int height);
// Saves a shot as a PNG test artefact under the build folder (tests/media-shots/name.png).
void Save(const Shot& shot, const std::string& name);

class MediaTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // A form of 640x480 client pixels with the background colour, at id.
    VornFormOSX* MakeForm(int id = 0);
    // The decoded reply of a direct call from the form.
    std::string Call(const std::string& json, int formId = 0);
    // A screenshot of a rectangle of the form's view (client coordinates), taken once the
    // predicate holds on it or after the time-out.
    Shot CaptureView(VornFormOSX* form, const wxRect& rect, const std::function<bool(const Shot&)>& ready,
                     int timeoutMs = 5000);

    guitest::FakePlugin plugin;
    NPPluginFuncs savedFuncs;
    std::vector<std::unique_ptr<CPackageForm>> records;
    std::vector<VornFormOSX*> forms;
    CommandCentre* centre = CommandCentre::GetSingleton();
};

}  // namespace mediatest
