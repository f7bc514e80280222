// Test images written with FreeImage: quadrants (top-left red, top-right green, bottom-left
// blue, bottom-right fuchsia) and a small palettised image.
#pragma once

#include "modules/image/freeimage.h"

#include <algorithm>
#include <dirent.h>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace imagetest {

// Builds small FreeImage bitmaps in memory, writes them to disk and looks at what a test left in a
// folder. Quadrants hands its bitmap to the caller, who must unload it or pass it to Save; Save
// unloads it whether or not the write succeeds, so it must not be used afterwards. Both bitmap
// makers count rows from the top and turn the index over, because FreeImage stores the bottom row
// first.
inline FIBITMAP* Quadrants(unsigned w, unsigned h, unsigned bpp = 24) {
    FIBITMAP* dib = FreeImage_Allocate(int(w), int(h), int(bpp));
    // Bytes a pixel: 3 for 24 bits, 4 for 32. The channel writes below need one of these two
    // depths.
    const unsigned step = bpp / 8;
    for (unsigned y = 0; y < h; ++y) {
        BYTE* row = FreeImage_GetScanLine(dib, int(h - 1 - y));  // y counted from the top
        for (unsigned x = 0; x < w; ++x) {
            // With an odd size the extra column or row goes right or down: for w = 5, x = 2 is
            // already right.
            const bool right = x >= w / 2, bottom = y >= h / 2;
            BYTE* p = row + x * step;
            p[FI_RGBA_RED] = (!bottom && !right) || (bottom && right) ? 255 : 0;
            p[FI_RGBA_GREEN] = !bottom && right ? 255 : 0;
            p[FI_RGBA_BLUE] = bottom ? 255 : 0;
            if (step == 4) p[FI_RGBA_ALPHA] = 255;
        }
    }
    return dib;
}

inline bool Save(FIBITMAP* dib, const std::string& path, FREE_IMAGE_FORMAT format = FIF_UNKNOWN, int flags = 0) {
    // A path without an extension gives no format here, so the caller must then pass one.
    if (format == FIF_UNKNOWN) format = FreeImage_GetFIFFromFilename(path.c_str());
    const bool ok = FreeImage_Save(format, dib, path.c_str(), flags);
    FreeImage_Unload(dib);
    return ok;
}

inline bool WriteQuadrants(const std::string& path, unsigned w = 64, unsigned h = 48, unsigned bpp = 24) {
    return Save(Quadrants(w, h, bpp), path);
}

// Pixel (x, y) from the top has index (x + 2y) % 4: red, green, blue, white.
inline bool WritePalette(const std::string& path, unsigned w = 5, unsigned h = 3, FREE_IMAGE_FORMAT format = FIF_PNG) {
    FIBITMAP* dib = FreeImage_Allocate(int(w), int(h), 8);
    RGBQUAD* palette = FreeImage_GetPalette(dib);
    const BYTE colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    for (int k = 0; k < 256; ++k) {
        palette[k].rgbRed = k < 4 ? colours[k][0] : 0;
        palette[k].rgbGreen = k < 4 ? colours[k][1] : 0;
        palette[k].rgbBlue = k < 4 ? colours[k][2] : 0;
    }
    for (unsigned y = 0; y < h; ++y) {
        BYTE* row = FreeImage_GetScanLine(dib, int(h - 1 - y));
        // For example, x = 3, y = 1 gives 5 % 4 = 1, green.
        for (unsigned x = 0; x < w; ++x) row[x] = BYTE((x + 2 * y) % 4);
    }
    return Save(dib, path, format);
}

// lstat does not follow links, so a dangling symbolic link counts as existing.
inline bool Exists(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

// The names in a folder, sorted, without "." and "..".
inline std::vector<std::string> Listing(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir))
            if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..") names.push_back(entry->d_name);
        closedir(dir);
    }
    // readdir gives no fixed order; sorting lets tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace imagetest
