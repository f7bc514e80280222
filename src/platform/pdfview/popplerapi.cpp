#include "pdfview/popplerapi.h"

#include "platform/loadedlibrary/loadedlibrary.h"

#include <memory>

namespace pdfview {

namespace {

// poppler.h carries no version that names the soname (POPPLER_MAJOR_VERSION is poppler's release,
// 22 for 22.12, not the library's interface): this is poppler-glib 8's (libpoppler-glib8).
constexpr const char* kSoname = "libpoppler-glib.so.8";

std::unique_ptr<PopplerApi> Open() {
    return OpenTable<PopplerApi>(kSoname, "no PDF documents", [](const LoadedLibrary& library, PopplerApi& api) {
#define QEL_POPPLER_FIND(name) &&library.Find(#name, api.name)
        return true QEL_POPPLER_FUNCTIONS(QEL_POPPLER_FIND);
#undef QEL_POPPLER_FIND
    });
}

}  // namespace

const PopplerApi* LoadPoppler() {
    // Kept to the process's end: the documents opened hold poppler's objects, and its GObject
    // types stay registered.
    static const PopplerApi* const api = Open().release();
    return api;
}

}  // namespace pdfview
