// The "qel.Image2" object: one image held in memory, changed step by step and saved. Pixel
// coordinates are the library's: y = 0 is the bottom row. Every operation holds the object's
// lock, so two command threads working on one object wait for each other.
#pragma once

#include "modules/image/freeimageapi.h"

#include <mutex>
#include <string>

class Image2 {
public:
    Image2() = default;
    virtual ~Image2() = default;
    Image2(const Image2&) = delete;
    Image2& operator=(const Image2&) = delete;

    // Both read any format the library finds by signature, else by extension. A found format
    // releases the current image first; an unknown one keeps it.
    bool loadPng(const std::string& path);
    bool loadJpg(const std::string& path);
    // The format that the path's extension names, at the library's defaults.
    bool savePng(const std::string& path);
    bool saveJpg(const std::string& path);
    bool flipHorizontal();
    bool flipVertical();
    // Bilinear; both sizes at least 1 and within the module's limit. The image stays on failure.
    bool scale(int width, int height);
    bool rotate(double angle);
    bool quantize();
    bool convertToGrayscale();
    bool convertTo24Bit();
    bool convertTo32Bit();
    // red * 65536 + green * 256 + blue; 0 for no image, outside, or images below 16 bits.
    unsigned getPixelColor(int x, int y);
    // Alpha (of a 32-bit image) 255.
    bool setPixelColor(int x, int y, unsigned char red, unsigned char green, unsigned char blue);
    int get_width();
    int get_height();
    int get_bpp();
    int get_colorsUsed();
    bool get_isGrayscale();
    void close();
    bool get_isValid();

private:
    bool Load(const std::string& path);
    bool Save(const std::string& path);
    // Under the lock: false without an image, otherwise the operation's result.
    template <class Operation>
    bool Change(Operation operation);

    std::mutex m_mutex;
    FreeImageBitmap m_image;
};
