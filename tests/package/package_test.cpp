// The package reader over packages made by the project's writer, a hand-written golden package
// and hostile ones.
#include "package/package.h"
#include "package/scramble.h"
#include "package/sysfile.h"
#include "support/testsupport.h"
#include "swfbytes.h"
#include "tools/qelpack/packwriter.h"

#include <gtest/gtest.h>
#include <json-c/json.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <vector>
#include <sstream>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer run-time's allocation hooks (GCC ships no header for them).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                         void (*)(const volatile void*));
#endif

namespace {

using qelpack::RecordWriter;

// The largest single allocation made while tracking is on (recorded in sanitized builds, where
// the allocator reports every request; elsewhere it stays 0).
std::atomic<bool> g_trackAllocations{false};
std::atomic<size_t> g_largestAllocation{0};
#if defined(__SANITIZE_ADDRESS__)
void RecordAllocation(const volatile void*, size_t size) {
    if (!g_trackAllocations) return;
    size_t seen = g_largestAllocation;
    while (size > seen && !g_largestAllocation.compare_exchange_weak(seen, size)) {
    }
}
void IgnoreFree(const volatile void*) {}
#endif
void TrackAllocations(bool on) {
#if defined(__SANITIZE_ADDRESS__)
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(RecordAllocation, IgnoreFree) != 0;
    (void)installed;
#endif
    if (on) g_largestAllocation = 0;
    g_trackAllocations = on;
}

std::wstring Wide(const std::string& text) { return CSysStringHelper::GetSingleton().FromUTF8(text); }

std::string RandomBytes(size_t n, unsigned seed) {
    std::mt19937 generator(seed);
    std::string out(n, '\0');
    for (auto& c : out) c = static_cast<char>(generator());
    return out;
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class PackageTest : public ::testing::Test {
protected:
    bool Load(const std::string& bytes, CPackage& package) {
        WriteBytes(m_dir / "qel.dat", bytes);
        return package.Load(0, Wide(m_dir / "qel.dat"));
    }
    std::string Build(const std::string& manifestJson) {
        json_object* manifest = json_tokener_parse(manifestJson.c_str());
        EXPECT_NE(manifest, nullptr) << manifestJson;
        std::string bytes = qelpack::BuildPackage(manifest, m_dir.path());
        json_object_put(manifest);
        return bytes;
    }
    std::string Path(const std::string& name, const std::string& bytes) {
        WriteBytes(m_dir / name, bytes);
        return m_dir / name;
    }
    static std::string Text(const std::unique_ptr<unsigned char[]>& data, int length) {
        return std::string(reinterpret_cast<const char*>(data.get()), static_cast<size_t>(length));
    }
    testsupport::TempDir m_dir;
};

std::string GoldenBytes() {
    std::ifstream in(std::string(QEL_SOURCE_DIR) + "/tests/package/golden_v15.hex");
    std::string bytes, line;
    while (std::getline(in, line)) {
        std::istringstream hex(line.substr(0, line.find('#')));
        std::string pair;
        while (hex >> pair) bytes.push_back(static_cast<char>(std::stoi(pair, nullptr, 16)));
    }
    return bytes;
}

TEST_F(PackageTest, GoldenPackageReadsEveryFieldInItsPlace) {
    const std::string golden = GoldenBytes();
    ASSERT_GT(golden.size(), 300u);
    CPackage p;
    ASSERT_TRUE(Load(golden, p));
    EXPECT_EQ(p.m_nVersion, 15);
    EXPECT_EQ(p.m_nDisplayMode, 1);
    EXPECT_TRUE(p.m_bShowSplash);
    EXPECT_EQ(p.m_nSplashDuration, 1234);
    EXPECT_TRUE(p.m_bAskPassword);
    EXPECT_FALSE(p.m_bDisableProxy);
    EXPECT_EQ(p.RevealPassword(), L"p");
    EXPECT_EQ(p.m_pSplash, nullptr);

    ASSERT_EQ(p.m_vForms.size(), 1u);
    const CPackageForm& f = *p.m_vForms[0];
    EXPECT_EQ(f.m_sName, L"G");
    EXPECT_TRUE(f.m_bCentre);
    EXPECT_EQ(f.m_nX, 11);
    EXPECT_EQ(f.m_nY, 12);
    EXPECT_EQ(f.m_nSizeUnit, 1);
    EXPECT_EQ(f.m_nWidth, 61);
    EXPECT_EQ(f.m_nHeight, 62);
    EXPECT_EQ(f.m_nKind, 3);
    EXPECT_EQ(f.m_nBorder, 4);
    EXPECT_TRUE(f.m_bMaxBox);
    EXPECT_FALSE(f.m_bMinBox);
    EXPECT_TRUE(f.m_bCloseBox);
    EXPECT_EQ(f.m_nStartState, 2);
    EXPECT_TRUE(f.m_bScale);
    EXPECT_FALSE(f.m_bShowAll);
    EXPECT_TRUE(f.m_bVisible);
    EXPECT_TRUE(f.m_bOnTop);
    EXPECT_EQ(f.m_nAlpha, 200);
    EXPECT_EQ(f.m_nFadeInterval, 33);
    EXPECT_EQ(f.m_nFadeOutOnClose, 1);
    EXPECT_EQ(f.m_nBgColor, 0x00332211u);
    EXPECT_FALSE(f.m_bNoCaption);
    EXPECT_EQ(f.m_nMouseLeft, 2);
    EXPECT_EQ(f.m_nMouseMiddle, 1);
    EXPECT_EQ(f.m_nMouseRight, 0);
    EXPECT_EQ(f.m_sTitle, L"T");
    EXPECT_EQ(f.m_nPositionUnit, 1);
    EXPECT_FALSE(f.IsProtected());
    EXPECT_EQ(f.m_nSwfVersion, 7);
    EXPECT_EQ(f.GetSWFVersion(), 10);
    EXPECT_TRUE(f.m_bDirectMode);
    std::unique_ptr<unsigned char[]> data;
    int length = 0;
    ASSERT_TRUE(f.UnpackSWFToRam(data, length));
    EXPECT_EQ(Text(data, length), std::string("FWS\x0a\x08\x00\x00\x00", 8));

    ASSERT_EQ(p.m_vUserModules.size(), 1u);
    ASSERT_TRUE(p.m_vUserModules[0]->UnPackDataAndDecrypt(data, length));
    EXPECT_EQ(Text(data, length), "MZ");
    ASSERT_NE(p.FindSecureVar(L"s"), nullptr);
    EXPECT_EQ(p.FindSecureVar(L"s")->GetString(), L"v");
    ASSERT_NE(p.FindFile(L"f"), nullptr);
    ASSERT_TRUE(p.FindFile(L"f")->UnPackDataAndDecrypt(data, length));
    EXPECT_EQ(Text(data, length), "x");
    ASSERT_NE(p.FindGlobalVar(L"g"), nullptr);
#ifdef QEL_DEFAULT_SECURE_KEY
    EXPECT_EQ(p.FindGlobalVar(L"g")->GetString(), L"A");  // the kind-1 known answer under the default key
#endif
}

// Everything a package carries, at a given package and form record version.
std::string FullManifest(int version, int formVersion, const std::string& dir, bool protect = false) {
    std::ostringstream m;
    m << R"({ "version": )" << version << R"(, "displayMode": 2, "showSplash": true, "splashDuration": 1500,
        "askPassword": true, "password": "s\u00e9same", "disableProxy": false, "trailing": "JUNKJUNK",
        "splash": ")" << dir << R"(/splash.bin",
        "modules": [{"text": "module-one"}, {"text": ""}],
        "files": [{"name": "a.txt", "text": "hello"}, {"name": "b.bin", "path": ")" << dir << R"(/splash.bin"},
                  {"name": "c", "text": "ccc"}],
        "secureVars": [{"name": "k0", "value": "v0"}, {"name": "k1", "value": "\u00e9\ud83d\ude00", "kind": 1}],
        "globalVars": [{"name": "g", "value": "gv", "kind": 1}, {"name": "h", "value": "hv"}],
        "forms": [
          {"version": )" << formVersion << R"(, "name": "main", "centre": true, "x": 5, "y": 6, "sizeUnit": 1,
           "width": 550, "height": 400, "kind": 2, "border": 3, "maxBox": true, "minBox": true, "closeBox": true,
           "startState": 2, "scale": true, "showAll": true, "visible": true, "onTop": true, "alpha": 128,
           "fadeInterval": 40, "fadeOutOnClose": 1, "movie": ")" << dir << R"(/a.swf", "mask": ")" << dir << R"(/mask.bin",
           "bgColor": "0x00FF8000", "noCaption": false, "mouseLeft": 2, "mouseMiddle": 1, "mouseRight": 2,
           "title": "Main", "positionUnit": 1, "directMode": true, "swfVersion": 9},
          {"version": 14, "name": "second", "movie": ")" << dir << R"(/b.swf", "protected": )"
      << (protect ? "true" : "false") << R"(}
        ] })";
    return m.str();
}

