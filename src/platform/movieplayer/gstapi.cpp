#include "movieplayer/gstapi.h"

#include "platform/loadedlibrary/loadedlibrary.h"

#include <memory>

namespace movieplayer {

namespace {

// The libraries are named by GStreamer's API version, its major version with ".0", and carry the
// library version 0 all of 1.x has kept. GST_VERSION_MAJOR is "(1)", which cannot be pasted into a
// name: the names are spelt out, and tied to the headers here.
static_assert(GST_VERSION_MAJOR == 1, "the sonames below are GStreamer 1.x's");

std::unique_ptr<GstApi> Open() {
    LoadedLibrary gstreamer{"libgstreamer-1.0.so.0", "no movies"};
    LoadedLibrary gstvideo{"libgstvideo-1.0.so.0", "no movies"};
    LoadedLibrary* const libraries[] = {&gstreamer, &gstvideo};
    auto api = std::make_unique<GstApi>();
    bool found = true;
    for (LoadedLibrary* library : libraries) found = found && library->Open();
#define QEL_GST_FIND(library, name) found = found && library.Find(#name, api->name);
    QEL_GST_FUNCTIONS(QEL_GST_FIND)
#undef QEL_GST_FIND
    if (found) return api;
    for (LoadedLibrary* library : libraries) library->Close();
    return nullptr;
}

}  // namespace

const GstApi* LoadGStreamer() {
    // Kept to the process's end: GStreamer's own threads may still run while static objects go.
    static const GstApi* const api = Open().release();
    return api;
}

}  // namespace movieplayer
