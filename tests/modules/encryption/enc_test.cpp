// The text and file formats of the Encryption module, on real files.
#include "modules/encryption/enc.h"
#include "modules/encryption/encryption2.h"
#include "package/base64.h"
#include "support/testsupport.h"
#include "support/utf8cases.h"

#include <gtest/gtest.h>
#include <wx/filename.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as empty text instead of throwing, so a missing output shows
// up as a failed comparison in the calling test.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Replaces the whole content. The stream is closed when the function returns, so the bytes are in
// the file before the next Enc call opens it.
void WriteAll(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
}

// Builds the number byte by byte, so the result does not depend on the byte order of the machine.
// The cast to unsigned char keeps bytes above 0x7F from being sign-extended. The caller must make
// sure that four bytes stand at the offset. Example: 03 00 02 00 gives 0x00020003 = 131075, the
// largest size in the layout test.
uint32_t LittleEndianAt(const std::string& data, size_t offset) {
    const auto* b = reinterpret_cast<const unsigned char*>(data.data()) + offset;
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

// Points the temporary folder at a private one, so that left-over temporary files show.
class EncFiles : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("TMPDIR");
        // The text is copied because the pointer from getenv may go stale once setenv changes the
        // variable. The flag tells a variable that was unset from one that was set but empty.
        if (old) m_oldTmp = old, m_hadTmp = true;
        fs::create_directory(tmp);
        setenv("TMPDIR", tmp.c_str(), 1);
        // Without this check a toolkit that ignored TMPDIR would put its files elsewhere, and a
        // count of zero in TempFilesLeft would prove nothing.
        ASSERT_EQ(std::string(wxFileName::GetTempDir().utf8_str()), tmp);
    }
    void TearDown() override {
        // The environment belongs to the whole process, so the old state has to come back before
        // other tests run in it.
        if (m_hadTmp) setenv("TMPDIR", m_oldTmp.c_str(), 1);
        else unsetenv("TMPDIR");
    }
    size_t TempFilesLeft() const {
        size_t n = 0;
        // rfind with position 0 can match only at the start of the name, so this is a prefix test;
        // its bool adds 0 or 1 to the count.
        for (const auto& entry : fs::directory_iterator(tmp)) n += entry.path().filename().string().rfind("qel_enc", 0) == 0;
        return n;
    }
    // Counts direct entries, folders included, without descending. For the work folder that means
    // tmp counts as one, whatever it holds.
    size_t FilesIn(const std::string& folder) const {
        return size_t(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
    }

    // Must stay declared before tmp and work, whose initialisers read it: members are initialised
    // in order of declaration.
    testsupport::TempDir dir;
    std::string tmp = dir / "tmp";
    std::string work = dir.path();
    bool m_hadTmp = false;
    std::string m_oldTmp;
};

// The length follows from the text plus one zero byte, rounded up to 8, then 4 characters for each
// 3 bytes begun. 7 characters make 8 bytes and 12 characters; 8 characters need a second block for
// the zero byte, so 16 bytes and 24 characters; 16 characters make 24 bytes and 32 characters.
TEST(EncStrings, TextLengthsGiveWholeBlocksInBase64) {
    const struct {
        std::string text;
        size_t base64Length;
    } cases[] = {
        {"a", 12}, {"1234567", 12}, {"12345678", 24}, {std::string(15, 'x'), 24}, {std::string(16, 'x'), 32},
        {"\xc3\xa4\xc3\xb6\xc3\xbc\xe2\x82\xac", 24},  // 9 UTF-8 bytes
    };
    for (const auto& c : cases) {
        const std::string encoded = Enc::encryptString("secret", c.text);
        EXPECT_EQ(encoded.size(), c.base64Length) << c.text;
        EXPECT_EQ(Enc::decryptString("secret", encoded), c.text);
    }
}

