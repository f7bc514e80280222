// testimage: writes test images with FreeImage, in the format that the path's extension names.
//
//   testimage quadrants PATH [W H]   24-bit, W x H (64 x 48): top-left red, top-right green,
//                                    bottom-left blue, bottom-right fuchsia
//   testimage palette PATH [W H]     8-bit palettised (5 x 3): pixel (x, y) from the top has
//                                    index (x + 2y) % 4 of the palette red, green, blue, white
//   testimage pattern PATH W H       24-bit smooth colour gradients with fine detail (photo-like)
#include <FreeImage.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void SetRgb(FIBITMAP* dib, unsigned x, unsigned yFromTop, BYTE r, BYTE g, BYTE b) {
    BYTE* pixel = FreeImage_GetScanLine(dib, int(FreeImage_GetHeight(dib) - 1 - yFromTop)) + x * 3;
    pixel[FI_RGBA_RED] = r;
    pixel[FI_RGBA_GREEN] = g;
    pixel[FI_RGBA_BLUE] = b;
}

FIBITMAP* Quadrants(unsigned w, unsigned h) {
    FIBITMAP* dib = FreeImage_Allocate(int(w), int(h), 24);
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) {
            const bool right = x >= w / 2, bottom = y >= h / 2;
            if (!bottom && !right) SetRgb(dib, x, y, 255, 0, 0);
            else if (!bottom) SetRgb(dib, x, y, 0, 255, 0);
            else if (!right) SetRgb(dib, x, y, 0, 0, 255);
            else SetRgb(dib, x, y, 255, 0, 255);
        }
    return dib;
}

FIBITMAP* Palette(unsigned w, unsigned h) {
    FIBITMAP* dib = FreeImage_Allocate(int(w), int(h), 8);
    RGBQUAD* palette = FreeImage_GetPalette(dib);
    std::memset(palette, 0, 256 * sizeof(RGBQUAD));
    const BYTE colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    for (int k = 0; k < 4; ++k) {
        palette[k].rgbRed = colours[k][0];
        palette[k].rgbGreen = colours[k][1];
        palette[k].rgbBlue = colours[k][2];
    }
    for (unsigned y = 0; y < h; ++y) {
        BYTE* row = FreeImage_GetScanLine(dib, int(h - 1 - y));
        for (unsigned x = 0; x < w; ++x) row[x] = BYTE((x + 2 * y) % 4);
    }
    return dib;
}

FIBITMAP* Pattern(unsigned w, unsigned h) {
    FIBITMAP* dib = FreeImage_Allocate(int(w), int(h), 24);
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x)
            SetRgb(dib, x, y, BYTE(x * 255 / w), BYTE(y * 255 / h), BYTE(((x / 7) ^ (y / 5)) * 37));
    return dib;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: testimage quadrants|palette|pattern PATH [W H]\n");
        return 2;
    }
    const std::string kind = argv[1];
    const char* path = argv[2];
    const bool sized = argc >= 5;
    const unsigned w = sized ? unsigned(std::atoi(argv[3])) : 0, h = sized ? unsigned(std::atoi(argv[4])) : 0;
    FIBITMAP* dib = nullptr;
    if (kind == "quadrants") dib = Quadrants(sized ? w : 64, sized ? h : 48);
    else if (kind == "palette") dib = Palette(sized ? w : 5, sized ? h : 3);
    else if (kind == "pattern" && sized) dib = Pattern(w, h);
    if (!dib) {
        fprintf(stderr, "testimage: unknown kind or size\n");
        return 2;
    }
    const FREE_IMAGE_FORMAT format = FreeImage_GetFIFFromFilename(path);
    const bool saved = format != FIF_UNKNOWN && FreeImage_Save(format, dib, path, 0);
    FreeImage_Unload(dib);
    if (!saved) {
        fprintf(stderr, "testimage: could not write %s\n", path);
        return 1;
    }
    return 0;
}
