// The Image and Image2 objects on real files: output names, JPEG quality, key colours, resized
// copies, atomic writes, and the in-memory image's pixels, loads and locking.
#include "fixtures.h"
#include "modules/image/image.h"
#include "modules/image/image2.h"
#include "modules/image/imagefile.h"
#include "support/testsupport.h"
#include "swftags.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <fstream>
#include <thread>

namespace {

using imagetest::Exists;
using imagetest::Listing;
using swftest::ReadBytes;
using testsupport::TempDir;

// RGBA of pixel (x, y from the top) of an image file, as the library reads it.
std::array<int, 4> PixelAt(const std::string& path, unsigned x, unsigned yFromTop) {
    FIBITMAP* dib = FreeImage_Load(FreeImage_GetFileType(path.c_str()), path.c_str());
    // No real channel is negative, so a failed load cannot pass for a black pixel.
    if (!dib) return {-1, -1, -1, -1};
    // One 4-byte layout serves 24-bit and palettised files alike, with palette transparency turned
    // into alpha. The coordinates are not checked and must lie inside the image.
    FIBITMAP* rgba = FreeImage_ConvertTo32Bits(dib);
    const BYTE* p = FreeImage_GetScanLine(rgba, int(FreeImage_GetHeight(rgba) - 1 - yFromTop)) + x * 4;
    std::array<int, 4> out = {p[FI_RGBA_RED], p[FI_RGBA_GREEN], p[FI_RGBA_BLUE], p[FI_RGBA_ALPHA]};
    FreeImage_Unload(rgba);
    FreeImage_Unload(dib);
    return out;
}

// Gives the bytes the library itself produces for this BMP at one quality, as the reference for
// files written by the Image object.
std::vector<uint8_t> JpegBytesAt(const std::string& bmp, int quality) {
    FIBITMAP* dib = FreeImage_Load(FIF_BMP, bmp.c_str());
    FIMEMORY* memory = FreeImage_OpenMemory();
    FreeImage_SaveToMemory(FIF_JPEG, dib, memory, quality);
    BYTE* data = nullptr;
    DWORD size = 0;
    FreeImage_AcquireMemory(memory, &data, &size);
    // The acquired pointer belongs to the memory stream, so the bytes are copied before the stream
    // is closed.
    std::vector<uint8_t> out(data, data + size);
    FreeImage_CloseMemory(memory);
    FreeImage_Unload(dib);
    return out;
}

TEST(ImageConversions, OutputNamesReplaceOrAddTheFileNamesExtension) {
    TempDir dir;
    // The folder's name has a dot and the file's has none, so a search for the last dot in the
    // whole path would cut at the folder.
    ASSERT_EQ(mkdir((dir / "b.c").c_str(), 0755), 0);
    ASSERT_TRUE(imagetest::Save(imagetest::Quadrants(8, 6), dir / "b.c/photo", FIF_JPEG));
    ASSERT_TRUE(imagetest::Save(imagetest::Quadrants(8, 6), dir / "photo.jpeg"));
    Image image(0, 0);
    EXPECT_TRUE(image.jpgToBmp(dir / "b.c/photo"));
    EXPECT_TRUE(image.jpgToBmp(dir / "photo.jpeg"));
    // The source is still there, and no temporary file stays beside the result.
    EXPECT_EQ(Listing(dir / "b.c"), (std::vector<std::string>{"photo", "photo.bmp"}));
    EXPECT_TRUE(Exists(dir / "photo.bmp"));
    EXPECT_EQ(FreeImage_GetFileType((dir / "photo.bmp").c_str()), FIF_BMP);

    // The same rule on plain strings, without files: only the last extension goes, so c.d.e
    // becomes c.d.bmp.
    const struct {
        const char* in;
        const char* out;
    } names[] = {{"/a/b.c/photo", "/a/b.c/photo.bmp"}, {"/a/photo.jpeg", "/a/photo.bmp"}, {"x", "x.bmp"},
                 {"/a.b/c.d.e", "/a.b/c.d.bmp"}};
    for (const auto& name : names) EXPECT_EQ(imagefile::ReplaceOrAddExtension(name.in, "bmp"), name.out);
}

TEST(ImageConversions, JpegQualityIsClampedAndZeroMeansTheDefault) {
    TempDir dir;
    ASSERT_TRUE(imagetest::WriteQuadrants(dir / "q.bmp"));
    Image image(0, 0);
    const auto at75 = JpegBytesAt(dir / "q.bmp", 75), at100 = JpegBytesAt(dir / "q.bmp", 100);
    // If both qualities gave equal bytes, the comparisons below could not tell them apart.
    ASSERT_NE(at75, at100);
    // -5 and 0 fall back to 75, 75 is taken as given, and 250 is cut to 100.
    for (int quality : {-5, 0, 75, 250}) {
        ASSERT_TRUE(image.bmpToJpgAdv(dir / "q.bmp", quality)) << quality;
        EXPECT_EQ(ReadBytes(dir / "q.jpg"), quality > 100 ? at100 : at75) << quality;
    }
    ASSERT_TRUE(image.bmpToJpg(dir / "q.bmp"));
    EXPECT_EQ(ReadBytes(dir / "q.jpg"), at75);
    // Its own source, rewritten in place.
    ASSERT_TRUE(image.bmpToJpg(dir / "q.jpg"));
    EXPECT_EQ(FreeImage_GetFileType((dir / "q.jpg").c_str()), FIF_JPEG);
    EXPECT_EQ(Listing(dir.path()), (std::vector<std::string>{"q.bmp", "q.jpg"}));
}

TEST(ImageConversions, KeyColourBecomesTransparent) {
    TempDir dir;
    ASSERT_TRUE(imagetest::WriteQuadrants(dir / "q.bmp"));
    Image image(0, 0);
    ASSERT_TRUE(image.bmpToPng(dir / "q.bmp", dir / "k.png", false, "Fuchsia"));
    // In the 64 x 48 image, (60, 40) lies in the fuchsia quadrant. It keeps its colour and loses
    // only its alpha; the other three quadrants stay opaque.
    EXPECT_EQ(PixelAt(dir / "k.png", 60, 40), (std::array<int, 4>{255, 0, 255, 0}));
    EXPECT_EQ(PixelAt(dir / "k.png", 2, 2), (std::array<int, 4>{255, 0, 0, 255}));
    EXPECT_EQ(PixelAt(dir / "k.png", 60, 2), (std::array<int, 4>{0, 255, 0, 255}));
    EXPECT_EQ(PixelAt(dir / "k.png", 2, 40), (std::array<int, 4>{0, 0, 255, 255}));

    // With the flag set the result is palettised, 8 bits a pixel. Only alpha is compared below, as
    // reducing the colours may shift them. The key's name also matches in capitals.
    ASSERT_TRUE(image.bmpToPng(dir / "q.bmp", dir / "p.png", true, "FUCHSIA"));
    FIBITMAP* dib = FreeImage_Load(FIF_PNG, (dir / "p.png").c_str());
    ASSERT_TRUE(dib);
    EXPECT_EQ(FreeImage_GetBPP(dib), 8u);
    EXPECT_EQ(PixelAt(dir / "p.png", 60, 40)[3], 0);
    EXPECT_EQ(PixelAt(dir / "p.png", 2, 2)[3], 255);
    FreeImage_Unload(dib);

    // An unknown key fails before the source is read: even a missing source gives no file.
    EXPECT_FALSE(image.bmpToPng(dir / "q.bmp", dir / "k2.png", false, "red"));
    EXPECT_FALSE(Exists(dir / "k2.png"));
}

TEST(ImageConversions, ResizedCopiesCheckFilterAndSizeFirst) {
    TempDir dir;
    ASSERT_TRUE(imagetest::WriteQuadrants(dir / "q.jpg"));
    Image image(0, 0);
    // These are the accepted filter numbers; 0 and 4, just outside them, are refused below.
    for (int filter : {1, 2, 3}) {
        const std::string target = dir / ("s" + std::to_string(filter) + ".jpg");
        ASSERT_TRUE(image.setJpgSize(dir / "q.jpg", 32, 24, target, filter));
        int w = 0, h = 0;
        image.getJpgSize(target, w, h);
        EXPECT_EQ(w, 32);
        EXPECT_EQ(h, 24);
    }
    // Each row breaks one rule. 32769 x 1 is too long on one side, while 16384 x 16384 has sides
    // half as long but 268435456 pixels.
    const struct {
        int w, h, filter;
    } refused[] = {{32, 24, 0}, {32, 24, 4}, {0, 24, 1}, {32, -1, 1}, {32769, 1, 1}, {16384, 16384, 1}};
    for (const auto& c : refused) EXPECT_FALSE(image.setJpgSize(dir / "q.jpg", c.w, c.h, dir / "x.jpg", c.filter));
    EXPECT_FALSE(Exists(dir / "x.jpg"));
    // Starting from 7 shows that a failed read sets both outputs to 0 instead of leaving them
    // alone.
    int w = 7, h = 7;
    image.getJpgSize(dir / "none.png", w, h);
    EXPECT_EQ(w + h, 0);
}

TEST(ImageFiles, AFailedWriteKeepsTheOldFileAndLeavesNoSibling) {
    TempDir dir;
    // The old content is plain text, so any write that reached the target would show in the byte
    // comparison.
    std::ofstream(dir / "old.jpg") << "old";
    ASSERT_TRUE(imagetest::WriteQuadrants(dir / "rgba.png", 8, 6));
    Image2 image;
    ASSERT_TRUE(image.loadPng(dir / "rgba.png"));
    ASSERT_TRUE(image.convertTo32Bit());
    // The library cannot write 32-bit pixels as JPEG.
    EXPECT_FALSE(image.saveJpg(dir / "old.jpg"));
    EXPECT_EQ(ReadBytes(dir / "old.jpg"), (std::vector<uint8_t>{'o', 'l', 'd'}));
    // Two other ways to fail, a missing folder and an extension without a known format; the
    // listing shows that neither leaves a file.
    EXPECT_FALSE(image.savePng(dir / "no-such-folder/x.png"));
    EXPECT_FALSE(image.savePng(dir / "unknown.xyz"));
    EXPECT_EQ(Listing(dir.path()), (std::vector<std::string>{"old.jpg", "rgba.png"}));

    // A new file gets the mode of a new file.
    const mode_t old = umask(027);
    EXPECT_TRUE(image.savePng(dir / "new.png"));
    // The mask belongs to the whole process, so it is put back before any assertion can leave the
    // test.
    umask(old);
    struct stat info;
    ASSERT_EQ(stat((dir / "new.png").c_str(), &info), 0);
    // 0666 without the bits of 027 is 0640. A temporary file made with mode 0600 and merely
    // renamed would fail here.
    EXPECT_EQ(info.st_mode & 0777, 0640u);
}

TEST(Image2Object, PixelsCountFromTheBottomLeft) {
    TempDir dir;
    ASSERT_TRUE(imagetest::WriteQuadrants(dir / "q.bmp"));
    Image2 image;
    // Without an image, reads give 0 and changes report false.
    EXPECT_EQ(image.getPixelColor(0, 0), 0u);
    EXPECT_FALSE(image.setPixelColor(0, 0, 1, 2, 3));
    ASSERT_TRUE(image.loadJpg(dir / "q.bmp"));
    EXPECT_EQ(image.getPixelColor(0, 0), 0x0000FFu);    // bottom-left blue
    EXPECT_EQ(image.getPixelColor(63, 47), 0x00FF00u);  // top-right green
    // The last column is 63, so 64 is outside. The 0 returned there is also the value of a black
    // pixel, so the result alone does not tell them apart.
    EXPECT_EQ(image.getPixelColor(64, 0), 0u);
    EXPECT_EQ(image.getPixelColor(-1, 0), 0u);
    EXPECT_TRUE(image.flipVertical());
    // The flip brings the red top-left quadrant to the bottom left.
    EXPECT_EQ(image.getPixelColor(0, 0), 0xFF0000u);

    EXPECT_FALSE(image.scale(0, 10));
    // A refused scale leaves the image as it was.
    EXPECT_EQ(image.get_width(), 64);
    EXPECT_TRUE(image.scale(16, 12));
    EXPECT_EQ(image.get_width(), 16);
    EXPECT_EQ(image.get_height(), 12);
    EXPECT_TRUE(image.quantize());
    EXPECT_EQ(image.get_bpp(), 8);
    EXPECT_EQ(image.get_colorsUsed(), 256);
    EXPECT_EQ(image.getPixelColor(0, 0), 0u);  // not read from 8-bit images
    EXPECT_FALSE(image.get_isGrayscale());
    EXPECT_TRUE(image.convertToGrayscale());
    EXPECT_TRUE(image.get_isGrayscale());
    EXPECT_TRUE(image.rotate(90));
    // After close the object behaves like a new one: size 0, and changes refused.
    image.close();
    EXPECT_FALSE(image.get_isValid());
    EXPECT_EQ(image.get_width(), 0);
    EXPECT_FALSE(image.flipHorizontal());
}

TEST(Image2Object, SetPixelKeepsA32BitPixelOpaque) {
    TempDir dir;
    ASSERT_TRUE(imagetest::WriteQuadrants(dir / "q.png"));
    Image2 image;
    ASSERT_TRUE(image.loadPng(dir / "q.png"));
    ASSERT_TRUE(image.convertTo32Bit());
    // Row 47 from the bottom is the top row of 48, which PixelAt, counting from the top, reads as
    // row 0.
    ASSERT_TRUE(image.setPixelColor(0, 47, 1, 2, 3));
    EXPECT_EQ(image.getPixelColor(0, 47), 0x010203u);
    ASSERT_TRUE(image.savePng(dir / "out.png"));
    EXPECT_EQ(PixelAt(dir / "out.png", 0, 0), (std::array<int, 4>{1, 2, 3, 255}));
}

TEST(Image2Object, LoadsReleaseTheImageOnlyForAKnownFormat) {
    TempDir dir;
    ASSERT_TRUE(imagetest::WriteQuadrants(dir / "q.png"));
    const auto bytes = ReadBytes(dir / "q.png");
    // 60 bytes hold the PNG signature and header (8 + 25) but not the complete pixels: the format
    // is recognised and the decoding fails.
    std::ofstream(dir / "cut.png", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), 60);
    std::ofstream(dir / "text.unknown") << "not an image";
    Image2 image;
    ASSERT_TRUE(image.loadPng(dir / "q.png"));
    EXPECT_FALSE(image.loadPng(dir / "text.unknown"));
    // The format was not recognised, so the load failed before giving up the image already held.
    EXPECT_TRUE(image.get_isValid());
    EXPECT_FALSE(image.loadPng(dir / "cut.png"));
    // Here the format was known, so the old image was released before the decoding failed, and the
    // object is left empty.
    EXPECT_FALSE(image.get_isValid());
    // Any format, whatever the command's name says; the target's extension decides the format.
    ASSERT_TRUE(imagetest::WriteQuadrants(dir / "q.jpg"));
    EXPECT_TRUE(image.loadPng(dir / "q.jpg"));
    EXPECT_TRUE(image.saveJpg(dir / "out.png"));
    EXPECT_EQ(FreeImage_GetFileType((dir / "out.png").c_str()), FIF_PNG);
}

