// A movie of SWF version 10, played by the stand-in plug-in, sends a megabyte of bytes through
// the RuvOnCommand2 fast path; the BinaryFile it filled writes exactly those bytes.
#include "core/commandcentre.h"
#include "hostfixture.h"
#include "modules/filesystem/qelfilesystem.h"
#include "support/testsupport.h"
#include "swfmovie/testswf.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <sys/stat.h>

// GIO keeps its MIME database for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libgio-2.0\n"; }

namespace {

using namespace hosttest;

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The transcript without the long lines of the byte list, for failure messages.
std::string Short(const std::string& transcript) {
    std::string text;
    for (const std::string& line : Lines(transcript)) text += (line.size() > 200 ? line.substr(0, 200) + "..." : line) + "\n";
    return text;
}

class FileSystemMovie : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::EnsureToolkit();
        ASSERT_TRUE(centre->Initialise({TestModule(), qelFileSystem::GetModule()}));
        ASSERT_TRUE(host->Initialise(Bundle()));
        ResetTranscript();
        g_exitCode = -1;
    }
    void TearDown() override {
        host->Shutdown();
        // Stopping the command thread may take a while on a loaded machine; Shutdown's own wait is short.
        EXPECT_TRUE(centre->StopAsyncThread(20000));
        EXPECT_TRUE(centre->Shutdown());
    }

    CommandCentre* centre = CommandCentre::GetSingleton();
    FlashHost* host = FlashHost::GetSingleton();
    testsupport::MessageRecorder messages;
};

TEST_F(FileSystemMovie, AMegabyteFromAVersion10MovieCrossesTheFastPathAndIsWrittenExactly) {
    testsupport::TempDir dir;
    const std::string path = dir / "from-movie.bin";
    const std::string id = std::to_string(qelFileSystem::g_mBinaryFile.Add(std::make_shared<BinaryFile>()));

    std::mt19937 random(10);
    std::string expected, list;
    expected.reserve(1 << 20);
    list.reserve(4 << 20);
    for (int i = 0; i < (1 << 20); ++i) {
        const int value = static_cast<int>(random() & 0xFF);
        expected.push_back(static_cast<char>(value));
        if (i) list += ',';
        list += std::to_string(value);
    }
    const std::string script = "handshake\n"
                               "call2 " + id + " " + list + "\n"
                               "expect true\n"
                               "call sync 3 [\"qel.FileSystem.BinaryFile.writeDataBA\"," + id + ",\"" + path + "\"]\n"
                               "expect true\n"
                               // An id without an object is refused and leaves the bytes alone.
                               "call2 99999 1,2,3\n"
                               "expect false\n"
                               "exit\n";

    TestForm form(5);
    ASSERT_TRUE(form.Create());
    ASSERT_TRUE(form.Play(testswf::MakeTestSwf(10, 550, 400, 0x336699, script, false)));
    ASSERT_TRUE(testsupport::PumpUntil([] { return g_exitCode.load() != -1; }, 30000)) << Short(Transcript());
    const std::string transcript = Transcript();
    EXPECT_EQ(g_exitCode.load(), 0) << Short(transcript);
    EXPECT_NE(transcript.find("version=10"), std::string::npos) << Short(transcript);
    EXPECT_EQ(MissingInOrder(transcript, {"reply2\t" + id + " -> true", "expect\tPASS true", "expect\tPASS true",
                                          "reply2\t99999 -> false", "expect\tPASS false", "exit\t0"}),
              "")
        << Short(transcript);

    const std::string written = Read(path);
    EXPECT_EQ(written.size(), expected.size());
    EXPECT_TRUE(written == expected) << "the file differs from the bytes the movie sent";
    EXPECT_TRUE(messages.Take().empty());
}

}  // namespace
