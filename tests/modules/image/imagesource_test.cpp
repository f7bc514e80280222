// What the Image commands read: tiny files whose headers claim gigapixels are refused before
// their pixels are decoded, the GIF header reader agrees with the library, and a fifo without a
// writer is refused at once instead of holding the command.
#include "fixtures.h"
#include "core/swfheader.h"
#include "modules/image/image.h"
#include "modules/image/image2.h"
#include "modules/image/imagefile.h"
#include "support/testsupport.h"
#include "swftags.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using imagetest::Exists;
using testsupport::TempDir;

void PutBE32(Bytes& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(value >> shift));
}

void PutChunk(Bytes& out, const char* type, const Bytes& data) {
    PutBE32(out, uint32_t(data.size()));
    Bytes typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    out.insert(out.end(), typed.begin(), typed.end());
    PutBE32(out, uint32_t(crc32(0, typed.data(), uInt(typed.size()))));
}

// Signature, IHDR (8-bit RGB), one IDAT of compressed zero bytes (all the rows of a small image,
// a few bytes of a large one), IEND.
Bytes PngClaiming(uint32_t width, uint32_t height) {
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    PutBE32(header, width);
    PutBE32(header, height);
    header.insert(header.end(), {8, 2, 0, 0, 0});
    PutChunk(png, "IHDR", header);
    const Bytes zeros(width * height <= 64 ? (1 + 3 * width) * height : 16, 0);
    uLongf packedLength = compressBound(uLong(zeros.size()));
    Bytes packed(packedLength);
    compress(packed.data(), &packedLength, zeros.data(), uLong(zeros.size()));
    packed.resize(packedLength);
    PutChunk(png, "IDAT", packed);
    PutChunk(png, "IEND", {});
    return png;
}

// A real 8 x 8 image in the library's format, as bytes.
Bytes Encoded(FREE_IMAGE_FORMAT format) {
    FIBITMAP* dib = imagetest::Quadrants(8, 8);
    FIMEMORY* memory = FreeImage_OpenMemory();
    FreeImage_SaveToMemory(format, dib, memory, 0);
    BYTE* data = nullptr;
    DWORD size = 0;
    FreeImage_AcquireMemory(memory, &data, &size);
    Bytes out(data, data + size);
    FreeImage_CloseMemory(memory);
    FreeImage_Unload(dib);
    return out;
}

// The 8 x 8 JPEG with its frame header (SOF0) saying width x height.
Bytes JpegClaiming(uint16_t width, uint16_t height) {
    Bytes jpeg = Encoded(FIF_JPEG);
    for (size_t i = 2; i + 9 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            jpeg[i + 5] = uint8_t(height >> 8);
            jpeg[i + 6] = uint8_t(height);
            jpeg[i + 7] = uint8_t(width >> 8);
            jpeg[i + 8] = uint8_t(width);
            return jpeg;
        }
    }
    return {};
}

// The 8 x 8 BMP with its info header saying width x height.
Bytes BmpClaiming(uint32_t width, uint32_t height) {
    Bytes bmp = Encoded(FIF_BMP);
    for (int k = 0; k < 4; ++k) {
        bmp[18 + k] = uint8_t(width >> (8 * k));
        bmp[22 + k] = uint8_t(height >> (8 * k));
    }
    return bmp;
}

// GIF89a with a two-colour global table, a comment extension, then one image of width x height
// (its logical screen says the same) with a few bytes of LZW data.
Bytes GifClaiming(uint16_t width, uint16_t height) {
    const uint8_t w0 = uint8_t(width), w1 = uint8_t(width >> 8), h0 = uint8_t(height), h1 = uint8_t(height >> 8);
    return {'G', 'I', 'F', '8', '9', 'a', w0, w1, h0, h1, 0x80, 0, 0, 0, 0, 0, 255, 255, 255,
            0x21, 0xFE, 3, 'q', 'e', 'l', 0,
            0x2C, 0, 0, 0, 0, w0, w1, h0, h1, 0, 2, 2, 0x4C, 0x01, 0, 0x3B};
}

