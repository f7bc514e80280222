#include "audiocapture/ffmpegapi.h"

#include <dlfcn.h>
#include <syslog.h>

#include <memory>

namespace audiocapture {

namespace {

struct Library {
    const char* soname;
    void* handle = nullptr;

    bool Open() {
        handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
        if (!handle) syslog(LOG_USER | LOG_WARNING, "qel: no sound recording: %s", dlerror());
        return handle != nullptr;
    }
    template <typename Function>
    bool Find(const char* name, Function& function) const {
        function = reinterpret_cast<Function>(dlsym(handle, name));
        if (!function) syslog(LOG_USER | LOG_WARNING, "qel: no sound recording: %s has no %s", soname, name);
        return function != nullptr;
    }
};

std::unique_ptr<FfmpegApi> Open() {
    Library avcodec{"libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR)};
    Library avformat{"libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR)};
    Library avutil{"libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR)};
    Library swresample{"libswresample.so." AV_STRINGIFY(LIBSWRESAMPLE_VERSION_MAJOR)};
    Library* const libraries[] = {&avutil, &swresample, &avcodec, &avformat};
    auto api = std::make_unique<FfmpegApi>();
    bool found = true;
    for (Library* library : libraries) found = found && library->Open();
#define QEL_FFMPEG_FIND(library, name) found = found && library.Find(#name, api->name);
    QEL_FFMPEG_FUNCTIONS(QEL_FFMPEG_FIND)
#undef QEL_FFMPEG_FIND
    if (found) return api;
    for (Library* library : libraries)
        if (library->handle) dlclose(library->handle);
    return nullptr;
}

}  // namespace

const FfmpegApi* LoadFfmpeg() {
    // Kept to the process's end: a recording may still run while static objects go.
    static const FfmpegApi* const api = Open().release();
    return api;
}

}  // namespace audiocapture
