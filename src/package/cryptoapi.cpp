#include "package/cryptoapi.h"

#include "platform/loadedlibrary/loadedlibrary.h"

#include <memory>

namespace {

// OpenSSL 3's soname, which the headers' major version names.
constexpr const char* kSoname = "libcrypto.so.3";
static_assert(OPENSSL_VERSION_MAJOR == 3, "the soname is OpenSSL 3's");

std::unique_ptr<CryptoApi> Open() {
    return OpenTable<CryptoApi>(kSoname, "no protected movies", [](const LoadedLibrary& library, CryptoApi& api) {
#define QEL_CRYPTO_FIND(name) &&library.Find(#name, api.name)
        return true QEL_CRYPTO_FUNCTIONS(QEL_CRYPTO_FIND);
#undef QEL_CRYPTO_FIND
    });
}

}  // namespace

const CryptoApi* CryptoLibrary() {
    // Kept to the process's end, as the library is.
    static const CryptoApi* const api = Open().release();
    return api;
}