class FullPackageTest : public PackageTest {
protected:
    void SetUp() override {
        m_swfA = swfbytes::Standard(false, 10);
        m_swfB = swfbytes::Standard(true, 9) + RandomBytes(300, 7);
        m_splash = RandomBytes(700, 8);  // incompressible: its zlib stream is larger than itself
        m_mask = std::string(5000, '\x01');
        Path("a.swf", m_swfA);
        Path("b.swf", m_swfB);
        Path("splash.bin", m_splash);
        Path("mask.bin", m_mask);
    }
    std::string m_swfA, m_swfB, m_splash, m_mask;
};

TEST_F(FullPackageTest, EveryPackageVersionReadsItsFieldsAndLeavesTheRestAtDefaults) {
    for (int v : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}) {
        SCOPED_TRACE("package version " + std::to_string(v));
        CPackage p;
        ASSERT_TRUE(Load(Build(FullManifest(v, 14, m_dir.path())), p));
        EXPECT_EQ(p.m_nDisplayMode, 2);
        EXPECT_TRUE(p.m_bShowSplash);
        EXPECT_EQ(p.m_nSplashDuration, 1500);
        ASSERT_EQ(p.m_vForms.size(), 2u);
        EXPECT_EQ(p.m_vForms[1]->m_sName, L"second");
        EXPECT_EQ(p.m_vUserModules.size(), v >= 2 ? 2u : 0u);
        EXPECT_EQ(p.m_mSecureVars.size(), v >= 3 ? 2u : 0u);
        EXPECT_EQ(p.m_mFiles.size(), v >= 4 ? 3u : 0u);
        EXPECT_EQ(p.m_bAskPassword, v >= 5);
        EXPECT_EQ(p.m_pSplash != nullptr, v >= 6);
        EXPECT_EQ(p.HasPassword(), v >= 7);
        EXPECT_EQ(p.m_mGlobalVars.size(), v >= 9 ? 2u : 0u);
        EXPECT_EQ(p.m_bDisableProxy, v < 15);

        std::unique_ptr<unsigned char[]> data;
        int length = 0;
        if (v >= 2) {
            ASSERT_TRUE(p.m_vUserModules[0]->UnPackDataAndDecrypt(data, length));
            EXPECT_EQ(Text(data, length), "module-one");
            EXPECT_FALSE(p.m_vUserModules[1]->UnPackDataAndDecrypt(data, length));
            EXPECT_EQ(data, nullptr);
            EXPECT_EQ(length, 0);
        }
        if (v >= 3) {
            EXPECT_EQ(p.FindSecureVar(L"k0")->GetString(), L"v0");
            EXPECT_EQ(p.FindSecureVar(L"k1")->GetString(), L"\u00e9\U0001F600");
            EXPECT_EQ(p.FindSecureVar(L"K0"), nullptr);
        }
        if (v >= 4) {
            ASSERT_TRUE(p.FindFile(L"b.bin")->UnPackDataAndDecrypt(data, length));
            EXPECT_EQ(Text(data, length), m_splash);
        }
        if (v >= 6) {
            ASSERT_TRUE(p.UnpackSplashToRam(data, length));
            EXPECT_EQ(Text(data, length), m_splash);
        }
        if (v >= 7) {
            std::wstring typed = L"s\u00e9same";
            EXPECT_TRUE(p.CheckPassword(typed));
            EXPECT_TRUE(typed.empty());
            std::wstring wrong = L"sesame";
            EXPECT_FALSE(p.CheckPassword(wrong));
        }
        if (v >= 9) { EXPECT_EQ(p.FindGlobalVar(L"g")->GetString(), L"gv"); }
    }
}

