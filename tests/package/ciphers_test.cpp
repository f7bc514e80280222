// The package ciphers against OpenSSL on the same inputs, and the scrambling rules.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "package/encryptedstring.h"
#include "package/encryption.h"
#include "package/scramble.h"
#include "package/sha2.h"

#include <gtest/gtest.h>
#include <openssl/blowfish.h>
#include <openssl/evp.h>

#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

std::vector<unsigned char> Hex(const std::string& hex) {
    std::vector<unsigned char> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

std::string ToHex(const unsigned char* data, size_t length) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < length; ++i) {
        out.push_back(digits[data[i] >> 4]);
        out.push_back(digits[data[i] & 15]);
    }
    return out;
}

std::vector<unsigned char> RandomBytes(size_t n, unsigned seed) {
    std::mt19937 generator(seed);
    std::vector<unsigned char> out(n);
    for (auto& b : out) b = static_cast<unsigned char>(generator());
    return out;
}

TEST(Sha384, MatchesOpenSslForEveryLengthAcrossBlockEdges) {
    const std::vector<unsigned char> data = RandomBytes(300, 1);
    for (size_t n = 0; n <= data.size(); ++n) {
        unsigned char expected[48];
        unsigned size = 0;
        EVP_Digest(data.data(), n, expected, &size, EVP_sha384(), nullptr);
        Sha2::SHA384_CTX context;
        Sha2::SHA384_Init(&context);
        // Fed in two uneven parts, so that the buffering across updates is exercised.
        Sha2::SHA384_Update(&context, data.data(), n / 3);
        Sha2::SHA384_Update(&context, data.data() + n / 3, n - n / 3);
        char text[Sha2::SHA384_DIGEST_STRING_LENGTH];
        Sha2::SHA384_End(&context, text);
        ASSERT_EQ(std::string(text), ToHex(expected, 48)) << "length " << n;
        ASSERT_EQ(text[96], '\0');
    }
}

TEST(Sha384, LeavesLibcryptosOwnDigestWorking) {
    // Routines of the same name under C linkage would replace libcrypto's for the whole process.
    unsigned char digest[48];
    unsigned size = 0;
    ASSERT_EQ(EVP_Digest("abc", 3, digest, &size, EVP_sha384(), nullptr), 1);
    EXPECT_EQ(ToHex(digest, 6), "cb00753f45a3");
}

