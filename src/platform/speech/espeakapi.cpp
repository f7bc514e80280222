#include "speech/espeakapi.h"

#include <dlfcn.h>
#include <syslog.h>

#include <memory>

namespace speech {

namespace {

// speak_lib.h carries no version that names the soname (ESPEAK_API_REVISION counts revisions of
// the API): this is espeak-ng 1.x's.
constexpr const char* kSoname = "libespeak-ng.so.1";

template <typename Function>
bool Find(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    if (!function) syslog(LOG_USER | LOG_WARNING, "qel: no speech: %s has no %s", kSoname, name);
    return function != nullptr;
}

std::unique_ptr<EspeakApi> Open() {
    void* library = dlopen(kSoname, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        syslog(LOG_USER | LOG_WARNING, "qel: no speech: %s", dlerror());
        return nullptr;
    }
    auto api = std::make_unique<EspeakApi>();
    bool found = true;
#define QEL_ESPEAK_FIND(name) found = found && Find(library, #name, api->name);
    QEL_ESPEAK_FUNCTIONS(QEL_ESPEAK_FIND)
#undef QEL_ESPEAK_FIND
    if (found) return api;
    dlclose(library);
    return nullptr;
}

}  // namespace

const EspeakApi* LoadEspeak() {
    // Kept to the process's end: the speech thread may still speak while static objects go.
    static const EspeakApi* const api = Open().release();
    return api;
}

}  // namespace speech
