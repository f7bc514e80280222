// The three Blowfish classes pinned to the outputs they have always given: stored files, texts and
// protected movies were enciphered with them, so every key, mode and byte order below stays as it
// is. The answers were taken from the classes themselves; the published vectors and OpenSSL check
// them elsewhere.
#include "modules/encryption/encryption2.h"
#include "package/encryption.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Writes the high half of each byte first, so the hex text reads in the order of the bytes in
// memory.
std::string ToHex(const Bytes& data) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : data) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

// 24 bytes: three blocks, so that every mode chains across blocks.
Bytes Plain() {
    // The values start 11, 48, 85 and wrap at 256: the byte at index 7 is 270 - 256 = 14. All 24
    // bytes differ, so no two blocks are alike.
    Bytes plain(24);
    for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<unsigned char>(i * 37 + 11);
    return plain;
}

// Eight bytes, the size of one Blowfish block. Every answer marked withIv depends on this value.
const unsigned char kIv[8] = {0xf0, 0xe1, 0xd2, 0xc3, 0xb4, 0xa5, 0x96, 0x87};

// 56 bytes, the longest key Blowfish is specified for. It must stay above the answer table, which
// stores its c_str() pointer: objects in one source file are initialised from top to bottom, and
// the string has to outlive the table's use.
const std::string kKey56(56, 'k');

// One known answer: the key and settings, and the cipher text that Plain() must give under them.
// Without withIv the cipher is passed a null pointer.
struct ModeAnswer {
    const char* key;
    bool hashed;        // Encryption only: the key text through SHA-384
    const char* mode;
    bool withIv;
    const char* cipher;  // hex
};

// Three keys, each plain and hashed, in seven combinations of mode and initial value. The rows
// also show how a missing initial value works: the first block of cbc equals that of ecb, so it
// acts as eight zero bytes. cfb and ofb share their first block and part from the second one on,
// where their feedback differs.
const ModeAnswer kEncryptionAnswers[] = {
    {"K", false, "ecb", false, "1441185c7e532f2ea134ae5604c792da1136250c897f1310"},
    {"K", false, "cbc", false, "1441185c7e532f2ea81e76b72636007d0e503a17f3ddd32d"},
    {"K", false, "cbc", true, "03c039777490bba510eb212cc05e2fd5f7ba63bd5c825270"},
    {"K", false, "cfb", false, "7b56fbefd1c2229282e20d8e540e2ae77c52b7e39c812b8f"},
    {"K", false, "cfb", true, "be02475ff978fb8d7aa14c42edbdcde86c57af1ad37020b2"},
    {"K", false, "ofb", false, "7b56fbefd1c22292af09177b8de3487b6e16c17d174481f8"},
    {"K", false, "ofb", true, "be02475ff978fb8d1d5eb2d27cd233854c0625f7d2affb05"},
    {"K", true, "ecb", false, "0e2013f41d040c9b175da758c3f503840a56d63523baaf40"},
    {"K", true, "cbc", false, "0e2013f41d040c9bf4ce23c39f718918c612af12595f26b2"},
    {"K", true, "cbc", true, "07091cb309cb1a57c85daccd84328628c2dd8b3345ac1ef3"},
    {"K", true, "cfb", false, "18ad8f6a4a586da3a185d8d7ebd7d4ef828a4145fd852df5"},
    {"K", true, "cfb", true, "a0fd694020c3814cdd50e64e58e7d30fe64bd97947f24e9c"},
    {"K", true, "ofb", false, "18ad8f6a4a586da3238b0e68c599456a743a132da0071792"},
    {"K", true, "ofb", true, "a0fd694020c3814c9660ef3f133a42b66af5394b8094d695"},
    {"a key of some length", false, "ecb", false, "a34f0cad8a410422011f4b0a4f1ac0d0d676a7e06cc61ee3"},
    {"a key of some length", false, "cbc", false, "a34f0cad8a410422247121c169e48ed2142b8ec595e51157"},
    {"a key of some length", false, "cbc", true, "98bd9dabac4f0ed0115d8034d5f72054c237a5055484d5fa"},
    {"a key of some length", false, "cfb", false, "11f85a0e43294fbaa9aa9ad8352b3384958335a32ae7734c"},
    {"a key of some length", false, "cfb", true, "4b836a48316c877faf5f37d0783ff0057b184e2b6f67edc9"},
    {"a key of some length", false, "ofb", false, "11f85a0e43294fba048a2c5dc6825d45714191a80a031892"},
    {"a key of some length", false, "ofb", true, "4b836a48316c877fd375736341bfc5f15705d7a0b046ef86"},
    {"a key of some length", true, "ecb", false, "1e92f148bf9b8ef1329a204ca6c8940b843329732afbd023"},
    {"a key of some length", true, "cbc", false, "1e92f148bf9b8ef10e0821137411bc11e6b37f393cc881d5"},
    {"a key of some length", true, "cbc", true, "46b49407f5d411bf66a8cdf70ec82ccc34d5acd02471b45a"},
    {"a key of some length", true, "cfb", false, "54bfd714c9bcb6a55d9d30473168706f8ce81bf8d9d9a624"},
    {"a key of some length", true, "cfb", true, "6e7357c89e941eeff6274236818596919bb6a75a91feddee"},
    {"a key of some length", true, "ofb", false, "54bfd714c9bcb6a58e7b86e0007beb693925796fd7c9ee25"},
    {"a key of some length", true, "ofb", true, "6e7357c89e941eef56d599083d08bf4e52ad2525e1b1544d"},
    {kKey56.c_str(), false, "ecb", false, "68370b7c4052e458f326fe592e6e20c6e28030b5e228966f"},
    {kKey56.c_str(), false, "cbc", false, "68370b7c4052e4582284a35eeebfeeebb0c4bfc16fe575d7"},
    {kKey56.c_str(), false, "cbc", true, "dc76ca50706b54c6e31a0aed5be65d8319d607053bb9f8d4"},
    {kKey56.c_str(), false, "cfb", false, "e6121139aef6f515f0ca355cffd3833805ec437fd8a29c45"},
    {kKey56.c_str(), false, "cfb", true, "12fb17becbdb4864a5677398ef69c0e6899612c681be4df4"},
    {kKey56.c_str(), false, "ofb", false, "e6121139aef6f515f72c409a721363248830c5532f79e3fd"},
    {kKey56.c_str(), false, "ofb", true, "12fb17becbdb4864e9cd709ada452a7e828f18fd02216ea6"},
    {kKey56.c_str(), true, "ecb", false, "404841072741489de3f19593ed7ce4ce81644047fbf0d4c7"},
    {kKey56.c_str(), true, "cbc", false, "404841072741489d85ff49665edcc9ffd03f8fb100bb198f"},
    {kKey56.c_str(), true, "cbc", true, "79a01da842cc099d69237a3bfc2a0f26588f25316a5d03a2"},
    {kKey56.c_str(), true, "cfb", false, "ec11a29802aa57c2ef614f1f0e0462a2eb0391a521c93fa8"},
    {kKey56.c_str(), true, "cfb", true, "d92206dc56d2d1e334ded5c83ca106255339f4774b983841"},
    {kKey56.c_str(), true, "ofb", false, "ec11a29802aa57c2420056e671874867bdd9d364833836ba"},
    {kKey56.c_str(), true, "ofb", true, "d92206dc56d2d1e3cf6c68bd21f0f3d46db32dfb4dc9c9ec"},
};