TEST_F(FullPackageTest, EveryFormVersionReadsItsFieldsAndLeavesTheRestAtDefaults) {
    for (int fv : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}) {
        SCOPED_TRACE("form version " + std::to_string(fv));
        CPackage p;
        ASSERT_TRUE(Load(Build(FullManifest(15, fv, m_dir.path())), p));
        ASSERT_EQ(p.m_vForms.size(), 2u);
        const CPackageForm& f = *p.m_vForms[0];
        EXPECT_EQ(f.m_sName, L"main");
        EXPECT_TRUE(f.m_bCentre);
        EXPECT_EQ(f.m_nX, 5);
        EXPECT_EQ(f.m_nY, 6);
        EXPECT_EQ(f.m_nSizeUnit, 1);
        EXPECT_EQ(f.m_nWidth, 550);
        EXPECT_EQ(f.m_nHeight, 400);
        EXPECT_EQ(f.m_nKind, 2);
        EXPECT_EQ(f.m_nBorder, 3);
        EXPECT_TRUE(f.m_bMaxBox && f.m_bMinBox && f.m_bCloseBox && f.m_bScale && f.m_bShowAll && f.m_bVisible && f.m_bOnTop);
        EXPECT_EQ(f.m_nStartState, 2);
        EXPECT_EQ(f.m_nAlpha, 128);
        EXPECT_EQ(f.m_nFadeInterval, 40);
        EXPECT_EQ(f.m_nFadeOutOnClose, 1);
        EXPECT_EQ(f.m_pMask != nullptr, fv >= 2);
        EXPECT_EQ(f.m_nBgColor, fv >= 3 ? 0x00FF8000u : 0u);
        EXPECT_EQ(f.m_bNoCaption, fv < 4);
        EXPECT_EQ(f.m_nMouseLeft, fv >= 5 ? 2 : 0);
        EXPECT_EQ(f.m_nMouseMiddle, fv >= 5 ? 1 : 0);
        EXPECT_EQ(f.m_sTitle, fv >= 6 ? L"Main" : L"form");
        EXPECT_EQ(f.m_nPositionUnit, fv >= 7 ? 1 : 0);
        EXPECT_EQ(f.m_nSwfVersion, fv >= 12 ? 9 : 0);
        EXPECT_EQ(f.m_bDirectMode, fv >= 14);
        EXPECT_EQ(f.GetSWFVersion(), 10);  // a plain movie's own header byte

        std::unique_ptr<unsigned char[]> data;
        int length = 0;
        ASSERT_TRUE(f.UnpackSWFToRam(data, length));
        EXPECT_EQ(Text(data, length), m_swfA);
        EXPECT_EQ(f.UnpackMaskToRam(data, length), fv >= 2);
        if (fv >= 2) { EXPECT_EQ(Text(data, length), m_mask); }
        // The form after it is read from the right place.
        EXPECT_EQ(p.m_vForms[1]->m_sName, L"second");
        EXPECT_EQ(p.m_vForms[1]->GetSWFVersion(), 9);
    }
}