TEST(EncStrings, FormatIsZeroTerminatedTextInOneCbcChain) {
    const std::string text = "same block";  // 10 bytes: text, NUL, 5 zero bytes
    const std::string encoded = Enc::encryptString("k", text);
    std::string decoded(CyoDecode::Base64DecodeGetLength(uint32_t(encoded.size())), '\0');
    // The buffer is first made as long as the library asks for, then cut to the count it really
    // wrote: 24 Base64 characters can hold 18 bytes, but here padding leaves 16.
    decoded.resize(CyoDecode::Base64Decode(&decoded[0], encoded.data(), encoded.size()));
    ASSERT_EQ(decoded.size(), 16u);

    Encryption2 cipher;
    ASSERT_TRUE(cipher.Open("k"));
    std::string plain = decoded;
    ASSERT_EQ(cipher.DecryptStrong(reinterpret_cast<unsigned char*>(&plain[0]), 16), 0);
    EXPECT_EQ(plain, text + std::string(6, '\0'));
    // Chained: the second block differs from the same block enciphered alone.
    std::string second = plain.substr(8);
    // The second block is "ck" and six zero bytes. In the chain it was combined with the first
    // cipher block before enciphering; here it goes through the cipher alone, so equal results
    // would mean that the blocks are not chained.
    ASSERT_EQ(cipher.sencrypt(reinterpret_cast<unsigned char*>(&second[0]), 8, "ecb"), 0);
    EXPECT_NE(second, decoded.substr(8));
}

TEST(EncStrings, BadKeysAndTextsGiveTheEmptyText) {
    const std::string good = Enc::encryptString("key", "hello");
    // The rows below that decrypt this text with a bad key mean something only if the text itself
    // is a real result.
    ASSERT_FALSE(good.empty());
    const struct {
        std::string key;
        std::string text;
        bool encrypt;
    } cases[] = {
        {"", "hello", true},
        {std::string(57, 'k'), "hello", true},
        {"key", "", true},
        {"", good, false},
        {std::string(57, 'k'), good, false},
        {"key", "", false},
        {"key", "abcde", false},          // not a multiple of 4
        {"key", "ab!dABCD", false},       // outside the alphabet
        {"key", "AAAA", false},           // 3 bytes: not whole blocks
        {"key", "A=AA", false},           // misplaced padding
    };
    for (const auto& c : cases) {
        const std::string out = c.encrypt ? Enc::encryptString(c.key, c.text) : Enc::decryptString(c.key, c.text);
        EXPECT_EQ(out, "") << (c.encrypt ? "encrypt " : "decrypt ") << c.key.size() << " " << c.text;
    }
    // The longest key that is taken, which makes the rows with 57 characters a test of the exact
    // limit.
    EXPECT_FALSE(Enc::encryptString(std::string(56, 'k'), "hello").empty());
}

TEST(EncStrings, AnotherKeyNeverFailsHard) {
    for (int i = 0; i < 50; ++i) {
        const std::string encoded = Enc::encryptString("right key", "text number " + std::to_string(i));
        // The format carries only text and zero bytes, no check value, so a wrong key yields
        // arbitrary bytes. The test asks only that the call returns and that the original text
        // does not come out.
        const std::string other = Enc::decryptString("wrong key " + std::to_string(i), encoded);
        EXPECT_NE(other, "text number " + std::to_string(i));
        // Garbage that is not UTF-8 comes back empty rather than as broken text.
        if (!other.empty()) {
            // wxString::FromUTF8 gives an empty string for bytes it cannot read, so a non-empty
            // conversion shows that the returned text is well formed.
            EXPECT_FALSE(wxString::FromUTF8(other.data(), other.size()).empty());
        }
    }
}

// The text ends at its first zero byte; what stands before it comes back when it has the byte
// pattern of UTF-8 (overlong three- and four-byte forms, surrogates and values to U+13FFFF too).
TEST(EncStrings, TextsWithTheBytePatternOfUtf8ComeBack) {
    for (const testsupport::Utf8Case& c : testsupport::Utf8Cases()) {
        // When the case has no zero byte, find returns npos and substr keeps the whole text.
        const std::string text = c.bytes.substr(0, c.bytes.find('\0'));
        EXPECT_EQ(Enc::decryptString("key", Enc::encryptString("key", c.bytes)), c.bytePattern ? text : "") << c.what;
    }
}

// encryptString adds a zero byte, so a block without one has to be built by hand with the cipher.
// All 8 bytes are text here, and the reader must stop at the end of the data without finding a
// terminator.
TEST(EncStrings, DecipheredBytesWithoutAZeroAreAllKept) {
    Encryption2 cipher;
    ASSERT_TRUE(cipher.Open("k"));
    std::string block = "ABCDEFGH";
    ASSERT_EQ(cipher.EncryptStrong(reinterpret_cast<unsigned char*>(&block[0]), 8), 0);
    const std::string encoded = Base64::encode(block);
    EXPECT_EQ(Enc::decryptString("k", encoded), "ABCDEFGH");
}

