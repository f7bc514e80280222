// The native view side of a plug-in instance: the composed picture of the movie that a view
// paints. Kept apart from the window so that tests read what would be shown, not the screen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A picture in the plug-in's pixel format: 32-bit premultiplied ARGB per pixel, row by row.
struct FlashViewPicture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;

    uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    // Fills with one value, resizing first.
    void Reset(int w, int h, uint32_t value);
};