// An SGI header (a format whose size the library reads only with its pixels): magic 474,
// uncompressed, one byte a channel, two dimensions of width x height, one channel; then a few
// bytes.
Bytes SgiClaiming(uint16_t width, uint16_t height) {
    Bytes sgi(512 + 16, 0);
    const Bytes start = {0x01, 0xDA, 0, 1, 0, 2, uint8_t(width >> 8), uint8_t(width), uint8_t(height >> 8),
                         uint8_t(height), 0, 1};
    std::copy(start.begin(), start.end(), sgi.begin());
    return sgi;
}

void Write(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
}

// Runs body in a child process whose data segment may grow by at most 1 GiB from where it is:
// a decoder that trusted a header would fail to allocate (or die) there instead of taking the
// machine's memory. True when the child ran body to the end without a failed expectation.
bool RunsWithinAGibibyte(const std::function<void()>& body) {
    const pid_t child = fork();
    if (child == 0) {
        long dataKb = 0;
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);)
            if (line.compare(0, 7, "VmData:") == 0) dataKb = std::stol(line.substr(7));
        const rlim_t limit = rlim_t(dataKb) * 1024 + (rlim_t(1) << 30);
        const struct rlimit data = {limit, limit};
        if (dataKb <= 0 || setrlimit(RLIMIT_DATA, &data) != 0) _exit(2);
        body();
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(ImageReading, HeadersClaimingGigapixelsAreRefusedBeforeAnyPixel) {
    TempDir dir;
    const struct {
        const char* name;
        Bytes bytes;
        int reportedWidth, reportedHeight;  // getJpgSize reads the header alone
    } bombs[] = {
        {"bomb.png", PngClaiming(60000, 60000), 60000, 60000},
        {"bomb.jpg", JpegClaiming(60000, 60000), 60000, 60000},
        {"bomb.bmp", BmpClaiming(60000, 60000), 60000, 60000},
        {"bomb.gif", GifClaiming(60000, 60000), 60000, 60000},
        {"wide.png", PngClaiming(40000, 1), 40000, 1},  // beyond a side, not the pixel count
        {"bomb.sgi", SgiClaiming(65535, 65535), 0, 0},
    };
    for (const auto& bomb : bombs) {
        ASSERT_FALSE(bomb.bytes.empty()) << bomb.name;
        ASSERT_LT(bomb.bytes.size(), 1024u) << bomb.name;
        Write(dir / bomb.name, bomb.bytes);
    }
    const bool withinAGibibyte = RunsWithinAGibibyte([&] {
        Image image(0, 0);
        for (const auto& bomb : bombs) {
            const std::string path = dir / bomb.name;
            EXPECT_FALSE(image.jpgToBmp(path)) << bomb.name;
            EXPECT_FALSE(image.bmpToJpg(path)) << bomb.name;
            EXPECT_FALSE(image.bmpToJpgAdv(path, 90)) << bomb.name;
            EXPECT_FALSE(image.bmpToPng(path, dir / "out.png", true, "white")) << bomb.name;
            EXPECT_FALSE(image.bmpToPng(path, dir / "out.png", false, "white")) << bomb.name;
            EXPECT_FALSE(image.setJpgSize(path, 16, 16, dir / "small.jpg", 2)) << bomb.name;
            EXPECT_FALSE(image.pngToSwf(path)) << bomb.name;
            EXPECT_FALSE(image.pngToSwfTransparent(path)) << bomb.name;
            EXPECT_FALSE(image.jpgToSwf(path)) << bomb.name;
            int width = -1, height = -1;
            image.getJpgSize(path, width, height);
            EXPECT_EQ(width, bomb.reportedWidth) << bomb.name;
            EXPECT_EQ(height, bomb.reportedHeight) << bomb.name;
            Image2 image2;
            EXPECT_FALSE(image2.loadPng(path)) << bomb.name;
            EXPECT_FALSE(image2.loadJpg(path)) << bomb.name;
            EXPECT_FALSE(image2.get_isValid()) << bomb.name;
        }
    });
    EXPECT_TRUE(withinAGibibyte) << "the commands failed or took gigabytes (the child's output says which)";
    EXPECT_EQ(imagetest::Listing(dir.path()).size(), std::size(bombs)) << "a refused image wrote something";
}

