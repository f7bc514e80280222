// Builds one uncompressed version-5 SWF movie from a JPEG, a PNG or a list of JPEGs: the images
// at their pixel size on a white stage. One maker builds one movie; character ids start at 1 in
// the order the tags are made (bitmap, then the shape that shows it).
//
// Limits, checked before any tag is added: image and frame sizes 1..3276 pixels (the 17-bit
// fields), frame rates 0..255, at most 65535 frames, files up to 2^32-1 bytes. A movie is
// written beside its target and renamed over it, so a failure leaves no movie and an existing
// target as it was.
#pragma once

#include "modules/image/swfwriter.h"

#include <memory>
#include <string>
#include <vector>

class SwfMaker {
public:
    SwfMaker() = default;
    SwfMaker(const SwfMaker&) = delete;
    SwfMaker& operator=(const SwfMaker&) = delete;

    // The movie of a JPEG file, written under the file name with its extension replaced by
    // "swf"; a name without '.' fails.
    bool CreateSwfFromJpeg(const std::string& jpegPath);
    // The movie of any image the library reads, through a temporary JPEG; named as above.
    bool CreateSwfFromPng(const std::string& pngPath);
    // The movie of an 8-bit palettised image as a lossless bitmap whose colour 0 is transparent,
    // written under the file name with its extension replaced by, or given, "swf".
    bool CreateSwfFromPngTransparent(const std::string& pngPath);
    // JPEG files and frame counts separated by '|'; written to outputPath unchanged.
    bool CreateSwfJpegSlideshow(int frameRate, const std::string& files, const std::string& frameCounts,
                                const std::string& outputPath, int width, int height);

    bool CreateFromJpeg(const std::string& jpegPath, const std::string& outputPath);
    // The image as a JPEG at quality 75 in a private temporary folder; tempPath is the file.
    bool WritePngToTempJpg(const std::string& pngPath, std::string& tempPath);
    static bool GetWidthHeightFromImage(const std::string& path, int& width, int& height);
    // True for a file that the library takes for a JPEG and that starts FF D8 FF.
    static bool IsJpegFile(const std::string& path);

    bool CreateJpeg(const std::string& path, int x, int y, int w, int h, int& shapeId);
    bool CreatePngTransparent(const std::string& path, int x, int y, int w, int h, int& shapeId);
    void SetBackgroundColour(uint8_t red, uint8_t green, uint8_t blue);
    void PlaceFlashObject(int characterId, int depth);
    void AddFrames(int count);
    void RemoveFlashObject(int depth);
    bool CreateFlashMovie(const std::string& path, int width, int height, int frameRate);

    // "a|b|" -> {"a", "b"}: empty pieces count except one after a final '|'.
    static std::vector<std::string> SplitList(const std::string& text);
    static bool FitsFrame(int pixels) { return pixels >= 1 && pixels <= swf::kMaxPixels; }

private:
    using BitmapMaker = bool (SwfMaker::*)(const std::string&, int, int, int, int, int&);
    // White stage, the bitmap and its shape at depth 1, one frame at 10 per second.
    bool CreateOneImageMovie(BitmapMaker makeBitmap, const std::string& path, const std::string& name, int w, int h);
    int NextId() { return ++m_lastId; }
    int AddShape(int bitmapId, int x, int y, int w, int h);

    swf::TagCollection m_tags;
    std::vector<std::shared_ptr<const std::vector<uint8_t>>> m_jpegs;
    int m_lastId = 0;
};
