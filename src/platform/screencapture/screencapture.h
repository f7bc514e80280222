// Reads a rectangle of the X root window as 8-bit RGB pixels. Each call opens its own display
// connection (XOpenDisplay(NULL)) and closes it again, so calls are safe from any thread and
// never touch the toolkit's connection.
//
// Coordinates are root-window pixels from its top-left corner; the root covers every monitor.
// The rectangle is clipped to the root and what lies outside stays black. Under Wayland the
// XWayland root shows X clients only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace screencapture {

// The largest capture: 32768 pixels a side and 2^27 pixels in all.
constexpr long long kMaxSide = 32768;
constexpr long long kMaxPixels = 1LL << 27;

struct Capture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;  // width * height * 3 bytes, rows from the top
};

// False (with a reason in error when given) for a width or height of 0 or less, a size above
// the limits, no display, or a server that refused the read.
bool CaptureRoot(int x, int y, int width, int height, Capture& capture, std::string* error = nullptr);

// The root window's size, or false without a display.
bool RootSize(int& width, int& height);

}  // namespace screencapture
