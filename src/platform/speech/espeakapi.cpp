#include "speech/espeakapi.h"

#include "platform/loadedlibrary/loadedlibrary.h"

#include <memory>

namespace speech {

namespace {

// speak_lib.h carries no version that names the soname (ESPEAK_API_REVISION counts revisions of
// the API): this is espeak-ng 1.x's.
constexpr const char* kSoname = "libespeak-ng.so.1";

std::unique_ptr<EspeakApi> Open() {
    return OpenTable<EspeakApi>(kSoname, "no speech", [](const LoadedLibrary& library, EspeakApi& api) {
#define QEL_ESPEAK_FIND(name) &&library.Find(#name, api.name)
        return true QEL_ESPEAK_FUNCTIONS(QEL_ESPEAK_FIND);
#undef QEL_ESPEAK_FIND
    });
}

}  // namespace

const EspeakApi* LoadEspeak() {
    // Kept to the process's end: the speech thread may still speak while static objects go.
    static const EspeakApi* const api = Open().release();
    return api;
}

}  // namespace speech
