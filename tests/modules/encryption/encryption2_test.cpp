// The module's Blowfish against published vectors and, for every key length and mode, against
// OpenSSL's legacy Blowfish as an independent oracle.
#include "modules/encryption/encryption2.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Reads two digits per byte, so "0ACE" gives 0A and CE. A single digit left at the end is dropped,
// and a pair that does not start with a hex digit makes std::stoi throw.
Bytes FromHex(const std::string& hex) {
    Bytes bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// Keeps the low 8 bits of each draw. With the fixed seed of the caller the bytes are the same in
// each run, as long as the order of the calls stays the same.
Bytes RandomBytes(std::mt19937& random, size_t n) {
    Bytes bytes(n);
    for (auto& b : bytes) b = static_cast<unsigned char>(random());
    return bytes;
}

// OpenSSL's Blowfish (legacy provider) over whole blocks, without padding.
Bytes OpenSslBlowfish(const char* cipherName, const Bytes& key, const Bytes& iv, const Bytes& data) {
    // Both are static, so they are loaded once and stay for later calls. The default provider is
    // named explicitly because OpenSSL no longer loads it by itself once another provider has been
    // loaded.
    static OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    static OSSL_PROVIDER* base = OSSL_PROVIDER_load(nullptr, "default");
    EXPECT_TRUE(legacy && base) << "OpenSSL's legacy provider is missing";
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, cipherName, "provider=legacy");
    EXPECT_NE(cipher, nullptr);
    // An empty result makes the caller's comparison fail instead of passing a null cipher on.
    if (!cipher) return {};
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    // Initialised in two steps: the first call chooses the cipher, then the key length is set, and
    // only the second call hands over the key. Giving the key at once would read it with the
    // cipher's default length of 16 bytes.
    EVP_EncryptInit_ex(context, cipher, nullptr, nullptr, nullptr);
    EVP_CIPHER_CTX_set_key_length(context, int(key.size()));
    // With padding on, OpenSSL would add a further block to data that is already whole blocks, and
    // the lengths would not match the module's.
    EVP_CIPHER_CTX_set_padding(context, 0);
    EVP_EncryptInit_ex(context, nullptr, nullptr, key.data(), iv.empty() ? nullptr : iv.data());
    Bytes out(data.size() + 16);
    int length = 0, tail = 0;
    EVP_EncryptUpdate(context, out.data(), &length, data.data(), int(data.size()));
    EVP_EncryptFinal_ex(context, out.data() + length, &tail);
    out.resize(size_t(length + tail));
    EVP_CIPHER_CTX_free(context);
    EVP_CIPHER_free(cipher);
    return out;
}

