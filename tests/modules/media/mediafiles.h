// The media tests' files, made with the system's tools and cairo.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mediafiles {

// Writes a PDF of pages of the given 0xRRGGBB colours.
void WritePdf(const std::string& path, const std::vector<uint32_t>& colours, double width = 300, double height = 400);
// clip.ogv, clip.mp4 (320x240, 25 frames/s, 2 s, bars and a 440 Hz tone), three.pdf (red, green,
// blue), yellow.pdf and broken.pdf ("hello world") in folder; false when a tool failed.
bool MakeAll(const std::string& folder);

}  // namespace mediafiles
