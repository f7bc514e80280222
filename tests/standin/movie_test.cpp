// The test movies: what the movie writer produces reads back through the runtime's own SWF
// header reader, from memory and from the files the swfmovie tool writes.
#include "core/swfheader.h"
#include "support/testsupport.h"
#include "swfmovie/testswf.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace {

// The rate written and the rate expected are kept apart because the header comes back with a whole
// number and the fraction dropped: 29.97 reads as 29, and 0.5 reads as 0.
struct Case {
    int version;
    int width, height;
    double rate;
    uint32_t rgb;
    bool compressed;
    int expectedRate;
};

// The rows mix plain and compressed movies and reach for the edges: an empty 0x0 stage, a single
// pixel, a width of 16383, and rates from below one frame a second up to 255.
const Case kCases[] = {
    {10, 550, 400, 12, 0xffffff, false, 12}, {9, 1, 1, 29.97, 0x112233, true, 29},
    {8, 1024, 768, 0.5, 0x000000, false, 0}, {10, 16383, 3, 255, 0xabcdef, true, 255},
    {6, 0, 0, 24, 0x00ff00, false, 24},
};

// The frame count is fixed at 1 here, so this suits single-frame movies only. The colour is split
// from 0xRRGGBB: 0x112233 must read back as red 0x11, green 0x22 and blue 0x33.
void ExpectHeader(const swfHeader_t& h, const Case& c) {
    EXPECT_EQ(h.version, c.version);
    EXPECT_EQ(h.width, c.width);
    EXPECT_EQ(h.height, c.height);
    EXPECT_EQ(h.frameRate, c.expectedRate);
    EXPECT_EQ(h.frameCount, 1);
    EXPECT_EQ(h.red, (c.rgb >> 16) & 0xff);
    EXPECT_EQ(h.green, (c.rgb >> 8) & 0xff);
    EXPECT_EQ(h.blue, c.rgb & 0xff);
}

TEST(TestMovie, HeaderReaderReadsBackWhatTheWriterWrote) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + (c.compressed ? " CWS" : " FWS"));
        testswf::MovieSpec spec;
        spec.version = c.version;
        spec.width = c.width;
        spec.height = c.height;
        spec.frameRate = c.rate;
        spec.rgb = c.rgb;
        spec.compressed = c.compressed;
        // 300 bytes cannot be written in the six length bits of a short tag header, where 63 marks
        // the long form.
        spec.script = std::string(300, '#');  // a DefineBinaryData tag before the end, in the long form
        const std::vector<unsigned char> movie = testswf::MakeTestSwf(spec);
        // Stops the test here if the movie is too short, since bytes 0 to 7 are indexed next.
        ASSERT_GE(movie.size(), 8u);
        EXPECT_EQ(movie[0], c.compressed ? 'C' : 'F');
        // The length is little-endian. The top byte is widened to uint32_t before its shift, so
        // that a value of 0x80 or more does not land in the sign bit of an int.
        const uint32_t length = movie[4] | (movie[5] << 8) | (movie[6] << 16) | (uint32_t(movie[7]) << 24);
        // In a compressed movie this field counts the inflated bytes, so it can be compared with
        // the vector's size only when nothing was packed.
        if (!c.compressed) {
            EXPECT_EQ(length, movie.size());
        }
        swfHeader_t header{};
        ASSERT_TRUE(SwfHeader::GetSingleton().ParseBytes(movie.data(), movie.size(), header));
        ExpectHeader(header, c);
    }
}

TEST(TestMovie, ScriptTravelsInADefineBinaryDataTag) {
    const std::vector<unsigned char> movie = testswf::MakeTestSwf(10, 100, 100, 0, "handshake\n", true);
    // Inflate and find tag 87 with character id 1, reserved 0 and the script text.
    const uint32_t length = movie[4] | (movie[5] << 8) | (movie[6] << 16) | (uint32_t(movie[7]) << 24);
    // The first eight bytes stay uncompressed yet are counted in the length, so the inflated body
    // is eight bytes shorter.
    std::vector<unsigned char> body(length - 8);
    uLongf size = body.size();
    // size goes in as the room available and comes out as the bytes written, which the next check
    // relies on.
    ASSERT_EQ(uncompress(body.data(), &size, movie.data() + 8, movie.size() - 8), Z_OK);
    ASSERT_EQ(size, body.size()) << "the header's length is the inflated length";
    const std::string text(body.begin(), body.end());
    // The explicit count of 6 keeps the zero bytes; without it the string would end after \x01.
    // The id takes two bytes, little-endian, and the reserved field four.
    const std::string expected = std::string("\x01\x00\x00\x00\x00\x00", 6) + "standin-script 1\nhandshake\n";
    const size_t at = text.find(expected);
    ASSERT_NE(at, std::string::npos);
    // The tag header sits just before the data: two bytes of code and length mark, then a
    // four-byte length. 87 << 6 | 0x3f is 0x15ff, stored as ff 15. The data is 6 + 17 + 10 = 33
    // bytes, so the lowest length byte holds it all.
    EXPECT_EQ(body[at - 6], (87 << 6 | 0x3f) & 0xff);
    EXPECT_EQ(body[at - 5], (87 << 6 | 0x3f) >> 8);
    EXPECT_EQ(body[at - 4], expected.size());
    // ShowFrame is code 1 with length 0, so 1 << 6 = 0x0040 is stored as 40 00; End is two zero
    // bytes.
    EXPECT_EQ(std::string(body.end() - 4, body.end()), std::string("\x40\x00\x00\x00", 4)) << "ShowFrame, End";
}

