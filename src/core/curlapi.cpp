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
    LoadedLibrary library{kSoname, "no URL transfers"};
    if (!library.Open()) return nullptr;
    auto api = std::make_unique<CurlApi>();
    bool found = true;
#define QEL_CURL_FIND(name) found = found && library.Find(#name, api->name);
    QEL_CURL_FUNCTIONS(QEL_CURL_FIND)
#undef QEL_CURL_FIND
    if (found) {
        // The global set-up, before any thread makes a handle: here, since this runs once and no
        // function of the table is handed out before it.
        if (api->curl_global_init(CURL_GLOBAL_ALL) == CURLE_OK) return api;
        syslog(LOG_USER | LOG_WARNING, "qel: no URL transfers: %s does not initialise", kSoname);
    }
    library.Close();
    return nullptr;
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