// A file is an 8-byte head, the plain length and a zero word, followed by the data filled up to
// whole blocks. Unlike the string format there is no terminator: 8 bytes stay one block (8 + 8 =
// 16), 9 bytes take two (8 + 16 = 24), and an empty file is the head alone. The last case runs
// past two stretches of 64 KiB and ends in a partial block.
TEST_F(EncFiles, FileLayoutIsLengthReservedAndWholeBlocks) {
    const struct {
        size_t size;
        size_t enciphered;
    } cases[] = {{0, 8}, {1, 16}, {7, 16}, {8, 16}, {9, 24}, {65536 * 2 + 3, 8 + 65536 * 2 + 8}};
    for (const auto& c : cases) {
        std::string plain(c.size, '\0');
        // Since 31 is odd, the pattern passes through 256 values before it repeats. Neighbouring
        // blocks therefore differ, and a swapped or repeated block shows in the comparison.
        for (size_t i = 0; i < c.size; ++i) plain[i] = char(i * 31 + 7);
        WriteAll(work + "/plain", plain);
        ASSERT_TRUE(Enc::encryptFile("file key", work + "/plain", work + "/sealed")) << c.size;
        const std::string sealed = ReadAll(work + "/sealed");
        ASSERT_EQ(sealed.size(), c.enciphered) << c.size;
        EXPECT_EQ(LittleEndianAt(sealed, 0), c.size);
        EXPECT_EQ(LittleEndianAt(sealed, 4), 0u);
        ASSERT_TRUE(Enc::decryptFile("file key", work + "/sealed", work + "/opened")) << c.size;
        EXPECT_EQ(ReadAll(work + "/opened"), plain) << c.size;
    }
    EXPECT_EQ(TempFilesLeft(), 0u);
}

TEST_F(EncFiles, EqualPlainBlocksGiveEqualCipherBlocks) {
    WriteAll(work + "/plain", "SAMEBLOKSAMEBLOKother!!!SAMEBLOK");
    ASSERT_TRUE(Enc::encryptFile("k", work + "/plain", work + "/sealed"));
    const std::string sealed = ReadAll(work + "/sealed");
    ASSERT_EQ(sealed.size(), 40u);
    // The blocks begin after the 8-byte head, at 8, 16, 24 and 32. The first, second and fourth
    // hold the same plain text, the third holds "other!!!".
    EXPECT_EQ(sealed.substr(8, 8), sealed.substr(16, 8));
    EXPECT_EQ(sealed.substr(8, 8), sealed.substr(32, 8));
    EXPECT_NE(sealed.substr(8, 8), sealed.substr(24, 8));
    // Each block alone: the same as the string cipher's first block of that text.
    Encryption2 cipher;
    ASSERT_TRUE(cipher.Open("k"));
    std::string block = "SAMEBLOK";
    // EncryptStrong chains from a zero vector, which leaves the first block unchanged before
    // enciphering. For a single block it therefore equals the unchained form used in files.
    ASSERT_EQ(cipher.EncryptStrong(reinterpret_cast<unsigned char*>(&block[0]), 8), 0);
    EXPECT_EQ(sealed.substr(8, 8), block);
}

TEST_F(EncFiles, SourceMayBeTheDestination) {
    const std::string plain = "round trip in place, 33 bytes ...";
    WriteAll(work + "/f", plain);
    // The source has to be read before the destination is replaced; truncating the shared path
    // first would lose the only copy. The 33 bytes fill five blocks of 8, hence 40 after the head.
    ASSERT_TRUE(Enc::encryptFile("k", work + "/f", work + "/f"));
    EXPECT_EQ(ReadAll(work + "/f").size(), 8u + 40u);
    ASSERT_TRUE(Enc::decryptFile("k", work + "/f", work + "/f"));
    EXPECT_EQ(ReadAll(work + "/f"), plain);
    EXPECT_EQ(TempFilesLeft(), 0u);
    EXPECT_EQ(FilesIn(work), 2u);  // f and tmp: no sibling temporary left
}

