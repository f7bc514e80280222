// libcrypto is opened by the first protected movie, not by the package's reading: a program of
// its own that does not link the library, since a movie protected earlier in the process would
// have opened it.
#include "package/packageform.h"
#include "support/mappedlibraries.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

namespace {

using testsupport::LibraryMapped;

std::string Unpacked(const CPackageForm& form) {
    std::unique_ptr<unsigned char[]> data;
    int length = 0;
    if (!form.UnpackSWFToRam(data, length)) return "(failed)";
    return std::string(reinterpret_cast<const char*>(data.get()), static_cast<size_t>(length));
}

TEST(CryptoLoading, LibcryptoIsMappedOnlyFromTheFirstProtectedMovieOn) {
    testsupport::TempDir dir;
    const std::string path = dir / "m.swf";
    // An SWF 11 header and its body. A protected movie unpacks to the length it is stored in,
    // the movie first.
    const std::string swf = "FWS" + std::string(1, '\x0b') + std::string(80, 'q');
    std::ofstream(path, std::ios::binary) << swf;
    const std::wstring wide(path.begin(), path.end());

    CPackageForm plain;
    ASSERT_TRUE(plain.PackSWF(wide, false, ""));
    EXPECT_EQ(Unpacked(plain), swf);
    EXPECT_FALSE(LibraryMapped("libcrypto")) << "mapped by a movie that is not protected";

    CPackageForm protectedForm;
    ASSERT_TRUE(protectedForm.PackSWF(wide, true, "pass"));
    EXPECT_TRUE(LibraryMapped("libcrypto"));
    ASSERT_TRUE(protectedForm.IsProtected());
    EXPECT_EQ(Unpacked(protectedForm).substr(0, swf.size()), swf);
}

}  // namespace