TEST(Encryption2, MatchesThePublishedVectorsWithBigEndianHalves) {
    const struct {
        const char* key;    // hex, or text when plain is set
        bool plainKey;
        const char* input;  // hex
        const char* output;
    } cases[] = {
        {"FFFFFFFFFFFFFFFF", false, "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
        {"1111111111111111", false, "1111111111111111", "2466DD878B963C9D"},
        {"0123456789ABCDEF", false, "1111111111111111", "61F9C3802281B096"},
        {"FEDCBA9876543210", false, "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
        {"7CA110454A1A6E57", false, "01A1D6D039776742", "59C68245EB05282B"},
        {"abcdefghijklmnopqrstuvwxyz", true, "424C4F5746495348", "324ED0FEF413A203"},
        {"Who is John Galt?", true, "FEDCBA9876543210", "CC91732B8022F684"},
    };
    for (const auto& c : cases) {
        // A text key is taken without its terminating zero, which would otherwise count as one
        // more key byte and change the result.
        Bytes key = c.plainKey ? Bytes(c.key, c.key + std::strlen(c.key)) : FromHex(c.key);
        Encryption2 cipher;
        ASSERT_TRUE(cipher.Open(key.data(), key.size())) << c.key;
        Bytes block = FromHex(c.input);
        ASSERT_EQ(cipher.sencrypt(block.data(), 8, "ecb"), 0);
        EXPECT_EQ(block, FromHex(c.output)) << c.key;
        ASSERT_EQ(cipher.sdecrypt(block.data(), 8, "ecb"), 0);
        EXPECT_EQ(block, FromHex(c.input)) << c.key;
    }
}

TEST(Encryption2, EveryKeyLengthAndModeAgreesWithOpenSsl) {
    std::mt19937 random(1234);
    // The mixed spellings also check that the mode name is read without regard to case.
    const struct {
        const char* mode;
        const char* openssl;
    } modes[] = {{"ecb", "BF-ECB"}, {"cbc", "BF-CBC"}, {"CFB", "BF-CFB"}, {"Ofb", "BF-OFB"}};
    for (size_t keyLength = 1; keyLength <= 56; ++keyLength) {
        const Bytes key = RandomBytes(random, keyLength);
        const Bytes iv = RandomBytes(random, 8);
        // Gives one to five blocks: key length 5 makes 8 bytes, key length 4 makes 40. The longer
        // ones exercise the chaining.
        const Bytes plain = RandomBytes(random, 8 * (1 + keyLength % 5));
        for (const auto& m : modes) {
            Encryption2 cipher;
            ASSERT_TRUE(cipher.Open(key.data(), key.size()));
            // Both are working copies: the calls change the data in place, while plain and iv stay
            // for the comparisons.
            Bytes data = plain, vector = iv;
            const bool ecb = std::strcmp(m.mode, "ecb") == 0;
            ASSERT_EQ(cipher.sencrypt(data.data(), int(data.size()), m.mode, ecb ? nullptr : vector.data()), 0);
            EXPECT_EQ(data, OpenSslBlowfish(m.openssl, key, ecb ? Bytes() : iv, plain)) << m.mode << " key length " << keyLength;
            EXPECT_EQ(vector, iv) << "the caller's vector changed";
            // Uses the same vector again, which works only because the first call left it as it
            // was.
            ASSERT_EQ(cipher.sdecrypt(data.data(), int(data.size()), m.mode, ecb ? nullptr : vector.data()), 0);
            EXPECT_EQ(data, plain) << m.mode << " key length " << keyLength;
        }
    }
}

TEST(Encryption2, StrongModeIsCbcFromAZeroVector) {
    const Bytes key = FromHex("0123456789ABCDEFF0E1D2C3B4A59687");
    // Three blocks, since a single one could not show whether the chain is carried on.
    Bytes data(24);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 7);
    const Bytes plain = data;
    Encryption2 cipher;
    ASSERT_TRUE(cipher.Open(key.data(), key.size()));
    ASSERT_EQ(cipher.EncryptStrong(data.data(), int(data.size())), 0);
    EXPECT_EQ(data, OpenSslBlowfish("BF-CBC", key, Bytes(8, 0), plain));
    ASSERT_EQ(cipher.DecryptStrong(data.data(), int(data.size())), 0);
    EXPECT_EQ(data, plain);
}

// The rows fix the order of the checks by breaking several rules at once. A null buffer gives -4
// although length and mode are bad too; length 12 gives -1 before the null mode is looked at; then
// a null mode gives -2 and an unknown one -3. "cbcx" shows that the whole name counts, not its
// start, and -8 that a negative multiple of 8 is refused.
TEST(Encryption2, RefusedCallsReturnTheirCodeInOrderAndChangeNothing) {
    Encryption2 cipher;
    ASSERT_TRUE(cipher.Open("key"));
    Bytes data(16, 0x5a);
    const struct {
        unsigned char* buffer;
        int length;
        const char* mode;
        int code;
    } cases[] = {
        {nullptr, 12, "xyz", -4}, {data.data(), 12, nullptr, -1}, {data.data(), -8, "ecb", -1},
        {data.data(), 16, nullptr, -2}, {data.data(), 16, "xyz", -3}, {data.data(), 16, "cbcx", -3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cipher.sencrypt(c.buffer, c.length, c.mode), c.code);
        EXPECT_EQ(cipher.sdecrypt(c.buffer, c.length, c.mode), c.code);
        EXPECT_EQ(data, Bytes(16, 0x5a));
    }
    // Zero is a multiple of the block size: the call succeeds with nothing to do.
    EXPECT_EQ(cipher.sencrypt(data.data(), 0, "ecb"), 0);
    Bytes upper = data, lower = data;
    EXPECT_EQ(cipher.sencrypt(upper.data(), 16, "CBC"), 0);
    EXPECT_EQ(cipher.sencrypt(lower.data(), 16, "cbc"), 0);
    EXPECT_EQ(upper, lower);
}

TEST(Encryption2, KeysOfOneTo56BytesAreTakenAndOthersRefused) {
    Encryption2 cipher;
    EXPECT_FALSE(cipher.Open(""));
    EXPECT_FALSE(cipher.Open(nullptr));
    EXPECT_FALSE(cipher.Open(std::string(57, 'k').c_str()));
    EXPECT_TRUE(cipher.Open(std::string(56, 'k').c_str()));
    EXPECT_TRUE(cipher.Open("k"));
}

TEST(Encryption2, RefusedKeyAndCloseLeaveTheInitialTables) {
    // Unkeyed Blowfish: the initial tables of pi alone.
    Encryption2 fresh;
    uint32_t freshLeft = 0, freshRight = 0;
    // The halves are passed by reference and overwritten with the cipher text. This result of an
    // object that was never opened is the mark for the initial tables.
    fresh.EncipherBlock(freshLeft, freshRight);

    Encryption2 cipher;
    ASSERT_TRUE(cipher.Open("a key"));
    uint32_t left = 0, right = 0;
    cipher.EncipherBlock(left, right);
    EXPECT_FALSE(left == freshLeft && right == freshRight);

    cipher.Close();
    // Both halves must be zero again, because the previous call left its output in them.
    left = right = 0;
    cipher.EncipherBlock(left, right);
    EXPECT_EQ(left, freshLeft);
    EXPECT_EQ(right, freshRight);

    ASSERT_TRUE(cipher.Open("a key"));
    // A refused key does not leave the earlier one in force: the object falls back to the unkeyed
    // state, as the comparison below shows.
    EXPECT_FALSE(cipher.Open(std::string(57, 'k').c_str()));
    left = right = 0;
    cipher.EncipherBlock(left, right);
    EXPECT_EQ(left, freshLeft);
    EXPECT_EQ(right, freshRight);
}

}  // namespace
