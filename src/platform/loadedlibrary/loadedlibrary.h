// A shared library that a table of functions is taken from at its first use instead of being
// linked (FFmpeg, espeak-ng, poppler, GStreamer, MariaDB's client, libcurl): the dynamic loader then
// maps it, and what it depends on, only for the programs that use it, not at every start. Each
// failure is logged (syslog) after what goes missing without the library.
//
//   LoadedLibrary library{"libespeak-ng.so.1", "no speech"};
//   bool found = library.Open() && library.Find("espeak_Synth", api->espeak_Synth);
//   if (!found) library.Close();
//
// A table of one library's functions is opened whole by OpenTable (below).
#pragma once

#include <dlfcn.h>
#include <syslog.h>

#include <memory>

struct LoadedLibrary {
    const char* soname;
    const char* without;  // "no speech": the start of the log lines
    void* handle = nullptr;

    // Opens the library, its symbols bound at once and kept to itself.
    bool Open() {
        handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
        if (!handle) syslog(LOG_USER | LOG_WARNING, "qel: %s: %s", without, dlerror());
        return handle != nullptr;
    }
    // The function of that name, typed as the table's member is.
    template <typename Function>
    bool Find(const char* name, Function& function) const {
        function = reinterpret_cast<Function>(dlsym(handle, name));
        if (!function) syslog(LOG_USER | LOG_WARNING, "qel: %s: %s has no %s", without, soname, name);
        return function != nullptr;
    }
    // After a failed look-up: nothing of the library is used.
    void Close() {
        if (handle) dlclose(handle);
        handle = nullptr;
    }
};

// A table of the functions of one library (a struct of function pointers): the library opened, and
// every function looked up by fill(library, table), which may run the library's own set-up after
// its look-ups. Null, and the library closed, when the library is missing or fill fails; otherwise
// the library stays open with the table.
//
//   auto api = OpenTable<EspeakApi>("libespeak-ng.so.1", "no speech",
//                                   [](const LoadedLibrary& library, EspeakApi& api) {
//                                       return library.Find("espeak_Synth", api.espeak_Synth);
//                                   });
template <class Table, class Fill>
std::unique_ptr<Table> OpenTable(const char* soname, const char* without, Fill fill) {
    LoadedLibrary library{soname, without};
    if (!library.Open()) return nullptr;
    auto table = std::make_unique<Table>();
    if (fill(static_cast<const LoadedLibrary&>(library), *table)) return table;
    library.Close();
    return nullptr;
}
