// FreeImage, opened at the module's first image instead of at start: with what it depends on
// (OpenEXR, LibRaw, JPEG XR, OpenJPEG, LittleCMS...) it is 13 shared objects, which the dynamic
// loader would otherwise map and bind at every start of the runtime. The types of the functions
// come from FreeImage's own header.
//
//   const FreeImageApi* fi = FreeImageLibrary();   // null: not installed
//   if (fi) width = fi->GetWidth(dib);
#pragma once

#include "modules/image/freeimage.h"

// The functions the module calls, by their names after "FreeImage_".
#define QEL_FREEIMAGE_FUNCTIONS(X) \
    X(Initialise)                  \
    X(Allocate)                    \
    X(Unload)                      \
    X(GetFileTypeFromHandle)       \
    X(GetFIFFromFilename)          \
    X(FIFSupportsReading)          \
    X(FIFSupportsWriting)          \
    X(FIFSupportsNoPixels)         \
    X(LoadFromHandle)              \
    X(SaveToHandle)                \
    X(GetImageType)                \
    X(GetColorType)                \
    X(GetWidth)                    \
    X(GetHeight)                   \
    X(GetBPP)                      \
    X(GetColorsUsed)               \
    X(GetPalette)                  \
    X(GetScanLine)                 \
    X(GetPixelColor)               \
    X(SetPixelColor)               \
    X(SetTransparencyTable)        \
    X(FlipHorizontal)              \
    X(FlipVertical)                \
    X(Rotate)                      \
    X(Rescale)                     \
    X(ConvertTo24Bits)             \
    X(ConvertTo32Bits)             \
    X(ConvertToGreyscale)          \
    X(ColorQuantize)

struct FreeImageApi {
#define QEL_FREEIMAGE_MEMBER(name) decltype(&::FreeImage_##name) name;
    QEL_FREEIMAGE_FUNCTIONS(QEL_FREEIMAGE_MEMBER)
#undef QEL_FREEIMAGE_MEMBER
};

// Opens the library (and initialises it) and looks the functions up, once per process (any
// thread); null when the library or a function is missing, which is logged (syslog) once: every
// command then answers as for an image that cannot be read or written. The library stays loaded.
const FreeImageApi* FreeImageLibrary();

// One bitmap of the library, owned: it is unloaded with its holder. An operation that makes a
// new bitmap replaces the held one only when it succeeds.
class FreeImageBitmap {
public:
    FreeImageBitmap() = default;
    ~FreeImageBitmap() { clear(); }
    FreeImageBitmap(const FreeImageBitmap&) = delete;
    FreeImageBitmap& operator=(const FreeImageBitmap&) = delete;

    // Takes dib (null leaves the held one).
    void take(FIBITMAP* dib);
    void clear();
    bool isValid() const { return m_dib != nullptr; }
    FIBITMAP* get() const { return m_dib; }

    // 0 (FIT_UNKNOWN, null) without a bitmap.
    FREE_IMAGE_TYPE getImageType() const;
    unsigned getWidth() const;
    unsigned getHeight() const;
    unsigned getBitsPerPixel() const;
    unsigned getColorsUsed() const;
    RGBQUAD* getPalette() const;
    // Null for a row outside the bitmap.
    BYTE* getScanLine(unsigned row) const;
    // Eight bits a pixel without a palette of colours.
    bool isGrayscale() const;
    bool getPixelColor(unsigned x, unsigned y, RGBQUAD* colour) const;
    bool setPixelColor(unsigned x, unsigned y, RGBQUAD* colour);
    void setTransparencyTable(BYTE* table, int count);

    bool flipHorizontal();
    bool flipVertical();
    // Images of 1, 8, 24 or 32 bits a pixel, or of 16 bits and floats a channel.
    bool rotate(double angle);
    bool rescale(unsigned width, unsigned height, FREE_IMAGE_FILTER filter);
    bool convertTo24Bits();
    bool convertTo32Bits();
    bool convertToGrayscale();
    bool colorQuantize(FREE_IMAGE_QUANTIZE algorithm);

private:
    // Takes a bitmap made from the held one: false (the held one kept) for null.
    bool replace(FIBITMAP* made);
    FIBITMAP* m_dib = nullptr;
};