// Published Blowfish vectors whose keys hold no zero byte (big-endian halves).
struct Vector {
    const char* key;
    const char* plain;
    const char* cipher;
};
const Vector kVectors[] = {
    {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
    {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
    {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
    {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
};

TEST(Encryption, ReproducesThePublishedVectorsAndRuvBlowfishTheByteReversedOnes) {
    for (const Vector& v : kVectors) {
        SCOPED_TRACE(v.key);
        std::vector<unsigned char> key = Hex(v.key);
        key.push_back(0);
        std::vector<unsigned char> block = Hex(v.plain);
        Encryption cipher;
        ASSERT_TRUE(cipher.Open(reinterpret_cast<const char*>(key.data()), false));
        ASSERT_EQ(cipher.sencrypt(block.data(), 8, "ecb", nullptr), 0);
        EXPECT_EQ(block, Hex(v.cipher));
        ASSERT_EQ(cipher.sdecrypt(block.data(), 8, "ecb", nullptr), 0);
        EXPECT_EQ(block, Hex(v.plain));

        auto reversedHalves = [](std::vector<unsigned char> b) {
            std::reverse(b.begin(), b.begin() + 4);
            std::reverse(b.begin() + 4, b.end());
            return b;
        };
        RUV::Encryption::Blowfish ruv;
        ruv.SetPassword(std::string(reinterpret_cast<const char*>(key.data()), 8));
        std::vector<unsigned char> little = reversedHalves(Hex(v.plain));
        ASSERT_TRUE(ruv.Encrypt(little.data(), 8));
        EXPECT_EQ(little, reversedHalves(Hex(v.cipher)));
        ASSERT_TRUE(ruv.Decrypt(little.data(), 8));
        EXPECT_EQ(little, reversedHalves(Hex(v.plain)));
    }
}

TEST(Encryption, ModesMatchOpenSslBlowfish) {
    const std::string key = "a key of some length";
    BF_KEY reference;
    BF_set_key(&reference, static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(key.data()));
    const std::vector<unsigned char> plain = RandomBytes(64, 2);
    const unsigned char iv[8] = {1, 2, 3, 4, 5, 6, 7, 8};

    for (const char* mode : {"ecb", "cbc", "cfb", "ofb"}) {
        SCOPED_TRACE(mode);
        std::vector<unsigned char> expected(plain.size());
        unsigned char ivCopy[8];
        std::memcpy(ivCopy, iv, 8);
        int number = 0;
        if (std::strcmp(mode, "ecb") == 0) {
            for (size_t i = 0; i < plain.size(); i += 8) BF_ecb_encrypt(&plain[i], &expected[i], &reference, BF_ENCRYPT);
        } else if (std::strcmp(mode, "cbc") == 0) {
            BF_cbc_encrypt(plain.data(), expected.data(), static_cast<long>(plain.size()), &reference, ivCopy, BF_ENCRYPT);
        } else if (std::strcmp(mode, "cfb") == 0) {
            BF_cfb64_encrypt(plain.data(), expected.data(), static_cast<long>(plain.size()), &reference, ivCopy, &number,
                             BF_ENCRYPT);
        } else {
            BF_ofb64_encrypt(plain.data(), expected.data(), static_cast<long>(plain.size()), &reference, ivCopy, &number);
        }
        Encryption cipher;
        ASSERT_TRUE(cipher.Open(key.c_str(), false));
        std::vector<unsigned char> buffer = plain;
        ASSERT_EQ(cipher.sencrypt(buffer.data(), static_cast<int>(buffer.size()), mode, iv), 0);
        EXPECT_EQ(buffer, expected);
        ASSERT_EQ(cipher.sdecrypt(buffer.data(), static_cast<int>(buffer.size()), mode, iv), 0);
        EXPECT_EQ(buffer, plain);
    }
}

TEST(Encryption, HashedKeyUsesTheFirst72HexCharactersOfTheDigest) {
    const char* text = "Request rejected!";
    const std::string key72 = "99404cab61cb00c92332792f8c1bfd5afe941350ee6918cbd56d3f65dbd201e737077be0";
    BF_KEY reference;
    BF_set_key(&reference, 72, reinterpret_cast<const unsigned char*>(key72.data()));
    const std::vector<unsigned char> plain = RandomBytes(32, 3);
    std::vector<unsigned char> expected(plain.size());
    unsigned char iv[8] = {0};
    BF_cbc_encrypt(plain.data(), expected.data(), 32, &reference, iv, BF_ENCRYPT);

    Encryption cipher;
    ASSERT_TRUE(cipher.Open(text, true));
    std::vector<unsigned char> buffer = plain;
    ASSERT_EQ(cipher.EncryptStrong(buffer.data(), 32), 0);
    EXPECT_EQ(buffer, expected);
}

TEST(Encryption, RefusesBadCallsInTheirOrderAndChangesNothing) {
    Encryption cipher;
    ASSERT_TRUE(cipher.Open("key", false));
    unsigned char buffer[16] = {7};
    struct Case {
        unsigned char* buffer;
        int length;
        const char* mode;
        int expected;
    } cases[] = {
        {nullptr, 12, "cbc", -4}, {nullptr, 8, nullptr, -4}, {buffer, 12, "cbc", -1}, {buffer, -8, "cbc", -1},
        {buffer, 8, nullptr, -2}, {buffer, 8, "xyz", -3},   {buffer, 16, "CBC", 0},   {buffer, 0, "ofb", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        unsigned char before[16];
        std::memcpy(before, buffer, 16);
        EXPECT_EQ(cipher.sencrypt(c.buffer, c.length, c.mode, nullptr), c.expected);
        if (c.expected != 0) { EXPECT_EQ(std::memcmp(before, buffer, 16), 0); }
    }
    EXPECT_TRUE(cipher.Open(std::string(56, 'k').c_str(), false));
    EXPECT_FALSE(cipher.Open(std::string(57, 'k').c_str(), false));
    EXPECT_FALSE(cipher.Open("", false));

    RUV::Encryption::Blowfish ruv;
    EXPECT_FALSE(ruv.Encrypt(buffer, 0));
    EXPECT_FALSE(ruv.Encrypt(buffer, 12));
    EXPECT_FALSE(ruv.Decrypt(nullptr, 8));
}

TEST(RuvBlowfish, MatchesOpenSslOnHostOrderWordsWithKeysPast72Bytes) {
    const std::vector<unsigned char> plain = RandomBytes(128, 4);
    for (size_t keyLength : {1u, 32u, 72u, 100u}) {
        SCOPED_TRACE(keyLength);
        const std::string key(keyLength, 'q');
        BF_KEY reference;
        BF_set_key(&reference, static_cast<int>(std::min<size_t>(keyLength, 72)), reinterpret_cast<const unsigned char*>(key.data()));
        std::vector<unsigned char> expected = plain;
        for (size_t i = 0; i < expected.size(); i += 8) {
            BF_LONG words[2];
            std::memcpy(words, &expected[i], 8);
            BF_encrypt(words, &reference);
            std::memcpy(&expected[i], words, 8);
        }
        RUV::Encryption::Blowfish ruv;
        ruv.SetPassword(key);
        std::vector<unsigned char> buffer = plain;
        ASSERT_TRUE(ruv.Encrypt(buffer.data(), static_cast<unsigned>(buffer.size())));
        EXPECT_EQ(buffer, expected);
    }
}

#ifdef QEL_DEFAULT_SECURE_KEY
constexpr bool kDefaultKey = true;
#else
constexpr bool kDefaultKey = false;
#endif

TEST(EncryptedString, HoldsWholeBlocksAndMatchesTheKnownAnswers) {
    struct Case {
        std::wstring text;
        int length;
        const char* cipher;  // empty: only the length is known
    } cases[] = {
        {L"A", 8, "2c06f34631f25b93"},
        {L"AB", 16, "149885d61e5bcba7007a577d20984af9"},
        {L"ABC", 16, ""},
        {L"\u00e9\U0001F600", 16, ""},
        {std::wstring(100, L'x'), 408, ""},
    };
    for (const Case& c : cases) {
        CEncryptedString value(c.text);
        EXPECT_EQ(value.GetLength(), c.length);
        if (*c.cipher && kDefaultKey) { EXPECT_EQ(ToHex(value.GetData(), static_cast<size_t>(value.GetLength())), c.cipher); }
        EXPECT_EQ(value.GetString(), c.text);
    }
    CEncryptedString kept(L"x");
    kept.SetString(L"");
    EXPECT_EQ(kept.GetString(), L"x");
    EXPECT_EQ(CEncryptedString().GetString(), L"");
}

TEST(Scramble, EveryKindIsItsOwnInverseAndChangesTheBytes) {
    using PackageScramble::Kind;
    const std::vector<unsigned char> plain = RandomBytes(1500, 5);
    for (Kind kind : {Kind::Data, Kind::Movie, Kind::Key, Kind::Splash}) {
        std::vector<unsigned char> bytes = plain;
        PackageScramble::Position(kind, bytes.data(), bytes.size());
        EXPECT_NE(bytes, plain);
        for (size_t i : {0u, 3u, 1499u})
            EXPECT_EQ(PackageScramble::PositionByte(kind, bytes[i], i, bytes.size()), plain[i]);
        PackageScramble::Position(kind, bytes.data(), bytes.size());
        EXPECT_EQ(bytes, plain);
    }
    std::vector<unsigned char> bytes = plain;
    PackageScramble::String(bytes.data(), bytes.size());
    PackageScramble::String(bytes.data(), bytes.size());
    EXPECT_EQ(bytes, plain);
}

TEST(Scramble, StringsChangeOneByteInEachWholeBlockAndTheWholeTail) {
    using PackageScramble::kMultiplier;
    using PackageScramble::kStringAddend;
    for (size_t n : {0u, 1u, 511u, 512u, 513u, 1024u, 1025u, 512u * 600u + 7u}) {
        SCOPED_TRACE(n);
        // Which bytes change, and by what, written out from the rule.
        std::vector<unsigned char> mask(n, 0);
        const size_t blocks = n / 512, tail = n % 512;
        for (size_t k = 0; k < blocks; ++k)
            if (513 * k < n) mask[513 * k] ^= static_cast<unsigned char>(kStringAddend + kMultiplier * k);
        for (size_t i = 0; i < tail; ++i) mask[512 * blocks + i] ^= static_cast<unsigned char>(tail + kStringAddend + kMultiplier * i);

        std::vector<unsigned char> bytes(n, 0);
        PackageScramble::String(bytes.data(), n);
        EXPECT_EQ(bytes, mask);
        std::set<size_t> changed;
        for (size_t i = 0; i < n; ++i)
            if (bytes[i]) changed.insert(i);
        if (n == 512) { EXPECT_EQ(changed, (std::set<size_t>{0})); }
        if (n == 513) { EXPECT_EQ(changed, (std::set<size_t>{0, 512})); }
    }
}

}  // namespace