TEST_F(PackageTest, ANamedEntryWithoutANameReplacesThePreviousOne) {
    CPackage p;
    ASSERT_TRUE(Load(Build(R"({"version": 9,
        "secureVars": [{"name": "a", "value": "x"}, {"keepName": true, "value": "y"}],
        "files": [{"keepName": true, "text": "first"}, {"name": "b", "text": "1"}, {"keepName": true, "text": "2"}],
        "globalVars": [{"name": "", "value": "empty"}, {"name": "A", "value": "upper"}]})"),
                     p));
    ASSERT_EQ(p.m_mSecureVars.size(), 1u);
    EXPECT_EQ(p.FindSecureVar(L"a")->GetString(), L"y");
    EXPECT_EQ(p.FindSecureVar(L"A"), nullptr);
    ASSERT_EQ(p.m_mFiles.size(), 2u);
    std::unique_ptr<unsigned char[]> data;
    int length = 0;
    ASSERT_TRUE(p.FindFile(L"")->UnPackDataAndDecrypt(data, length));
    EXPECT_EQ(Text(data, length), "first");
    ASSERT_TRUE(p.FindFile(L"b")->UnPackDataAndDecrypt(data, length));
    EXPECT_EQ(Text(data, length), "2");
    EXPECT_EQ(p.FindGlobalVar(L"")->GetString(), L"empty");
    EXPECT_EQ(p.FindGlobalVar(L"a"), nullptr);
}

