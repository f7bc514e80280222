// The one check of well-formed UTF-8, over the edge cases every user of it shares.
#include "core/utf8.h"
#include "support/utf8cases.h"

#include <gtest/gtest.h>

namespace {

TEST(IsUtf8, AcceptsExactlyTheWellFormedSequences) {
    for (const testsupport::Utf8Case& c : testsupport::Utf8Cases())
        EXPECT_EQ(IsUtf8(c.bytes.data(), c.bytes.size()), c.wellFormed) << c.what;
}

TEST(IsUtf8, EndsAtTheLengthGiven) {
    const char bytes[] = "\xE2\x82\xAC";
    EXPECT_FALSE(IsUtf8(bytes, 2));
    EXPECT_TRUE(IsUtf8(bytes, 0));
}

}  // namespace
