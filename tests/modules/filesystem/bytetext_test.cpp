#include "modules/filesystem/binaryfile.h"
#include "modules/filesystem/bytetext.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

enum class Form { SaveHex, DataText, DecimalList };

struct ParseCase {
    Form form;
    const char* text;  // UTF-8
    Bytes bytes;
    bool ok;
};

// The three byte texts side by side: the same input means different bytes in each.
const ParseCase kCases[] = {
    // "qel.FileSystem.saveFileHEX"
    {Form::SaveHex, "1|2|255", {0x01, 0x02, 0xFF}, true},
    {Form::SaveHex, "1|256", {0x01}, false},
    {Form::SaveHex, "abc", {}, false},
    {Form::SaveHex, "1||2", {0x01}, false},
    {Form::SaveHex, "|1", {}, false},
    {Form::SaveHex, "1|2|", {0x01, 0x02}, true},
    {Form::SaveHex, "1|2||", {0x01, 0x02}, false},
    {Form::SaveHex, "10", {0x10}, true},
    {Form::SaveHex, "ff|1", {0xFF, 0x01}, true},
    {Form::SaveHex, "0A|b", {0x0A, 0x0B}, true},
    {Form::SaveHex, "-1|2", {}, false},
    {Form::SaveHex, "007f80", {0x00, 0x7F, 0x80}, true},
    {Form::SaveHex, "0aZZ11", {0x0A}, false},
    {Form::SaveHex, "", {}, true},
    {Form::SaveHex, "0a\xC3\xA9", {}, false},  // three characters: odd, although four bytes
    // "qel.FileSystem.BinaryFile.setData"
    {Form::DataText, "0aFF", {0x0A, 0xFF}, true},
    {Form::DataText, "0g1", {}, false},
    {Form::DataText, "0g", {}, false},
    {Form::DataText, "0a0g", {0x0A}, false},
    {Form::DataText, "-1", {0xFF}, true},  // the number reader takes a sign; the low 8 bits stay
    {Form::DataText, "1|2|3", {0x01, 0x02, 0x03}, true},
    {Form::DataText, "1|2|", {0x01, 0x02}, false},
    {Form::DataText, "ff|1", {}, false},
    {Form::DataText, "255|256", {0xFF}, false},
    {Form::DataText, "", {}, true},
    // the fast path's comma list
    {Form::DecimalList, "1,2,,3", {0x01, 0x02, 0x03}, true},
    {Form::DecimalList, ",7,", {0x07}, true},
    {Form::DecimalList, "", {}, true},
    {Form::DecimalList, ",,,", {}, true},
    {Form::DecimalList, " 12,-1,+5", {0x0C, 0xFF, 0x05}, true},
    {Form::DecimalList, "256,abc,3x,-", {0x00, 0x00, 0x03, 0x00}, true},
    {Form::DecimalList, "99999999999999999999999,-99999999999999999999999", {0xFF, 0x00}, true},
};

std::string Hex(const Bytes& bytes) { return ByteText::ToHex(bytes.data(), bytes.size()); }

TEST(ByteTexts, EachFormReadsItsOwnRulesAndKeepsWhatCameBeforeABadItem) {
    for (const ParseCase& c : kCases) {
        Bytes bytes;
        bool ok = true;
        const wxString text = wxString::FromUTF8(c.text);
        switch (c.form) {
        case Form::SaveHex: ok = ByteText::ParseSaveHex(text, bytes); break;
        case Form::DataText: ok = ByteText::ParseDataText(text, bytes); break;
        case Form::DecimalList: ByteText::ParseDecimalList(text, bytes); break;
        }
        EXPECT_EQ(Hex(bytes), Hex(c.bytes)) << "form " << static_cast<int>(c.form) << " text '" << c.text << "'";
        EXPECT_EQ(ok, c.ok) << "form " << static_cast<int>(c.form) << " text '" << c.text << "'";
    }
}

// The comma list read piece by piece through strtol, the reader it must agree with.
Bytes DecimalListByStrtol(const std::string& text) {
    Bytes bytes;
    size_t start = 0;
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string::npos) comma = text.size();
        if (comma > start) {
            const std::string piece = text.substr(start, comma - start);
            bytes.push_back(static_cast<uint8_t>(static_cast<unsigned long>(std::strtol(piece.c_str(), nullptr, 10)) & 0xFF));
        }
        start = comma + 1;
    }
    return bytes;
}

Bytes DecimalList(const std::string& text) {
    Bytes bytes = {0xAA};  // what stood before stays in front
    ByteText::ParseDecimalList(text.data(), text.size(), bytes);
    bytes.erase(bytes.begin());
    return bytes;
}