TEST_F(FullPackageTest, EveryProperPrefixOfAFullPackageFailsToLoad) {
    std::string full = Build(FullManifest(15, 14, m_dir.path(), true));
    full.resize(full.size() - std::string("JUNKJUNK").size());
    {
        CPackage p;
        ASSERT_TRUE(Load(full, p));
    }
    for (size_t n = 0; n < full.size(); ++n) {
        CSysFile file;
        ASSERT_TRUE(file.OpenMemory(full.data(), n));
        CPackage p;
        ASSERT_FALSE(p.Read(0, file)) << "prefix of " << n << " bytes";
    }
}

// A version-15 package whose first form (or header) has one hostile field.
// Fields 1 to 11 of a package record.
void Header(RecordWriter& w, int version) {
    w.Int(version);
    w.Int(0);
    w.KeepString();
    w.KeepString();
    for (int i = 0; i < 3; ++i) w.Bool(false);
    w.KeepString();
    for (int i = 0; i < 3; ++i) w.Int(0);
}

std::string PackageWith(const std::function<void(RecordWriter&)>& forms, int formCount = 1) {
    RecordWriter w;
    Header(w, 15);
    w.Int(formCount);
    forms(w);
    return w.Bytes();
}

// A form record of version 1 up to its movie field.
void FormHead(RecordWriter& w) {
    w.Int(1);
    w.String("f");
    for (int i = 0; i < 22; ++i) w.Int(0);
    w.KeepString();
    w.Int(0);
    w.Int(0);
}

TEST_F(PackageTest, HostileLengthsAndCountsFailWithoutHugeAllocations) {
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"form count", PackageWith([](RecordWriter&) {}, 0x7FFFFFFF)},
        {"name length", PackageWith([](RecordWriter& w) {
             w.Int(1);
             w.Int(0x7FFFFFFF);
             w.Raw("abc");
         })},
        {"movie length", PackageWith([](RecordWriter& w) {
             FormHead(w);
             w.Int(0x7FFFFFFF);
             w.Raw("FWS");
         })},
    };
    std::vector<Case> all(std::begin(cases), std::end(cases));
    // A form of version 2 whose mask announces more bytes than the file holds.
    RecordWriter maskForm;
    maskForm.Int(2);
    maskForm.String("f");
    for (int i = 0; i < 22; ++i) maskForm.Int(0);
    maskForm.KeepString();
    maskForm.Int(0);
    maskForm.Int(0);
    maskForm.Int(0);  // no movie
    maskForm.Int(0x7FFFFFFF);
    maskForm.Int(100);
    all.push_back({"mask length", PackageWith([&](RecordWriter& w) { w.Raw(maskForm.Bytes()); })});
    // A kind-1 secure value that announces more bytes than follow.
    RecordWriter secure;
    Header(secure, 3);
    secure.Int(0);  // no forms
    secure.Int(0);  // no modules
    secure.Int(1);
    secure.String("k");
    secure.Int(1);
    secure.Int(0x7FFFFFF8);
    all.push_back({"secure value length", secure.Bytes() + std::string(64, '\0')});

    for (const Case& c : all) {
        SCOPED_TRACE(c.what);
        CPackage p;
        TrackAllocations(true);
        const bool loaded = Load(c.bytes, p);
        TrackAllocations(false);
        EXPECT_FALSE(loaded);
        // A length is checked against the bytes left before anything is allocated for it.
        EXPECT_LT(g_largestAllocation.load(), size_t(1) << 20);
#if defined(__SANITIZE_ADDRESS__)
        EXPECT_GT(g_largestAllocation.load(), 0u) << "the allocations were seen";
#endif
    }

    // A negative movie length reads as a form without movie.
    CPackage p;
    ASSERT_TRUE(Load(PackageWith([](RecordWriter& w) {
                         FormHead(w);
                         w.Int(-5);
                         w.Int(0);  // module count
                         w.Int(0);  // secure variables
                         w.Int(0);  // files
                     }) + std::string(200, '\0'),
                     p));
    std::unique_ptr<unsigned char[]> data;
    int length = 9;
    ASSERT_TRUE(p.m_vForms[0]->UnpackSWFToRam(data, length));
    EXPECT_EQ(length, 0);
    EXPECT_EQ(p.m_vForms[0]->GetSWFVersion(), 0);
}

