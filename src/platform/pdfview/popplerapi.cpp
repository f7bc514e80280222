#include "pdfview/popplerapi.h"

#include <dlfcn.h>
#include <syslog.h>

#include <memory>

namespace pdfview {

namespace {

// poppler.h carries no version that names the soname (POPPLER_MAJOR_VERSION is poppler's release,
// 22 for 22.12, not the library's interface): this is poppler-glib 8's (libpoppler-glib8).
constexpr const char* kSoname = "libpoppler-glib.so.8";

template <typename Function>
bool Find(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    if (!function) syslog(LOG_USER | LOG_WARNING, "qel: no PDF documents: %s has no %s", kSoname, name);
    return function != nullptr;
}

std::unique_ptr<PopplerApi> Open() {
    void* library = dlopen(kSoname, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        syslog(LOG_USER | LOG_WARNING, "qel: no PDF documents: %s", dlerror());
        return nullptr;
    }
    auto api = std::make_unique<PopplerApi>();
    bool found = true;
#define QEL_POPPLER_FIND(name) found = found && Find(library, #name, api->name);
    QEL_POPPLER_FUNCTIONS(QEL_POPPLER_FIND)
#undef QEL_POPPLER_FIND
    if (found) return api;
    dlclose(library);
    return nullptr;
}

}  // namespace

const PopplerApi* LoadPoppler() {
    // Kept to the process's end: the documents opened hold poppler's objects, and its GObject
    // types stay registered.
    static const PopplerApi* const api = Open().release();
    return api;
}

}  // namespace pdfview
