// Image filters on 16-bit bitmaps holding byte-swapped RGB565 pixels (the
// storage of Colorspace.RGB565_SWAPPED): convolution, channel mixing,
// solarisation, lookup curves, false colour and two-image blending through
// a 64 x 64 table. The arithmetic is 16.16 fixed point on the 5- and 6-bit
// channels. A pixel whose mask value is non-zero is left as it is (in blend
// it takes the first source's pixel). Each filter marks the bitmap dirty.
#pragma once

#include <cstdint>

#include "shared-module/displayio/Bitmap.h"

// 3 x 4 weights in 16.16 fixed point: rows red, green, blue output; columns
// red, green, blue input and an offset.
struct bitmapfilter_mix_t {
    int32_t m[3][4];
};

// The mask may be null.
void shared_module_bitmapfilter_morph(displayio_bitmap_t *bitmap, displayio_bitmap_t *mask, const int32_t *weights,
                                      int kernel_radius, int32_t m, int32_t b, bool threshold, int32_t offset,
                                      bool invert);
void shared_module_bitmapfilter_mix(displayio_bitmap_t *bitmap, displayio_bitmap_t *mask,
                                    const bitmapfilter_mix_t *weights);
void shared_module_bitmapfilter_solarize(displayio_bitmap_t *bitmap, displayio_bitmap_t *mask, int32_t threshold);
// Tables of 32, 64 and 32 entries.
void shared_module_bitmapfilter_lookup(displayio_bitmap_t *bitmap, displayio_bitmap_t *mask, const uint8_t *red,
                                       const uint8_t *green, const uint8_t *blue);
// 256 RGB565 colours, one per luma.
void shared_module_bitmapfilter_false_color(displayio_bitmap_t *bitmap, displayio_bitmap_t *mask,
                                            const uint16_t *colors);
void shared_module_bitmapfilter_blend(displayio_bitmap_t *dest, displayio_bitmap_t *src1, displayio_bitmap_t *src2,
                                      displayio_bitmap_t *mask, const uint8_t *table);
