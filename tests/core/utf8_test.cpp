// The one check of UTF-8, by both its rules, over the edge cases every user of it shares.
#include "core/utf8.h"
#include "support/utf8cases.h"

#include <gtest/gtest.h>
#include <wx/string.h>

#include <string>

namespace {

TEST(IsUtf8, AcceptsExactlyTheWellFormedSequences) {
    for (const testsupport::Utf8Case& c : testsupport::Utf8Cases())
        EXPECT_EQ(IsUtf8(c.bytes.data(), c.bytes.size()), c.wellFormed) << c.what;
}

TEST(IsUtf8, BytePatternAcceptsExactlyTheSequencesOfThatPattern) {
    for (const testsupport::Utf8Case& c : testsupport::Utf8Cases())
        EXPECT_EQ(IsUtf8(c.bytes.data(), c.bytes.size(), Utf8Rule::BytePattern), c.bytePattern) << c.what;
}

// Every sequence of one or two bytes, and those of three and four bytes from a lead byte on with
// bytes from each class after it.
TEST(IsUtf8, BytePatternIsTheRuleOfTheToolkitsDecoder) {
    const unsigned char classes[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC3, 0xE2, 0xF0, 0xFF};
    int differences = 0;
    auto compare = [&](const std::string& bytes) {
        const bool decoded = !wxString::FromUTF8(bytes.data(), bytes.size()).empty();
        if (IsUtf8(bytes.data(), bytes.size(), Utf8Rule::BytePattern) != decoded && ++differences <= 10)
            ADD_FAILURE() << testing::PrintToString(bytes) << (decoded ? " decodes" : " does not decode");
    };
    for (int first = 0; first < 256; ++first) {
        compare(std::string(1, static_cast<char>(first)));
        for (int second = 0; second < 256; ++second) {
            const std::string two = {static_cast<char>(first), static_cast<char>(second)};
            compare(two);
            if (first < 0xC0) continue;
            for (unsigned char third : classes) {
                compare(two + static_cast<char>(third));
                for (unsigned char fourth : classes)
                    if (first >= 0xF0) compare(two + static_cast<char>(third) + static_cast<char>(fourth));
            }
        }
    }
    EXPECT_EQ(differences, 0);
}

// ASCII is passed over a word at a time: every case gives the same answer at each place within
// a word, with ASCII before and after it.
TEST(IsUtf8, GivesTheSameAnswerWhereverInTheTextTheSequenceStands) {
    for (const testsupport::Utf8Case& c : testsupport::Utf8Cases())
        for (size_t before = 0; before <= 16; ++before)
            for (size_t after : {0, 1, 7, 8, 9}) {
                const std::string text = std::string(before, 'a') + c.bytes + std::string(after, 'z');
                EXPECT_EQ(IsUtf8(text.data(), text.size()), c.wellFormed) << c.what << " after " << before;
                EXPECT_EQ(IsUtf8(text.data(), text.size(), Utf8Rule::BytePattern), c.bytePattern)
                    << c.what << " after " << before;
            }
}

TEST(IsUtf8, EndsAtTheLengthGiven) {
    const char bytes[] = "\xE2\x82\xAC";
    EXPECT_FALSE(IsUtf8(bytes, 2));
    EXPECT_FALSE(IsUtf8(bytes, 2, Utf8Rule::BytePattern));
    EXPECT_TRUE(IsUtf8(bytes, 0));
    const std::string ascii = std::string(15, 'a') + "\xFF";
    EXPECT_TRUE(IsUtf8(ascii.data(), 15)) << "a word's test reads nothing past the length";
}

}  // namespace