// The two scripts differ only in that first line, so equal bytes show that the writer adds it just
// when it is absent.
TEST(TestMovie, ScriptAlreadyCarryingItsFirstLineIsNotGivenASecond) {
    const auto a = testswf::MakeTestSwf(10, 10, 10, 0, "standin-script 1\nexit\n", false);
    const auto b = testswf::MakeTestSwf(10, 10, 10, 0, "exit\n", false);
    EXPECT_EQ(a, b);
}

TEST(TestMovie, SettingsOutOfRangeAreRefused) {
    // The unary plus turns each lambda into a plain function pointer. Lambdas have distinct types,
    // and the list needs one common type.
    for (auto change : {+[](testswf::MovieSpec& s) { s.width = -1; }, +[](testswf::MovieSpec& s) { s.version = 256; },
                        +[](testswf::MovieSpec& s) { s.frameRate = 300; }}) {
        testswf::MovieSpec spec;
        change(spec);
        EXPECT_THROW(testswf::MakeTestSwf(spec), std::invalid_argument);
    }
}

// The arguments pass through a shell, so text with spaces or backslashes needs quotes. The result
// is the exit status, or -1 when the command did not exit normally.
int RunTool(const std::string& arguments) {
    const std::string command = std::string(QEL_BINARY_DIR) + "/tools/swfmovie " + arguments + " 2>/dev/null";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SwfMovieTool, WritesMoviesTheHeaderReaderReadsBack) {
    testsupport::TempDir dir;
    {
        // The inner block closes the stream, so the script is flushed to disk before the tool
        // reads it.
        std::ofstream script(dir / "script.txt");
        script << "handshake\nexit\n";
    }
    ASSERT_EQ(RunTool("--version 9 --size 640x480 --rate 29.97 --bg 102030 --compressed --script " + (dir / "script.txt") +
                  " -o " + (dir / "a.swf")),
              0);
    swfHeader_t header{};
    ASSERT_TRUE(SwfHeader::GetSingleton().Parse(wxString::FromUTF8(dir / "a.swf"), header));
    ExpectHeader(header, {9, 640, 480, 29.97, 0x102030, true, 29});

    // The file holds exactly the library's movie.
    std::ifstream in(dir / "a.swf", std::ios::binary);
    // Stream buffer iterators take the bytes as they are; formatted reading would skip those that
    // look like white space.
    const std::vector<unsigned char> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    testswf::MovieSpec spec;
    spec.version = 9;
    spec.width = 640;
    spec.height = 480;
    spec.frameRate = 29.97;
    spec.rgb = 0x102030;
    spec.compressed = true;
    spec.script = "handshake\nexit\n";
    EXPECT_EQ(file, testswf::MakeTestSwf(spec));

    // The tool receives a backslash and an n here, not a line break. No other setting is given, so
    // the header expected below is made of the tool's defaults.
    ASSERT_EQ(RunTool("--text 'handshake\\nexit' -o " + (dir / "b.swf")), 0);
    ASSERT_TRUE(SwfHeader::GetSingleton().Parse(wxString::FromUTF8(dir / "b.swf"), header));
    ExpectHeader(header, {10, 550, 400, 12, 0xffffff, false, 12});
}

TEST(SwfMovieTool, BadArgumentsAndUnwritablePathsFail) {
    testsupport::TempDir dir;
    // Status 2 answers arguments that are malformed or missing: a bad colour digit, a size without
    // its x, no output path.
    EXPECT_EQ(RunTool("--bg 12345z -o " + (dir / "x.swf")), 2);
    EXPECT_EQ(RunTool("--size 10 -o " + (dir / "x.swf")), 2);
    EXPECT_EQ(RunTool("--version 10"), 2);
    // From here the arguments are well formed and the work itself fails, which gives status 1: a
    // size too large, a folder that does not exist, a script that cannot be read.
    EXPECT_EQ(RunTool("--size 100000000x1 -o " + (dir / "x.swf")), 1);
    EXPECT_EQ(RunTool("-o " + (dir / "missing-folder/x.swf")), 1);
    EXPECT_EQ(RunTool("--script " + (dir / "nothing.txt") + " -o " + (dir / "x.swf")), 1);
}

}  // namespace
