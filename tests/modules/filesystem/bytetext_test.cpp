#include "modules/filesystem/binaryfile.h"
#include "modules/filesystem/bytetext.h"

#include <gtest/gtest.h>

#include <cstdint>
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
