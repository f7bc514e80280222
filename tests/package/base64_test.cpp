#include "package/base64.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

struct LenientCase {
    std::string text;
    std::string bytes;
};

TEST(Base64, EncodesGroupsAndPadsTheLastOne) {
    EXPECT_EQ(Base64::encode(std::string("M")), "TQ==");
    EXPECT_EQ(Base64::encode(std::string("Ma")), "TWE=");
    EXPECT_EQ(Base64::encode(std::string("Man")), "TWFu");
    EXPECT_EQ(Base64::encode(std::string()), "");
    EXPECT_EQ(Base64::encode(std::string("\xff\xfe\xfd", 3)), "//79");
}

TEST(Base64, LenientDecoderFollowsItsRules) {
    const LenientCase cases[] = {
        {"TWE=", "Ma"},
        {"TQ==TWFu", "M"},                     // ends at the first "="
        {"TWFu\n", std::string("Man\xff", 4)},  // the line break and the missing partner read as "/"
        {"!!!!", "\xff\xff\xff"},
        {"////", "\xff\xff\xff"},
        {"T", "\x4f"},
        {"TWF", "Ma"},
        {"TW", "M"},
        {"", ""},
        // A bad fourth character reads as 63: "TWF!" decodes as "TWF/".
        {"TWF!", std::string("Ma\x7f", 3)},
    };
    for (const auto& c : cases) EXPECT_EQ(Base64::decode(c.text), c.bytes) << c.text;
}

TEST(Base64, RoundTripsEveryByte) {
    std::string all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
    for (size_t n = 0; n < all.size(); n += 37) EXPECT_EQ(Base64::decode(Base64::encode(all.substr(0, n))), all.substr(0, n));
}

TEST(CyoCodec, LengthsAreExact) {
    EXPECT_EQ(CyoEncode::Base64EncodeGetLength(0), 0u);
    EXPECT_EQ(CyoEncode::Base64EncodeGetLength(1), 4u);
    EXPECT_EQ(CyoEncode::Base64EncodeGetLength(3), 4u);
    EXPECT_EQ(CyoEncode::Base64EncodeGetLength(4), 8u);
    EXPECT_EQ(CyoDecode::Base64DecodeGetLength(0), 0u);
    EXPECT_EQ(CyoDecode::Base64DecodeGetLength(4), 3u);
    EXPECT_THROW(CyoDecode::Base64DecodeGetLength(5), std::runtime_error);
}

TEST(CyoCodec, EncodesLikeTheStandard) {
    char out[8];
    EXPECT_EQ(CyoEncode::Base64Encode(out, "Ma", 2), 4u);
    EXPECT_EQ(std::string(out, 4), "TWE=");
    EXPECT_THROW(CyoEncode::Base64Encode(nullptr, "M", 1), std::runtime_error);
    EXPECT_THROW(CyoEncode::Base64Encode(out, "M", 0), std::runtime_error);
    EXPECT_EQ(CyoEncode::Base32Encode(out, "f", 1), 8u);
    EXPECT_EQ(std::string(out, 8), "MY======");
    EXPECT_EQ(CyoEncode::Base32Encode(out, "fooba", 5), 8u);
    EXPECT_EQ(std::string(out, 8), "MZXW6YTB");
}

TEST(CyoCodec, StrictDecoderCountsPaddingAndRejectsBadText) {
    unsigned char out[16];
    EXPECT_EQ(CyoDecode::Base64Decode(out, "TWE=", 4), 2u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 2), "Ma");
    EXPECT_EQ(CyoDecode::Base64Decode(out, "TQ==", 4), 1u);
    EXPECT_EQ(CyoDecode::Base64Decode(out, "TWFuTWFu", 8), 6u);
    EXPECT_EQ(CyoDecode::Base64Decode(out, "", 0), 0u);
    const char* bad[] = {"TWFuT", "TQ=A", "TQ==TWFu", "TW=u", "T===", "TW!u", "TW\x80u", "=WFu"};
    for (const char* text : bad)
        EXPECT_THROW(CyoDecode::Base64Decode(out, text, strlen(text)), std::runtime_error) << text;
}

}  // namespace