// A known answer for the RUV class, which is called without a mode or an initial value.
struct EcbAnswer {
    size_t keyLength;  // RuvKey(keyLength)
    const char* cipher;
};
// The last two answers are equal on purpose. RuvKey(100) begins with the same 72 characters as
// RuvKey(72), so the class must take no notice of key bytes past the 72nd, the length of
// Blowfish's eighteen 32-bit subkeys.
const EcbAnswer kRuvAnswers[] = {
    {1, "48a249937b75b1fff95c02f435358a015be5dd115089d620"},
    {8, "ad534dd4e78093633d266563b3b1cf53cc384cc00d3f5aeb"},
    {56, "ac8cba99ec959cdfead5fb1def5120b3faef8ac2114acf52"},
    {72, "1a21676c840dc0e13f24756d7df7bdae2aa9bf4c468ea344"},
    {100, "1a21676c840dc0e13f24756d7df7bdae2aa9bf4c468ea344"},
};

// Runs through the printable characters from '!' to 'z' and starts again after 90, so a shorter
// key is always the beginning of a longer one.
std::string RuvKey(size_t length) {
    std::string key;
    for (size_t i = 0; i < length; ++i) key.push_back(static_cast<char>('!' + i % 90));
    return key;
}

// The keyed cipher enciphers Plain() to the answer and deciphers it back.
template <class Cipher>
void ExpectAnswer(Cipher& cipher, const ModeAnswer& a) {
    // The buffer is enciphered in place and the same bytes are then deciphered, so the second half
    // checks the way back from the real output. The calls return 0 on success. A failed ASSERT
    // leaves only this helper, and the caller goes on with its next row.
    Bytes buffer = Plain();
    ASSERT_EQ(cipher.sencrypt(buffer.data(), 24, a.mode, a.withIv ? kIv : nullptr), 0);
    EXPECT_EQ(ToHex(buffer), a.cipher);
    ASSERT_EQ(cipher.sdecrypt(buffer.data(), 24, a.mode, a.withIv ? kIv : nullptr), 0);
    EXPECT_EQ(buffer, Plain());
}