TEST(ImageReading, ImagesWithinTheLimitStillLoadInEveryHeaderReader) {
    TempDir dir;
    // The same makers at sizes within the limit, and the library's own GIF (its extensions first).
    Write(dir / "ok.png", PngClaiming(4, 2));
    Write(dir / "ok.gif", GifClaiming(4, 2));
    Write(dir / "ok.jpg", Encoded(FIF_JPEG));
    FIBITMAP* colours = imagetest::Quadrants(40, 30);
    FIBITMAP* palettised = FreeImage_ColorQuantize(colours, FIQ_WUQUANT);
    FreeImage_Unload(colours);
    ASSERT_TRUE(imagetest::Save(palettised, dir / "library.gif"));
    const struct {
        const char* name;
        int width, height;
    } images[] = {{"ok.png", 4, 2}, {"ok.gif", 4, 2}, {"ok.jpg", 8, 8}, {"library.gif", 40, 30}};
    for (const auto& expected : images) {
        int width = 0, height = 0;
        EXPECT_TRUE(imagefile::ReadImageSize(dir / expected.name, width, height)) << expected.name;
        EXPECT_EQ(width, expected.width) << expected.name;
        EXPECT_EQ(height, expected.height) << expected.name;
        Image2 image;
        EXPECT_TRUE(image.loadPng(dir / expected.name)) << expected.name;
        EXPECT_EQ(image.get_width(), expected.width) << expected.name;
    }
    Image image(0, 0);
    EXPECT_TRUE(image.jpgToBmp(dir / "library.gif"));
    EXPECT_TRUE(Exists(dir / "library.bmp"));
}

// Runs call on a thread; false when it has not returned within a bound that only ends a hung
// test. The fifo is then swapped for an empty file while a writer holds it open for a moment,
// so that the blocked open or read ends and later opens do not block; a new fifo follows.
bool AnswersWithoutAWriter(const std::string& fifo, const std::function<void()>& call) {
    auto done = std::async(std::launch::async, call);
    if (done.wait_for(std::chrono::seconds(60)) == std::future_status::ready) return true;
    const int writer = open(fifo.c_str(), O_RDWR);
    unlink(fifo.c_str());
    std::ofstream(fifo).close();
    if (writer >= 0) close(writer);
    done.wait();
    unlink(fifo.c_str());
    mkfifo(fifo.c_str(), 0600);
    return false;
}

TEST(ImageReading, AFifoIsRefusedAtOnceByEveryCommandThatReads) {
    TempDir dir;
    const std::string fifo = dir / "fifo.png";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    Image image(0, 0);
    Image2 image2;
    const struct {
        const char* name;
        std::function<bool()> call;  // true when the command failed as it should
    } calls[] = {
        {"jpgToBmp", [&] { return !image.jpgToBmp(fifo); }},
        {"bmpToJpg", [&] { return !image.bmpToJpg(fifo); }},
        {"bmpToJpgAdv", [&] { return !image.bmpToJpgAdv(fifo, 50); }},
        {"bmpToPng", [&] { return !image.bmpToPng(fifo, dir / "out.png", false, "black"); }},
        {"setJpgSize", [&] { return !image.setJpgSize(fifo, 8, 8, dir / "out.jpg", 1); }},
        {"getJpgSize",
         [&] {
             int width = -1, height = -1;
             image.getJpgSize(fifo, width, height);
             return width == 0 && height == 0;
         }},
        {"getSwfHeader",
         [&] {
             swfHeader_t header{};
             return !image.getSwfHeader(fifo, header) && header.width == 0;
         }},
        {"jpgToSwf", [&] { return !image.jpgToSwf(fifo); }},
        {"pngToSwf", [&] { return !image.pngToSwf(fifo); }},
        {"pngToSwfTransparent", [&] { return !image.pngToSwfTransparent(fifo); }},
        {"jpgToSwfSlideShow", [&] { return !image.jpgToSwfSlideShow(10, fifo, "1", dir / "show.swf", 64, 48); }},
        {"Image2.loadPng", [&] { return !image2.loadPng(fifo); }},
        {"Image2.loadJpg", [&] { return !image2.loadJpg(fifo); }},
    };
    for (const auto& entry : calls) {
        bool failed = false;
        EXPECT_TRUE(AnswersWithoutAWriter(fifo, [&] { failed = entry.call(); })) << entry.name << " waited on the fifo";
        EXPECT_TRUE(failed) << entry.name;
    }
}

}  // namespace
