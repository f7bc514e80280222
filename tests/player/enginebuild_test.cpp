// Which of the engine's WebAssembly builds is which, from the features section of files made
// here (with the sections a real build has around it), and of the engine's own two files.
#include "enginebuild.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using player::EngineBuilds;
using player::FindEngineBuilds;
using player::WasmTargetFeatures;

using Bytes = std::string;

Bytes Leb(uint32_t value) {
    Bytes out;
    do {
        unsigned char byte = value & 0x7f;
        value >>= 7;
        if (value) byte |= 0x80;
        out += static_cast<char>(byte);
    } while (value);
    return out;
}

Bytes Section(int id, const Bytes& body) { return Bytes(1, static_cast<char>(id)) + Leb(uint32_t(body.size())) + body; }
Bytes Custom(const std::string& name, const Bytes& body) { return Section(0, Leb(uint32_t(name.size())) + name + body); }

// A "target_features" body: each feature with its prefix ('+' used, '-' not used, '=' required).
Bytes Features(const std::vector<std::string>& features) {
    Bytes body = Leb(uint32_t(features.size()));
    for (const std::string& feature : features) body += feature.substr(0, 1) + Leb(uint32_t(feature.size() - 1)) + feature.substr(1);
    return body;
}

const Bytes kHeader("\0asm\1\0\0\0", 8);

// A module as the engine's are laid out: types, a large code section, then the name, producers
// and features sections.
Bytes Module(const std::vector<std::string>& features) {
    return kHeader + Section(1, "\x01\x60\x00\x00") + Section(10, Bytes(300000, '\x0b')) + Custom("name", Bytes(5000, 'n')) +
           Custom("producers", "\x00") + Custom("target_features", Features(features));
}

const std::vector<std::string> kExtensions = {"+mutable-globals", "+nontrapping-fptoint", "+simd128", "+bulk-memory",
                                              "+sign-ext", "+reference-types", "+multivalue"};
const std::vector<std::string> kPlain = {"+mutable-globals", "+sign-ext"};

class EngineBuild : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/qel-enginebuild-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        m_folder = name;
    }
    void TearDown() override { fs::remove_all(m_folder); }
    std::string Write(const std::string& name, const Bytes& bytes) {
        const std::string path = m_folder + "/" + name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    std::string m_folder;
};

TEST_F(EngineBuild, ReadsTheFeaturesAFileWasBuiltWithAndOnlyThose) {
    std::vector<std::string> features;
    ASSERT_TRUE(WasmTargetFeatures(Write("a.wasm", Module({"+simd128", "-atomics", "=bulk-memory"})), features));
    EXPECT_EQ(features, (std::vector<std::string>{"simd128", "bulk-memory"}));
    // An empty list is a list.
    ASSERT_TRUE(WasmTargetFeatures(Write("b.wasm", Module({})), features));
    EXPECT_TRUE(features.empty());
}

TEST_F(EngineBuild, AFileThatIsNoModuleOrIsCutShortHasNoFeatures) {
    const Bytes whole = Module(kExtensions);
    const Bytes features = Features({"+simd128"});
    const struct {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"empty", ""},
        {"text", "not a module at all"},
        {"another version", Bytes("\0asm\2\0\0\0", 8) + Custom("target_features", features)},
        {"no features section", kHeader + Section(1, "\x01\x60\x00\x00") + Custom("name", "n")},
        {"cut in the code", whole.substr(0, 100000)},
        {"cut in the features", whole.substr(0, whole.size() - 3)},
        {"a section longer than the file", kHeader + Bytes(1, '\x0a') + Leb(1u << 30) + "\x0b"},
        {"a length of six bytes", kHeader + Bytes(1, '\x0a') + "\xff\xff\xff\xff\xff\x01"},
        {"a name longer than its section", kHeader + Bytes(1, '\0') + Leb(3) + Leb(20) + "ab"},
        {"a feature longer than the section", kHeader + Custom("target_features", Leb(1) + "+" + Leb(40) + "simd")},
        {"an unknown prefix", kHeader + Custom("target_features", Features({"*simd128"}))},
        {"bytes after the list", kHeader + Custom("target_features", features + "x")},
    };
    for (const auto& c : cases) {
        std::vector<std::string> got = {"stale"};
        EXPECT_FALSE(WasmTargetFeatures(Write("case.wasm", c.bytes), got)) << c.what;
        EXPECT_TRUE(got.empty()) << c.what;
    }
    std::vector<std::string> got;
    EXPECT_FALSE(WasmTargetFeatures(m_folder + "/missing.wasm", got));
    EXPECT_FALSE(WasmTargetFeatures(m_folder, got));  // a folder
}

TEST_F(EngineBuild, TellsTheBuildWithTheExtensionsFromTheOneWithout) {
    Write("826bb.wasm", Module(kExtensions));
    Write("72a20.wasm", Module(kPlain));
    Write("broken.wasm", "no module");      // neither
    Write("ruffle.js", Module(kExtensions));  // not a .wasm file
    Write(".hidden.wasm", Module(kExtensions));
    EngineBuilds builds = FindEngineBuilds(m_folder);
    EXPECT_EQ(builds.extensions, "826bb.wasm");
    EXPECT_EQ(builds.plain, "72a20.wasm");

    // A build that lacks one of the five extensions is the plain one.
    std::vector<std::string> noSimd = kExtensions;
    noSimd.erase(noSimd.begin() + 2);
    fs::remove(m_folder + "/72a20.wasm");
    Write("nosimd.wasm", Module(noSimd));
    builds = FindEngineBuilds(m_folder);
    EXPECT_EQ(builds.extensions, "826bb.wasm");
    EXPECT_EQ(builds.plain, "nosimd.wasm");

    // Two of a kind: that kind is not known (the other still is).
    Write("second.wasm", Module(kExtensions));
    builds = FindEngineBuilds(m_folder);
    EXPECT_EQ(builds.extensions, "");
    EXPECT_EQ(builds.plain, "nosimd.wasm");

    builds = FindEngineBuilds(m_folder + "/missing");
    EXPECT_EQ(builds.extensions, "");
    EXPECT_EQ(builds.plain, "");
}

// The engine the player ships: one build of each kind.
TEST(EngineBuilds, TheShippedEngineHasOneBuildOfEachKind) {
    const EngineBuilds builds = FindEngineBuilds(QEL_PLAYER_ENGINE);
    EXPECT_FALSE(builds.extensions.empty());
    EXPECT_FALSE(builds.plain.empty());
    EXPECT_NE(builds.extensions, builds.plain);
}

}  // namespace