TEST_F(EncFiles, FailuresLeaveTheDestinationAndNoTemporaryFile) {
    WriteAll(work + "/plain", "twelve bytes");
    ASSERT_TRUE(Enc::encryptFile("k", work + "/plain", work + "/sealed"));
    const std::string sealed = ReadAll(work + "/sealed");
    // The sealed file has 8 + 16 = 24 bytes for 12 bytes of text. One byte less breaks the last
    // block; 8 bytes more are still whole blocks but no longer fit the stored length; the three
    // bytes of "tiny" do not even fill the head.
    WriteAll(work + "/short", sealed.substr(0, sealed.size() - 1));
    WriteAll(work + "/long", sealed + std::string(8, 'x'));
    WriteAll(work + "/tiny", "abc");
    WriteAll(work + "/dest", "keep me");
    fs::create_directory(work + "/folder");

    const struct {
        bool decrypt;
        std::string key, source, destination;
    } cases[] = {
        {true, "k", work + "/short", work + "/dest"},
        {true, "k", work + "/long", work + "/dest"},
        {true, "k", work + "/tiny", work + "/dest"},
        {true, "k", work + "/missing", work + "/dest"},
        {true, "", work + "/sealed", work + "/dest"},
        {true, std::string(57, 'k'), work + "/sealed", work + "/dest"},
        {true, "k", "", work + "/dest"},
        {true, "k", work + "/sealed", ""},
        {true, "k", work + "/sealed", work + "/no/such/folder/dest"},
        {true, "k", work + "/sealed", work + "/folder"},
        {false, "k", work + "/missing", work + "/dest"},
        {false, "k", work + "/folder", work + "/dest"},
        {false, "", work + "/plain", work + "/dest"},
        {false, "k", work + "/plain", work + "/no/such/folder/dest"},
    };
    for (const auto& c : cases) {
        const bool done = c.decrypt ? Enc::decryptFile(c.key, c.source, c.destination)
                                    : Enc::encryptFile(c.key, c.source, c.destination);
        EXPECT_FALSE(done) << c.source << " -> " << c.destination;
        // Checked after each case, so the case that damaged the destination is the one reported,
        // not a later one.
        EXPECT_EQ(ReadAll(work + "/dest"), "keep me");
        EXPECT_EQ(TempFilesLeft(), 0u) << c.source;
    }
    EXPECT_FALSE(fs::exists(work + "/no"));
    // The eight are plain, sealed, short, long, tiny, dest, folder and tmp.
    EXPECT_EQ(FilesIn(work), 8u);  // nothing but the files made above
}

// Opening a FIFO for reading normally waits for a writer, and none comes here. A blocking open
// would hang the test instead of failing it.
TEST_F(EncFiles, FifoSourceIsRefusedWithoutBlocking) {
    const std::string fifo = work + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(Enc::encryptFile("k", fifo, work + "/out"));
    EXPECT_FALSE(Enc::decryptFile("k", fifo, work + "/out"));
    EXPECT_FALSE(fs::exists(work + "/out"));
    EXPECT_EQ(TempFilesLeft(), 0u);
}

TEST_F(EncFiles, ReplacedDestinationKeepsItsPermissions) {
    WriteAll(work + "/plain", "data");
    WriteAll(work + "/shared", "old");
    // Set with chmod because the mode given at creation depends on the umask of whoever runs the
    // test.
    ASSERT_EQ(chmod((work + "/shared").c_str(), 0644), 0);
    ASSERT_TRUE(Enc::encryptFile("k", work + "/plain", work + "/shared"));
    struct stat info;
    ASSERT_EQ(stat((work + "/shared").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    // A new destination is an ordinary new file, not a private temporary one.
    const mode_t previous = umask(022);
    // The result is kept and asserted only after the umask is restored: a failing ASSERT returns
    // at once and would leave the changed mask to the whole process. With mask 022 an ordinary
    // file gets 0666 less 022 = 0644.
    const bool made = Enc::encryptFile("k", work + "/plain", work + "/new");
    umask(previous);
    ASSERT_TRUE(made);
    ASSERT_EQ(stat((work + "/new").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    // A link's target is replaced; the link stays a link.
    ASSERT_EQ(symlink((work + "/shared").c_str(), (work + "/link").c_str()), 0);
    // The link leads to the source itself, which still holds the sealed "data" from above, so this
    // is also a decryption in place through a link.
    ASSERT_TRUE(Enc::decryptFile("k", work + "/shared", work + "/link"));
    EXPECT_TRUE(fs::is_symlink(work + "/link"));
    EXPECT_EQ(ReadAll(work + "/shared"), "data");
}

}  // namespace
