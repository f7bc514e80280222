// FreeImage is opened by the module's first image, not by the module's start: a program of its
// own that does not link the library, since an image read earlier in the process would have
// opened it.
#include "modules/image/image2.h"
#include "modules/image/qelimage.h"
#include "support/mappedlibraries.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace {

using testsupport::LibraryMapped;

void PutLE(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(value >> (8 * i)));
}

// A BMP of 3 x 2 pixels, 24 bits a pixel, every pixel of one colour (each row padded to 12 bytes).
void WriteBmp(const std::string& path, uint8_t red, uint8_t green, uint8_t blue) {
    const uint32_t stride = 12, pixels = stride * 2;
    std::vector<uint8_t> bmp = {'B', 'M'};
    PutLE(bmp, 14 + 40 + pixels, 4);
    PutLE(bmp, 0, 4);
    PutLE(bmp, 14 + 40, 4);
    PutLE(bmp, 40, 4);      // the info header's size
    PutLE(bmp, 3, 4);       // width
    PutLE(bmp, 2, 4);       // height, bottom row first
    PutLE(bmp, 1, 2);       // planes
    PutLE(bmp, 24, 2);      // bits a pixel
    PutLE(bmp, 0, 4);       // no compression
    PutLE(bmp, pixels, 4);  // the pixels' size
    for (int k = 0; k < 4; ++k) PutLE(bmp, 0, 4);  // resolution, colours
    for (int row = 0; row < 2; ++row) {
        for (int x = 0; x < 3; ++x) bmp.insert(bmp.end(), {blue, green, red});
        bmp.insert(bmp.end(), 3, 0);
    }
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bmp.data()), std::streamsize(bmp.size()));
}

TEST(ImageLoading, FreeImageIsMappedOnlyFromTheFirstImageOn) {
    testsupport::TempDir dir;
    const std::string bmp = dir.path() + "/three.bmp", png = dir.path() + "/three.png";
    WriteBmp(bmp, 0x20, 0x40, 0x80);

    module_t* module = qelImage::GetModule();
    ASSERT_TRUE(module->Initialise());
    EXPECT_FALSE(LibraryMapped("libfreeimage")) << "mapped by the module's start";

    {
        Image2 image;
        EXPECT_FALSE(image.get_isValid());
        EXPECT_FALSE(LibraryMapped("libfreeimage")) << "mapped by an empty object";
        ASSERT_TRUE(image.loadPng(bmp));
        EXPECT_TRUE(LibraryMapped("libfreeimage"));
        EXPECT_EQ(image.get_width(), 3);
        EXPECT_EQ(image.get_height(), 2);
        EXPECT_EQ(image.getPixelColor(2, 1), 0x204080u);
        // A change and a save through the opened library, read back.
        ASSERT_TRUE(image.setPixelColor(0, 0, 0xff, 0x00, 0x10));
        ASSERT_TRUE(image.savePng(png));
    }
    Image2 again;
    ASSERT_TRUE(again.loadPng(png));
    EXPECT_EQ(again.getPixelColor(0, 0), 0xff0010u);
    EXPECT_EQ(again.getPixelColor(1, 0), 0x204080u);
    module->Shutdown();
}

}  // namespace
