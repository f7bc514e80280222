/*
 * Builds the table of FFmpeg functions on the first LoadFfmpeg call and hands the same pointer to
 * later callers. Open returns a completely filled table or null, and a null is kept too, so a
 * failed load is not tried again.
 */
#include "audiocapture/ffmpegapi.h"

#include "platform/loadedlibrary/loadedlibrary.h"

#include <memory>

namespace audiocapture {

namespace {

std::unique_ptr<FfmpegApi> Open() {
    LoadedLibrary avcodec{"libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR), "no sound recording"};
    LoadedLibrary avformat{"libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR), "no sound recording"};
    LoadedLibrary avutil{"libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR), "no sound recording"};
    LoadedLibrary swresample{"libswresample.so." AV_STRINGIFY(LIBSWRESAMPLE_VERSION_MAJOR), "no sound recording"};
    LoadedLibrary* const libraries[] = {&avutil, &swresample, &avcodec, &avformat};
    auto api = std::make_unique<FfmpegApi>();
    // Once found turns false, the && chains skip the remaining opens and lookups, so the first
    // missing library or function ends the search.
    bool found = true;
    for (LoadedLibrary* library : libraries) found = found && library->Open();
#define QEL_FFMPEG_FIND(library, name) found = found && library.Find(#name, api->name);
    QEL_FFMPEG_FUNCTIONS(QEL_FFMPEG_FIND)
#undef QEL_FFMPEG_FIND
    if (found) return api;
    for (LoadedLibrary* library : libraries) library->Close();
    return nullptr;
}

}  // namespace

const FfmpegApi* LoadFfmpeg() {
    // Kept to the process's end: a recording may still run while static objects go.
    static const FfmpegApi* const api = Open().release();
    return api;
}

}  // namespace audiocapture
