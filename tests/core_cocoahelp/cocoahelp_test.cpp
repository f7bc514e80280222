/*
 * Checks the helper singleton's volume, system, deletion and file-kind functions against results
 * obtained some other way. The volume rules run on a fake output that keeps its state in plain
 * fields, so a test sets a field, applies a volume and reads the fields back. The system facts are
 * compared with what the kernel and the user database report on the machine running the test.
 * Deletion works on real files in temporary folders. Tests that change the working folder or the
 * environment put it back at their end, since both belong to the whole process.
 */
#include "core/cocoahelp.h"
#include "mixer/mixer.h"
#include "support/testsupport.h"
#include "sysinfo/sysinfo.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

// GIO keeps its MIME database for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libgio-2.0\n"; }

namespace {

using testsupport::TempDir;

// lstat looks at a link itself, not its target, so a link left behind with its target gone still
// counts as existing.
bool FileExists(const std::string& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0;
}

// An output control that records what the volume rules do to it.
class FakeOutput : public mixer::OutputControl {
public:
    // HasLevel and HasMute also require present, so clearing present alone takes both abilities
    // away.
    bool present = true, hasLevel = true, hasMute = true;
    float level = 0.25f;
    bool muted = false;
    // Both setters count here, so zero shows that neither the level nor the mute switch was
    // touched.
    int writes = 0;

