#include "speech/espeakapi.h"

#include "platform/loadedlibrary/loadedlibrary.h"

#include <memory>

namespace speech {

namespace {

// speak_lib.h carries no version that names the soname (ESPEAK_API_REVISION counts revisions of
// the API): this is espeak-ng 1.x's.
constexpr const char* kSoname = "libespeak-ng.so.1";

std::unique_ptr<EspeakApi> Open() {
    LoadedLibrary library{kSoname, "no speech"};
    if (!library.Open()) return nullptr;
    auto api = std::make_unique<EspeakApi>();
    bool found = true;
#define QEL_ESPEAK_FIND(name) found = found && library.Find(#name, api->name);
    QEL_ESPEAK_FUNCTIONS(QEL_ESPEAK_FIND)
#undef QEL_ESPEAK_FIND
    if (found) return api;
    library.Close();
    return nullptr;
}

}  // namespace

const EspeakApi* LoadEspeak() {
    // Kept to the process's end: the speech thread may still speak while static objects go.
    static const EspeakApi* const api = Open().release();
    return api;
}

}  // namespace speech