// Lists a movie may send on purpose or not, also around the eight-character words the reader
// takes at a time: each is read as strtol reads its pieces, through both entry points.
TEST(ByteTexts, HostileDecimalListsReadAsStrtolReadsTheirPieces) {
    const std::string cases[] = {
        "", ",", ",,,,,,,,,,,,,,,,", "1", "1,", ",1", "1,,2", "255,256,257,1000,65535,65536",
        "-1,-255,-256,-257,+1,+255,+256", "- 1,+-1,-+1,--1,++1", " 1,\t2,\n3,\r4,\v5,\f6,   7",
        "1 ,2  ,3\t,", "1 2,3 4", "12345678,123456789,1234567,00000001,0000000000000255",
        "9223372036854775807,9223372036854775808,-9223372036854775808,-9223372036854775809",
        "99999999999999999999999,-99999999999999999999999", "abc,x1,1x,0x10,1e3,1.5,-", "1,2,3,4,5,6,7,8,9",
        "100,200,300,400,500,600,700,800", "1234567,", "1234567", "12345678", "12345678,",
        std::string("1\0,2,\0003", 8), "\xC3\xA9,7,\xFF" "9,9\xFF", "0,00,000,0000,00000,000000,0000000",
        "1,,,,,,,,,,,,2,,,,,,,,,3", ",,,,,,,,9", "7,,,,,,,,", "::::::::,////////,9999999:,0000000/",
    };
    for (const std::string& text : cases) {
        EXPECT_EQ(Hex(DecimalList(text)), Hex(DecimalListByStrtol(text))) << "'" << text << "'";
        if (text.find('\0') == std::string::npos && text.find_first_of("\xC3\xA9\xFF") == std::string::npos) {
            Bytes wide;
            ByteText::ParseDecimalList(wxString::FromAscii(text.c_str()), wide);
            EXPECT_EQ(Hex(wide), Hex(DecimalListByStrtol(text))) << "'" << text << "'";
        }
    }
    // Random lists of the characters that matter, every length up to a few words.
    std::mt19937 random(24);
    const char kAlphabet[] = "0123456789,,,,  -+\tx\xC3";
    for (int round = 0; round < 20000; ++round) {
        std::string text(random() % 40, ' ');
        for (char& c : text) c = kAlphabet[random() % (sizeof kAlphabet - 1)];
        ASSERT_EQ(Hex(DecimalList(text)), Hex(DecimalListByStrtol(text))) << "'" << text << "'";
    }
    // Long lists, mostly digits and commas, so that whole blocks of 64 characters are read at
    // once, now and then with a character that leaves a block to the word reader (0xFA and
    // above carry into the next byte in the digit test).
    const char kListAlphabet[] = "0123456789,,,";
    const char kRare[] = " -+x\xFA\xFF" "9";
    for (int round = 0; round < 5000; ++round) {
        std::string text(random() % 400, ' ');
        for (char& c : text)
            c = random() % 60 == 0 ? kRare[random() % (sizeof kRare - 1)] : kListAlphabet[random() % (sizeof kListAlphabet - 1)];
        ASSERT_EQ(Hex(DecimalList(text)), Hex(DecimalListByStrtol(text))) << "'" << text << "'";
    }
}

TEST(ByteTexts, HexTextIsLowerCasePairsWithoutSeparator) {
    const Bytes bytes = {0x0A, 0xFF, 0x00};
    EXPECT_EQ(Hex(bytes), "0aff00");
    Bytes all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<uint8_t>(i));
    Bytes back;
    ASSERT_TRUE(ByteText::ParseSaveHex(wxString::FromAscii(Hex(all).c_str()), back));
    EXPECT_EQ(back, all);
}

TEST(BinaryFileBytes, SetDataBAKeepsTheLowEightBitsAndLeavesTheDataBytesAlone) {
    BinaryFile file;
    ASSERT_TRUE(file.setData("0102"));
    EXPECT_TRUE(file.setDataBA({0, 255, 256, -1}));
    EXPECT_EQ(file.BA(), (Bytes{0x00, 0xFF, 0x00, 0xFF}));
    EXPECT_EQ(file.Data(), (Bytes{0x01, 0x02}));
    // Each fill empties its own sequence first.
    EXPECT_TRUE(file.setDataBA2("9"));
    EXPECT_EQ(file.BA(), (Bytes{0x09}));
    EXPECT_FALSE(file.setData("0g"));
    EXPECT_TRUE(file.Data().empty());
    EXPECT_EQ(file.BA(), (Bytes{0x09}));
}

}  // namespace
