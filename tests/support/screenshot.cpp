/*
 * Copies pixels from the X root window and encodes them as a PNG using zlib alone. A full
 * screenshot first asks the display for its size, then grabs that rectangle and hands the pixels
 * to the encoder. The grab opens its own connection to $DISPLAY. Failure travels as an empty
 * vector from the grab and as false from the two savers.
 */
#include "support/screenshot.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <zlib.h>

#include <fstream>

namespace testsupport {

// The rectangle must lie within the screen: XGetImage answers one that does not with an X error,
// and Xlib's default handler for that ends the process.
std::vector<uint32_t> GrabScreen(int x, int y, int width, int height) {
    std::vector<uint32_t> pixels;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return pixels;
    XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (image) {
        pixels.reserve(static_cast<size_t>(width) * static_cast<size_t>(height));
        for (int row = 0; row < height; ++row)
            for (int column = 0; column < width; ++column)
                pixels.push_back(static_cast<uint32_t>(XGetPixel(image, column, row) & 0xFFFFFF));
        XDestroyImage(image);
    }
    XCloseDisplay(display);
    return pixels;
}

bool SaveScreenshot(const std::string& path) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    const int width = DisplayWidth(display, DefaultScreen(display));
    const int height = DisplayHeight(display, DefaultScreen(display));
    XCloseDisplay(display);
    const std::vector<uint32_t> pixels = GrabScreen(0, 0, width, height);
    return !pixels.empty() && SavePng(path, width, height, pixels);
}

bool SavePng(const std::string& path, int width, int height, const std::vector<uint32_t>& pixels) {
    // The loops below index pixels by width and height, so a count that does not match them is
    // refused first.
    if (width <= 0 || height <= 0 || pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height))
        return false;
    // PNG stores its integers with the high byte first: 640 becomes 00 00 02 80.
    auto be32 = [](uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
    // The length counts the data alone, while the checksum covers the kind as well.
    auto chunk = [&](const std::string& kind, const std::string& data) {
        const std::string body = kind + data;
        const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
        return be32(static_cast<uint32_t>(data.size())) + body + be32(static_cast<uint32_t>(crc));
    };
    std::string raw;
    raw.reserve(static_cast<size_t>(height) * (1 + 3 * static_cast<size_t>(width)));
    for (int y = 0; y < height; ++y) {
        // Each row starts with its filter type, 0 for none, which is the extra byte in 1 + 3 *
        // width.
        raw += '\0';
        for (int x = 0; x < width; ++x) {
            const uint32_t rgb = pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
            raw += {char(rgb >> 16), char(rgb >> 8), char(rgb)};
        }
    }
    // The buffer starts at zlib's worst case; compress then sets packedSize to the real size, and
    // the string is cut to it.
    std::string packed(compressBound(raw.size()), '\0');
    uLongf packedSize = packed.size();
    if (compress(reinterpret_cast<Bytef*>(&packed[0]), &packedSize, reinterpret_cast<const Bytef*>(raw.data()),
                 raw.size()) != Z_OK)
        return false;
    packed.resize(packedSize);
    // After the two sizes come bit depth 8, colour type 2 (RGB), and zeros for compression, filter
    // and interlace, 13 bytes in all.
    const std::string header = be32(static_cast<uint32_t>(width)) + be32(static_cast<uint32_t>(height)) +
                               std::string{8, 2, 0, 0, 0};
    std::ofstream out(path, std::ios::binary);
    out << std::string("\x89PNG\r\n\x1a\n", 8) << chunk("IHDR", header) << chunk("IDAT", packed) << chunk("IEND", "");
    return static_cast<bool>(out);
}

}  // namespace testsupport
