#include "movieplayer/gstapi.h"

#include <dlfcn.h>
#include <syslog.h>

#include <memory>

namespace movieplayer {

namespace {

// The libraries are named by GStreamer's API version, its major version with ".0", and carry the
// library version 0 all of 1.x has kept. GST_VERSION_MAJOR is "(1)", which cannot be pasted into a
// name: the names are spelt out, and tied to the headers here.
static_assert(GST_VERSION_MAJOR == 1, "the sonames below are GStreamer 1.x's");

struct Library {
    const char* soname;
    void* handle = nullptr;

    bool Open() {
        handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
        if (!handle) syslog(LOG_USER | LOG_WARNING, "qel: no movies: %s", dlerror());
        return handle != nullptr;
    }
    template <typename Function>
    bool Find(const char* name, Function& function) const {
        function = reinterpret_cast<Function>(dlsym(handle, name));
        if (!function) syslog(LOG_USER | LOG_WARNING, "qel: no movies: %s has no %s", soname, name);
        return function != nullptr;
    }
};

std::unique_ptr<GstApi> Open() {
    Library gstreamer{"libgstreamer-1.0.so.0"};
    Library gstvideo{"libgstvideo-1.0.so.0"};
    Library* const libraries[] = {&gstreamer, &gstvideo};
    auto api = std::make_unique<GstApi>();
    bool found = true;
    for (Library* library : libraries) found = found && library->Open();
#define QEL_GST_FIND(library, name) found = found && library.Find(#name, api->name);
    QEL_GST_FUNCTIONS(QEL_GST_FIND)
#undef QEL_GST_FIND
    if (found) return api;
    for (Library* library : libraries)
        if (library->handle) dlclose(library->handle);
    return nullptr;
}

}  // namespace

const GstApi* LoadGStreamer() {
    // Kept to the process's end: GStreamer's own threads may still run while static objects go.
    static const GstApi* const api = Open().release();
    return api;
}

}  // namespace movieplayer
