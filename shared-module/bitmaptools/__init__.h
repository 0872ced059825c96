// Whole-bitmap drawing and copying on displayio bitmaps. Arguments reach
// these functions validated by the bindings; coordinates may still lie
// anywhere in 32 bits, and every tool clips to the bitmap before it narrows
// a coordinate to the bitmap's 16 bits, so nothing is written outside it
// and no loop runs longer than the bitmap is wide or high. Each tool marks
// the rectangle it changed dirty (RuntimeError on a read-only bitmap).
#pragma once

#include <cstdint>

#include "py/obj.h"
#include "shared-module/displayio/Bitmap.h"
#include "shared-module/displayio/colorspace.h"

enum bitmaptools_blendmode_t : uint8_t {
    BITMAPTOOLS_BLENDMODE_NORMAL = 0,
    BITMAPTOOLS_BLENDMODE_SCREEN = 1,
};

enum bitmaptools_dither_algorithm_t : uint8_t {
    BITMAPTOOLS_DITHER_ATKINSON = 0,
    BITMAPTOOLS_DITHER_FLOYD_STENBERG = 1,
};

// An optional value: present says whether value counts.
struct bitmaptools_option_t {
    bool present;
    uint32_t value;
};

struct bitmaptools_rect_t {
    int32_t x1, y1, x2, y2;
};

void common_hal_bitmaptools_rotozoom(displayio_bitmap_t *dest, int32_t ox, int32_t oy, bitmaptools_rect_t dest_clip,
                                     displayio_bitmap_t *source, int32_t px, int32_t py,
                                     bitmaptools_rect_t source_clip, float angle, float scale,
                                     bitmaptools_option_t skip_index);
// Copies source's x1..x2 x y1..y2 with its corner at (x, y) of dest.
void common_hal_bitmaptools_blit(displayio_bitmap_t *dest, displayio_bitmap_t *source, int32_t x, int32_t y,
                                 bitmaptools_rect_t from, bitmaptools_option_t skip_source_index,
                                 bitmaptools_option_t skip_dest_index);
// data holds at least the rectangle's pixels, element_size bytes each.
void common_hal_bitmaptools_arrayblit(displayio_bitmap_t *self, const void *data, size_t element_size,
                                      bitmaptools_rect_t rect, bitmaptools_option_t skip_index);
void common_hal_bitmaptools_readinto(displayio_bitmap_t *self, qv_obj_t file, int bits_per_pixel, int element_size,
                                     bool reverse_pixels_in_element, bool swap_bytes_in_element, bool reverse_rows);
void common_hal_bitmaptools_fill_region(displayio_bitmap_t *dest, bitmaptools_rect_t rect, uint32_t value);
void common_hal_bitmaptools_boundary_fill(displayio_bitmap_t *dest, int32_t x, int32_t y, uint32_t fill_color_value,
                                          uint32_t replaced_color_value);
void common_hal_bitmaptools_draw_line(displayio_bitmap_t *dest, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                      uint32_t value);
void common_hal_bitmaptools_draw_polygon(displayio_bitmap_t *dest, const int32_t *xs, const int32_t *ys,
                                         size_t count, uint32_t value, bool close);
void common_hal_bitmaptools_draw_circle(displayio_bitmap_t *dest, int32_t x, int32_t y, int32_t radius,
                                        uint32_t value);
void common_hal_bitmaptools_replace_color(displayio_bitmap_t *dest, uint32_t old_color, uint32_t new_color);
void common_hal_bitmaptools_alphablend(displayio_bitmap_t *dest, displayio_bitmap_t *source1,
                                       displayio_bitmap_t *source2, displayio_colorspace_t colorspace, float factor1,
                                       float factor2, bitmaptools_blendmode_t blendmode,
                                       bitmaptools_option_t skip_source1_index,
                                       bitmaptools_option_t skip_source2_index);
void common_hal_bitmaptools_dither(displayio_bitmap_t *dest, displayio_bitmap_t *source,
                                   displayio_colorspace_t colorspace, bitmaptools_dither_algorithm_t algorithm);