TEST_F(PackageTest, AKindOneValueThatIsNotWholeBlocksReadsAsTheEmptyText) {
    RecordWriter w;
    Header(w, 3);
    w.Int(0);  // forms
    w.Int(0);  // modules
    w.Int(2);
    w.String("odd");
    w.Int(1);
    w.Int(12);
    w.Raw(std::string(12, 'x'));
    w.String("kept");
    w.Int(1);
    w.Int(-3);  // no bytes: the value stays empty
    CPackage p;
    ASSERT_TRUE(Load(w.Bytes(), p));
    ASSERT_NE(p.FindSecureVar(L"odd"), nullptr);
    EXPECT_EQ(p.FindSecureVar(L"odd")->GetString(), L"");
    EXPECT_EQ(p.FindSecureVar(L"kept")->GetString(), L"");
}

TEST_F(PackageTest, SplashAndMaskUnpackToTheirRealSize) {
    const std::string image = RandomBytes(4000, 9);
    Path("image.bin", image);
    struct Case {
        const char* what;
        int storedUnpacked;
        bool ok;
    } cases[] = {
        {"exact", 4000, true},
        {"stored length above the real one", 6000, true},
        {"stored length below the real one", 100, false},
        {"zero", 0, false},
        {"negative", -4, false},
        {"beyond what zlib can expand to", 0x7FFFFFFF, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ostringstream m;
        m << R"({"version": 15, "splash": "image.bin", "splashUnpackedLength": )" << c.storedUnpacked
          << R"(, "forms": [{"name": "f", "mask": "image.bin", "maskUnpackedLength": )" << c.storedUnpacked << "}]}";
        CPackage p;
        ASSERT_TRUE(Load(Build(m.str()), p));
        std::unique_ptr<unsigned char[]> data;
        int length = 0;
        EXPECT_EQ(p.UnpackSplashToRam(data, length), c.ok);
        if (c.ok) { EXPECT_EQ(Text(data, length), image); }
        EXPECT_EQ(p.m_vForms[0]->UnpackMaskToRam(data, length), c.ok);
        if (c.ok) { EXPECT_EQ(Text(data, length), image); }
    }
    // A damaged stream.
    CPackage p;
    ASSERT_TRUE(Load(Build(R"({"version": 15, "splash": "image.bin"})"), p));
    p.m_pSplash[p.m_nSplashLength / 2] ^= 0x55;
    p.m_pSplash[p.m_nSplashLength - 1] ^= 0x55;
    std::unique_ptr<unsigned char[]> data;
    int length = 0;
    EXPECT_FALSE(p.UnpackSplashToRam(data, length));
    CPackage none;
    EXPECT_FALSE(none.UnpackSplashToRam(data, length));
}

// Base64 lengths (k = 128): 84 (one RSA chunk), 88 (RSA + Blowfish), 86 x P (the chunk period
// exactly), 86 x P + 4 (one more chunk, RSA again), and SWF lengths of each residue modulo 3.
TEST_F(PackageTest, ProtectedMoviesRoundTripThroughBothPackers) {
    constexpr int P = PackageScramble::kProtectedChunkPeriod;
    static_assert(86 * P % 4 == 0, "a Base64 text of 86 x P characters exists");
    const int swfLengths[] = {63, 66, 86 * P / 4 * 3, 86 * P / 4 * 3 + 3, 100, 101, 1000, 5001};
    for (int swfLength : swfLengths) {
        SCOPED_TRACE("swf length " + std::to_string(swfLength));
        std::string swf = "FWS" + std::string(1, '\x0b') + RandomBytes(static_cast<size_t>(swfLength - 4), swfLength);
        const size_t textLength = 4 * ((swf.size() + 2) / 3);
        const size_t chunks = (textLength + 85) / 86;
        Path("m.swf", swf);

        // The runtime's own packer, then the writer's OpenSSL-only one.
        CPackageForm own;
        ASSERT_TRUE(own.PackSWF(Wide(m_dir / "m.swf"), true, "pass"));
        CPackage fromWriter;
        ASSERT_TRUE(Load(Build(R"({"forms": [{"name": "p", "movie": "m.swf", "protected": true}]})"), fromWriter));
        for (const CPackageForm* form : {&own, fromWriter.m_vForms[0].get()}) {
            ASSERT_TRUE(form->IsProtected());
            EXPECT_EQ(form->m_nSwfLength, static_cast<int>(chunks * 128));
            EXPECT_EQ(form->GetSWFVersion(), 11);
            std::unique_ptr<unsigned char[]> data;
            int length = 0;
            ASSERT_TRUE(form->UnpackSWFToRam(data, length));
            ASSERT_EQ(length, form->m_nSwfLength);
            EXPECT_EQ(Text(data, swfLength), swf);
            // With "=" padding the decoding stops there: zeros follow.
            if (swf.size() % 3 != 0)
                for (int i = swfLength; i < length; ++i) { ASSERT_EQ(data[i], 0) << i; }
        }
    }
}

std::string ScrambledKey(const std::string& text) {
    std::string key = text;
    PackageScramble::Position(PackageScramble::Kind::Key, reinterpret_cast<unsigned char*>(&key[0]), key.size());
    return key;
}

std::string PemOf(EVP_PKEY* key) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<size_t>(size));
    BIO_free(bio);
    return pem;
}