    bool IsPresent() const override { return present; }
    bool HasLevel() const override { return present && hasLevel; }
    bool HasMute() const override { return present && hasMute; }
    // The value is stored even when the result is false, so a caller that ignores the result would
    // read 0.25 from an absent output.
    bool GetLevel(float& value) const override {
        value = level;
        return HasLevel();
    }
    // Succeeds without looking at present or hasLevel; a write that the volume rules should have
    // held back therefore shows up in writes.
    bool SetLevel(float value) override {
        ++writes;
        level = value;
        return true;
    }
    bool GetMuted(bool& value) const override {
        value = muted;
        return HasMute();
    }
    bool SetMuted(bool value) override {
        ++writes;
        muted = value;
        return true;
    }
};

TEST(MasterVolume, BelowOneThousandthMutesAndKeepsTheLevel) {
    FakeOutput output;
    // 0.0005 lies under the 0.001 limit, so only the mute switch changes and the level stays at
    // 0.25, ready for a later unmute.
    CocoaHelp::ApplyMasterVolume(output, 0.0005f);
    EXPECT_TRUE(output.muted);
    EXPECT_FLOAT_EQ(output.level, 0.25f);
    EXPECT_FLOAT_EQ(CocoaHelp::ReadMasterVolume(output), 0.25f);  // the mute state is not consulted
    CocoaHelp::ApplyMasterVolume(output, 0.0f);
    EXPECT_FLOAT_EQ(output.level, 0.25f);
}

TEST(MasterVolume, ALevelIsSetThenUnmutedAndOutOfRangeChangesNothing) {
    FakeOutput output;
    output.muted = true;
    CocoaHelp::ApplyMasterVolume(output, 0.5f);
    EXPECT_FLOAT_EQ(output.level, 0.5f);
    EXPECT_FALSE(output.muted);
    output.writes = 0;
    // NaN needs its own case because every ordered comparison with it is false: a check that only
    // rejects values below 0 or above 1 would let it through.
    for (float value : {1.5f, -0.1f, std::nanf("")}) CocoaHelp::ApplyMasterVolume(output, value);
    EXPECT_EQ(output.writes, 0);
    // Without a mute switch the level is still set.
    output.hasMute = false;
    CocoaHelp::ApplyMasterVolume(output, 1.0f);
    EXPECT_FLOAT_EQ(output.level, 1.0f);
    // This would mute, but there is no mute switch; the level stays at 1.0 instead of dropping to
    // 0.0001.
    CocoaHelp::ApplyMasterVolume(output, 0.0001f);
    EXPECT_FLOAT_EQ(output.level, 1.0f);
}

TEST(MasterVolume, AnAbsentOutputReadsZeroAndIsLeftAlone) {
    FakeOutput output;
    output.present = false;
    CocoaHelp::ApplyMasterVolume(output, 0.5f);
    EXPECT_EQ(output.writes, 0);
    EXPECT_FLOAT_EQ(CocoaHelp::ReadMasterVolume(output), 0.0f);
    // A level outside 0 to 1 reads as 0; 1.2 is not clamped to 1.
    FakeOutput wild;
    wild.level = 1.2f;
    EXPECT_FLOAT_EQ(CocoaHelp::ReadMasterVolume(wild), 0.0f);
}

TEST(MasterVolume, AnAlsaCardThatCannotBeAttachedIsAbsent) {
    // The test relies on the machine having no sound card with the index 97.
    mixer::AlsaOutputControl card("hw:97");
    EXPECT_FALSE(card.IsPresent());
    EXPECT_FALSE(card.HasLevel());
    EXPECT_FALSE(card.SetLevel(0.5f));
    EXPECT_FLOAT_EQ(CocoaHelp::ReadMasterVolume(card), 0.0f);
    CocoaHelp::ApplyMasterVolume(card, 0.5f);
    EXPECT_EQ(card.ElementName(), "");
    // The real default output: whatever this machine has, the answer stays in range.
    const float level = CocoaHelp::GetSingleton()->GetMasterVolume();
    EXPECT_TRUE(level >= 0.0f && level <= 1.0f);
}

TEST(SystemFacts, MemoryMatchesTheKernelsTotal) {
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    unsigned long long kib = 0;
    while (meminfo >> key) {
        if (key == "MemTotal:") {
            meminfo >> kib;
            break;
        }
        // Discards the rest of the line, with key as scratch space, so that the next extraction
        // starts at the following line's name.
        std::getline(meminfo, key);
    }
    ASSERT_GT(kib, 0u);
    // The helper answers in bytes and the kernel in units of 1024 bytes.
    EXPECT_EQ(CocoaHelp::GetSingleton()->GetTotalRam() / 1024, kib);
}

TEST(SystemFacts, VersionIsTheKernelReleaseInThreeNumbers) {
    const struct {
        const char* release;
        int major, minor, micro;
    } cases[] = {{"6.1.0-28-amd64", 6, 1, 0}, {"5.10", 5, 10, 0}, {"4", 4, 0, 0},
                 {"x.1", 0, 0, 0},           {"6.1.0.7", 6, 1, 0}, {"", 0, 0, 0}};
    for (const auto& c : cases) {
        // Starting from -1 exposes an output that ParseRelease leaves unset, since a missing part
        // has to come back as 0.
        int major = -1, minor = -1, micro = -1;
        sysinfo::ParseRelease(c.release, major, minor, micro);
        // Folds the three parts into one number, 6.1.0 becoming 6001000, so a single comparison
        // covers them all.
        EXPECT_EQ(major * 1000000 + minor * 1000 + micro, c.major * 1000000 + c.minor * 1000 + c.micro) << c.release;
    }
    utsname names{};
    ASSERT_EQ(uname(&names), 0);
    const std::string version(CocoaHelp::GetSingleton()->GetVerString().utf8_str());
    // Only the start of the release has to match: "6.1.0" passes for "6.1.0-28-amd64".
    EXPECT_EQ(std::string(names.release).compare(0, version.size(), version), 0) << version;
}

TEST(SystemFacts, AdministratorsAreRootAndTheAdminGroups) {
    EXPECT_TRUE(sysinfo::IsAdministrator("root"));
    EXPECT_FALSE(sysinfo::IsAdministrator("nobody"));
    EXPECT_FALSE(sysinfo::IsAdministrator("qel-no-such-user"));
    EXPECT_FALSE(sysinfo::IsAdministrator(""));
    const passwd* me = getpwuid(getuid());
    ASSERT_NE(me, nullptr);
    EXPECT_EQ(CocoaHelp::GetSingleton()->IsAdmin(), sysinfo::IsAdministrator(me->pw_name));
}

TEST(SystemFacts, LanguageIsTheFirstPreferredOneAsATag) {
    testsupport::EnsureToolkit();
    // LANGUAGE is a list in order of preference, separated by colons; the first entry, de_DE,
    // comes back with a hyphen and fr is not used.
    setenv("LANGUAGE", "de_DE:fr", 1);
    EXPECT_EQ(CocoaHelp::GetSingleton()->GetLanguage(), "de-DE");
    unsetenv("LANGUAGE");
}

TEST(Deletion, RemovesWholeTreesSingleFilesAndLinksButNotWhatTheyPointTo) {
    TempDir dir;
    CocoaHelp* help = CocoaHelp::GetSingleton();
    mkdir((dir / "t").c_str(), 0755);
    mkdir((dir / "t/a").c_str(), 0755);
    mkdir((dir / "t/a/b").c_str(), 0755);
    std::ofstream(dir / "t/a/b/f") << "x";
    std::ofstream(dir / "kept") << "x";
    // The link sits inside the tree and points outside it, so following it during the deletion
    // would destroy "kept".
    symlink((dir / "kept").c_str(), (dir / "t/a/link").c_str());
    EXPECT_TRUE(help->DeleteFolder(wxString::FromUTF8((dir / "t").c_str())));
    EXPECT_FALSE(FileExists(dir / "t"));
    EXPECT_TRUE(FileExists(dir / "kept"));
    // A single file is accepted too; the repeated call fails because nothing is left at that path.
    EXPECT_TRUE(help->DeleteFolder(wxString::FromUTF8((dir / "kept").c_str())));
    EXPECT_FALSE(help->DeleteFolder(wxString::FromUTF8((dir / "kept").c_str())));
    EXPECT_FALSE(help->DeleteFolder(""));
}

TEST(Deletion, ATildeIsTakenLiterally) {
    TempDir dir;
    const std::filesystem::path previous = std::filesystem::current_path();
    // Inside the temporary folder the relative name "~" creates an ordinary folder there and
    // leaves the user's home alone.
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    EXPECT_FALSE(CocoaHelp::GetSingleton()->DeleteFolder("~/qel-no-such-folder"));
    mkdir("~", 0755);
    mkdir("~/made", 0755);
    EXPECT_TRUE(CocoaHelp::GetSingleton()->DeleteFolder("~/made"));
    EXPECT_FALSE(FileExists(dir / "~/made"));
    std::filesystem::current_path(previous);
}

TEST(FileKinds, KindTextsOfFoldersFilesAndNothing) {
    TempDir dir;
    std::ofstream(dir / "notes.txt") << "plain words\n";
    CocoaHelp* help = CocoaHelp::GetSingleton();
    // Here the tilde does stand for the home folder, unlike in DeleteFolder.
    EXPECT_EQ(help->GetFileType("~"), "folder");
    EXPECT_EQ(help->GetFileType(wxString::FromUTF8((dir / "notes.txt").c_str())), "plain text document");
    EXPECT_EQ(help->GetFileType(wxString::FromUTF8((dir / "missing").c_str())), "");
    EXPECT_EQ(help->GetFileType(""), "");
}

}  // namespace
