/*
 * Sizes and fills the picture, taking negative sides as zero.
 */
#include "flashhost/flashview.h"

void FlashViewPicture::Reset(int w, int h, uint32_t value) {
    width = w > 0 ? w : 0;
    height = h > 0 ? h : 0;
    pixels.assign(static_cast<size_t>(width) * height, value);
}