TEST_F(PackageTest, AProtectedMovieWithAnUnusableKeyGivesNoMovie) {
    Path("m.swf", swfbytes::Standard());
    CPackageForm form;
    ASSERT_TRUE(form.PackSWF(Wide(m_dir / "m.swf"), true, "pass"));
    const std::string chunks(reinterpret_cast<const char*>(form.m_pSwf.get()), static_cast<size_t>(form.m_nSwfLength));

    EVP_PKEY* ec = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    ASSERT_NE(ec, nullptr);
    const std::string ecPem = PemOf(ec);
    EVP_PKEY_free(ec);
    EVP_PKEY* other = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(1024));
    const std::string otherPem = PemOf(other);
    EVP_PKEY_free(other);

    const std::string keys[] = {"not a key at all", "-----BEGIN RSA PRIVATE KEY-----\nAAAA", ecPem, otherPem};
    for (const std::string& text : keys) {
        SCOPED_TRACE(text.substr(0, 40));
        const std::string key = ScrambledKey(text);
        form.m_pKey.reset(new unsigned char[key.size()]);
        std::memcpy(form.m_pKey.get(), key.data(), key.size());
        form.m_nKeyLength = static_cast<int>(key.size());
        std::unique_ptr<unsigned char[]> data;
        int length = 0;
        EXPECT_FALSE(form.UnpackSWFToRam(data, length));
        EXPECT_EQ(data, nullptr);
    }
    (void)chunks;
}

TEST_F(PackageTest, PackingFailuresLeaveTheFormWithoutMovie) {
    CPackageForm form;
    EXPECT_FALSE(form.PackSWF(Wide(m_dir / "missing.swf"), false, ""));
    EXPECT_EQ(form.m_pSwf, nullptr);
    EXPECT_EQ(form.m_nSwfLength, 0);

    Path("m.swf", swfbytes::Standard());
    EXPECT_FALSE(form.PackSWF(Wide(m_dir / "m.swf"), true, ""));
    EXPECT_EQ(form.m_pSwf, nullptr);
    EXPECT_FALSE(form.IsProtected());

    // A file too short to hold a version byte packs with version 0.
    Path("short.swf", "FW");
    ASSERT_TRUE(form.PackSWF(Wide(m_dir / "short.swf"), true, "pass"));
    EXPECT_EQ(form.GetSWFVersion(), 0);

    // Plain packing scrambles; the version byte reads through it.
    ASSERT_TRUE(form.PackSWF(Wide(m_dir / "m.swf"), false, ""));
    EXPECT_FALSE(form.IsProtected());
    EXPECT_NE(std::string(reinterpret_cast<char*>(form.m_pSwf.get()), 3), "FWS");
    EXPECT_EQ(form.GetSWFVersion(), 10);
}

TEST_F(PackageTest, AFormOfVersion11WithANegativeKeyLengthIsPlain) {
    Path("m.swf", swfbytes::Standard());
    CPackage p;
    ASSERT_TRUE(Load(Build(R"({"forms": [{"version": 11, "name": "f", "movie": "m.swf", "keyLength": -1}]})"), p));
    EXPECT_FALSE(p.m_vForms[0]->IsProtected());
    std::unique_ptr<unsigned char[]> data;
    int length = 0;
    ASSERT_TRUE(p.m_vForms[0]->UnpackSWFToRam(data, length));
    EXPECT_EQ(Text(data, length), swfbytes::Standard());
}

}  // namespace
