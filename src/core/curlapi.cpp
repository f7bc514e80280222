#include "core/curlapi.h"

#include "platform/loadedlibrary/loadedlibrary.h"

#include <syslog.h>

#include <memory>

namespace QEL {

namespace {

// curlver.h names no soname: libcurl 7.16 to 8.x all carry libcurl.so.4 (curl 8 is 7's API, newly
// numbered). A header of another major version may describe another library.
constexpr const char* kSoname = "libcurl.so.4";
static_assert(LIBCURL_VERSION_MAJOR == 7 || LIBCURL_VERSION_MAJOR == 8,
              "curl.h is not curl 7's or 8's: kSoname may name another library");

std::unique_ptr<CurlApi> Open() {
    return OpenTable<CurlApi>(kSoname, "no URL transfers", [](const LoadedLibrary& library, CurlApi& api) {
#define QEL_CURL_FIND(name) &&library.Find(#name, api.name)
        if (!(true QEL_CURL_FUNCTIONS(QEL_CURL_FIND))) return false;
#undef QEL_CURL_FIND
        // The global set-up, before any thread makes a handle: here, since this runs once and no
        // function of the table is handed out before it.
        if (api.curl_global_init(CURL_GLOBAL_ALL) == CURLE_OK) return true;
        syslog(LOG_USER | LOG_WARNING, "qel: no URL transfers: %s does not initialise", kSoname);
        return false;
    });
}

}  // namespace

const CurlApi* LoadCurl() {
    // Kept, and set up, to the process's end (curl_global_cleanup is never called): the clean-up
    // must not run beside any other call into the library, and a transfer's thread may still be in
    // it while the process ends.
    static const CurlApi* const api = Open().release();
    return api;
}

}  // namespace QEL
