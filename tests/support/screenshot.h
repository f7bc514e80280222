// A screenshot of the test display: the root window's pixels (XGetImage) saved as a PNG file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// The pixels of a rectangle of the root window as 0xRRGGBB, row by row (empty on failure).
std::vector<uint32_t> GrabScreen(int x, int y, int width, int height);
// Saves the whole screen of $DISPLAY as an 8-bit RGB PNG; false when it could not.
bool SaveScreenshot(const std::string& path);
// Saves pixels (0xRRGGBB, row by row) as an 8-bit RGB PNG.
bool SavePng(const std::string& path, int width, int height, const std::vector<uint32_t>& pixels);

}  // namespace testsupport
