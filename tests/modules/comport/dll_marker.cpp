// Loaded, this object leaves a marker file behind.
#include <cstdio>
#include <cstdlib>

extern "C" double cos(double);

namespace {
struct Marker {
    Marker() {
        if (const char* path = std::getenv("QEL_DLL_MARKER")) {
            if (FILE* file = std::fopen(path, "w")) std::fclose(file);
        }
    }
} g_marker;
}  // namespace