TEST(Image2Object, TwoThreadsOnOneObjectWaitForEachOther) {
    TempDir dir;
    ASSERT_TRUE(imagetest::WriteQuadrants(dir / "q.bmp"));
    Image2 image;
    std::thread changer([&] {
        for (int i = 0; i < 60; ++i) {
            image.loadJpg(dir / "q.bmp");
            image.scale(32 + i % 5, 24);
            image.close();
        }
    });
    // The results are ignored because the image may be loaded, scaled or closed at any moment. The
    // loop shows only that overlapping calls do not crash.
    for (int i = 0; i < 300; ++i) {
        image.getPixelColor(1, 1);
        image.get_width();
        image.flipHorizontal();
    }
    changer.join();
    // The changer's last step is close and nothing in the main loop loads an image, so the object
    // ends empty however the threads interleave.
    EXPECT_FALSE(image.get_isValid());
}

}  // namespace

#include "modules/image/qelimage.h"

namespace {

TEST(ImageModule, RegistersCaptureThenImageThenImage2Commands) {
    module_t* module = qelImage::GetModule();
    ASSERT_TRUE(module->Initialise());
    // 42 is 8 capture commands (0 to 7), 12 for Image (8 to 19) and 22 for Image2 (20 to 41). The
    // names below pin both ends of each block, so a command added or moved needs these indexes
    // changed.
    ASSERT_EQ(module->count, 42);
    EXPECT_STREQ(module->commands[0].name, "qel.Image.ScreenCapture.create");
    EXPECT_STREQ(module->commands[7].name, "qel.Image.ScreenCapture.toJpg");
    EXPECT_STREQ(module->commands[8].name, "qel.Image.create");
    EXPECT_STREQ(module->commands[19].name, "qel.Image.setJpgSize");
    EXPECT_STREQ(module->commands[20].name, "qel.Image2.create");
    EXPECT_STREQ(module->commands[41].name, "qel.Image2.get_isValid");
    module->Shutdown();
    // Shutdown empties the command table, so the module must be initialised again before its
    // commands are used.
    EXPECT_EQ(qelImage::GetModule()->count, 0);
}

}  // namespace
