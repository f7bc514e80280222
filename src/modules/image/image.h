// The "qel.Image" object: file-to-file conversions, key-colour PNGs, resized copies, image sizes,
// SWF headers and SWF movies. It holds nothing between calls: every operation opens its own
// image, and every file it writes is written beside its target and renamed into place.
#pragma once

#include "core/eventdispatcher.h"

#include <string>

struct swfHeader_t;

class Image : public EventDispatcher {
public:
    Image(int formId, int instanceId) : EventDispatcher(formId, instanceId) {}

    bool jpgToBmp(const std::string& path);
    bool bmpToJpg(const std::string& path);
    // quality clamped to 0..100; 0 is the library's default, 75.
    bool bmpToJpgAdv(const std::string& path, int quality);
    // keyColour "white", "black" or "fuchsia" in any letter case, checked before the source is read.
    bool bmpToPng(const std::string& source, const std::string& target, bool palettised, const std::string& keyColour);
    // filter 1 box, 2 bilinear, 3 bicubic; sizes within the module's limit.
    bool setJpgSize(const std::string& source, int width, int height, const std::string& target, int filter);
    // [0, 0] when the file cannot be read.
    void getJpgSize(const std::string& path, int& width, int& height);
    // False (and five zeros) for a file that is not an SWF movie.
    bool getSwfHeader(const std::string& path, swfHeader_t& header);
    bool jpgToSwf(const std::string& path);
    bool pngToSwf(const std::string& path);
    bool pngToSwfTransparent(const std::string& path);
    bool jpgToSwfSlideShow(int frameRate, const std::string& files, const std::string& frameCounts,
                           const std::string& output, int width, int height);

    void SendCompleteEvent() const;
    void SendIOErrorEvent() const;

    // The key colour's red, green and blue; false for any other name.
    static bool KeyColour(const std::string& name, unsigned char rgb[3]);

private:
    bool Convert(const std::string& path, const char* extension, bool toJpeg, int quality);
};