TEST(BlowfishAnswers, EncryptionGivesItsKnownCipherTextsInEveryModeAndKeyForm) {
    for (const ModeAnswer& a : kEncryptionAnswers) {
        SCOPED_TRACE(std::string(a.key) + " " + a.mode + (a.hashed ? " hashed" : "") + (a.withIv ? " iv" : ""));
        // A new object for each row, so that no key or chaining state can carry over from the row
        // before.
        Encryption cipher;
        ASSERT_TRUE(cipher.Open(a.key, a.hashed));
        ExpectAnswer(cipher, a);
    }
}

// Checking against the unhashed half of the same table, 21 of the 42 rows, ties the two classes
// together: a change in either one breaks its own test. This Open has no hashing option, so the
// hashed rows are skipped.
TEST(BlowfishAnswers, Encryption2GivesTheCipherTextsOfEncryptionWithAnUnhashedKey) {
    for (const ModeAnswer& a : kEncryptionAnswers) {
        if (a.hashed) continue;
        SCOPED_TRACE(std::string(a.key) + " " + a.mode + (a.withIv ? " iv" : ""));
        Encryption2 cipher;
        ASSERT_TRUE(cipher.Open(a.key));
        ExpectAnswer(cipher, a);
    }
}

TEST(BlowfishAnswers, Encryption2TakesKeysWithZeroBytesByLength) {
    // The zero at the start matters: read as a C string this key would be empty, and the later
    // zeros would cut it short as well. Passing sizeof key makes all five bytes count.
    const unsigned char key[] = {0, 'a', 0, 'b', 0};
    Encryption2 cipher;
    ASSERT_TRUE(cipher.Open(key, sizeof key));
    Bytes buffer = Plain();
    ASSERT_EQ(cipher.sencrypt(buffer.data(), 24, "cbc", kIv), 0);
    EXPECT_EQ(ToHex(buffer), "b239a346e2dcacc2f8a0b166d5125a0d0f56011bfe1768e4");
}

// This class reads the bytes of a block into its words in little-endian order, so its cipher texts
// cannot be compared with the other table and have their own. Unlike the other two classes, its
// calls report success as true.
TEST(BlowfishAnswers, RuvBlowfishGivesItsKnownLittleEndianCipherTexts) {
    for (const EcbAnswer& a : kRuvAnswers) {
        SCOPED_TRACE(a.keyLength);
        RUV::Encryption::Blowfish cipher;
        cipher.SetPassword(RuvKey(a.keyLength));
        Bytes buffer = Plain();
        ASSERT_TRUE(cipher.Encrypt(buffer.data(), 24));
        EXPECT_EQ(ToHex(buffer), a.cipher);
        ASSERT_TRUE(cipher.Decrypt(buffer.data(), 24));
        EXPECT_EQ(buffer, Plain());
    }
}

TEST(BlowfishAnswers, SingleBlocksThroughEachClassAgreeWithTheirByteOrder) {
    // The raw block routines: the same key gives the same words in all three classes.
    Encryption big;
    ASSERT_TRUE(big.Open("block key", false));
    Encryption2 module;
    ASSERT_TRUE(module.Open("block key"));
    RUV::Encryption::Blowfish little;
    little.SetPassword("block key");
    // The routines take the two halves of a block as ready 32-bit words. Byte order only matters
    // when bytes are turned into words, so here all three classes must agree, although their
    // cipher texts for the same bytes differ.
    uint32_t l1 = 0x01234567, r1 = 0x89abcdef;
    big.BF_En(&l1, &r1);
    uint32_t l2 = 0x01234567, r2 = 0x89abcdef;
    module.EncipherBlock(l2, r2);
    uint32_t l3 = 0x01234567, r3 = 0x89abcdef;
    little.BF_En(l3, r3);
    // Only the first class is checked against fixed numbers; the others are compared with it,
    // which pins them to the same values.
    EXPECT_EQ(l1, 0x229cef14u);
    EXPECT_EQ(r1, 0x4875f7dfu);
    EXPECT_EQ(l2, l1);
    EXPECT_EQ(r2, r1);
    EXPECT_EQ(l3, l1);
    EXPECT_EQ(r3, r1);
    // Works on the enciphered words in place, so getting the starting words back shows that each
    // class undoes its own enciphering.
    big.BF_De(&l1, &r1);
    module.DecipherBlock(l2, r2);
    little.BF_De(l3, r3);
    EXPECT_EQ(l1, 0x01234567u);
    EXPECT_EQ(r1, 0x89abcdefu);
    EXPECT_EQ(l2, l1);
    EXPECT_EQ(r2, r1);
    EXPECT_EQ(l3, l1);
    EXPECT_EQ(r3, r1);
}

}  // namespace
