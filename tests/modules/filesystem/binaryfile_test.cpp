/*
 * Checks how BinaryFile brings its two byte sequences from memory to disk. A setter fills one
 * sequence, and the write and append commands belonging to it put those bytes into a file and keep
 * them for further calls. With an empty sequence they return false and neither create nor truncate
 * the file. Each test works in its own temporary folder and reads the result back from disk.
 */
#include "modules/filesystem/binaryfile.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>

namespace {

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool Exists(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0;
}

TEST(BinaryFileWrites, EachSequenceGoesToItsOwnCommands) {
    testsupport::TempDir dir;
    BinaryFile file;
    // Hex pairs: 0x41 and 0x42 are "AB". The numbers 67 and 68 in the other sequence are "CD".
    file.setData("4142");
    file.setDataBA({67, 68});
    ASSERT_TRUE(file.writeData(dir / "data"));
    ASSERT_TRUE(file.writeDataBA(dir / "ba"));
    EXPECT_EQ(Read(dir / "data"), "AB");
    EXPECT_EQ(Read(dir / "ba"), "CD");
}

TEST(BinaryFileWrites, WritingLeavesTheBytesForTheNextFileAndAppendAddsToTheEnd) {
    testsupport::TempDir dir;
    BinaryFile file;
    file.setData("00ff");
    ASSERT_TRUE(file.writeData(dir / "one"));
    ASSERT_TRUE(file.writeData(dir / "two"));
    // The length is given because the text starts with a zero byte, where a plain literal would
    // end.
    EXPECT_EQ(Read(dir / "one"), std::string("\x00\xff", 2));
    EXPECT_EQ(Read(dir / "two"), std::string("\x00\xff", 2));
    ASSERT_TRUE(file.appendData(dir / "three"));
    ASSERT_TRUE(file.appendData(dir / "three"));
    EXPECT_EQ(Read(dir / "three"), std::string("\x00\xff\x00\xff", 4));
    // A write replaces the whole content.
    file.setDataBA({1});
    ASSERT_TRUE(file.writeDataBA(dir / "three"));
    EXPECT_EQ(Read(dir / "three"), "\x01");
}

TEST(BinaryFileWrites, AnEmptySequenceGivesFalseAndLeavesTheFileUntouched) {
    testsupport::TempDir dir;
    BinaryFile file;
    file.setDataBA2("");
    EXPECT_FALSE(file.writeDataBA(dir / "none"));
    EXPECT_FALSE(file.appendData(dir / "none"));
    EXPECT_FALSE(Exists(dir / "none"));
    std::ofstream(dir / "kept") << "kept";
    EXPECT_FALSE(file.writeData(dir / "kept"));
    EXPECT_EQ(Read(dir / "kept"), "kept");
}

TEST(BinaryFileWrites, APartialFillIsWrittenAsFarAsItGotAndBadPathsFail) {
    testsupport::TempDir dir;
    BinaryFile file;
    // The setter fails at "x" but keeps the 7 and 8 read before it, so the write below has two
    // bytes and succeeds.
    EXPECT_FALSE(file.setData("7|8|x"));
    ASSERT_TRUE(file.writeData(dir / "partial"));
    EXPECT_EQ(Read(dir / "partial"), "\x07\x08");
    EXPECT_FALSE(file.writeData(dir / "missing/folder"));
    EXPECT_FALSE(file.writeData(dir.path()));  // a folder
    EXPECT_FALSE(file.writeData(""));
}

}  // namespace
