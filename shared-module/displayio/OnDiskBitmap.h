// displayio.OnDiskBitmap: the pixels of a BMP file, read from the file on
// every access (no cache). Accepted: BITMAPINFOHEADER (40 bytes) and the
// V4 (108) and V5 (124) headers, uncompressed or with bit fields, at 1, 2,
// 4, 8, 16, 24 or 32 bits per pixel, rows stored bottom-up. Everything in
// the file is outside input: sizes and counts are checked before use.
#pragma once

#include <cstdint>

#include "py/obj.h"

struct displayio_ondiskbitmap_t {
    qv_obj_base_t base;
    uint16_t width;
    uint16_t height;
    uint32_t data_offset; // 32 bits: a file may put its pixels anywhere
    uint32_t stride;      // bytes per row in the file
    uint32_t r_bitmask;
    uint32_t g_bitmask;
    uint32_t b_bitmask;
    qv_obj_t file;         // a binary stream that can seek
    qv_obj_t pixel_shader; // a Palette for indexed images, else a ColorConverter
    bool bitfield_compressed;
    uint8_t bits_per_pixel;
};

extern const qv_obj_type_t displayio_ondiskbitmap_type;

// Reads the headers (and palette) of file; OSError when reading fails,
// ValueError for anything that is not a BMP this reader takes.
void common_hal_displayio_ondiskbitmap_construct(displayio_ondiskbitmap_t *self, qv_obj_t file);
// The raw pixel: a palette index, or RGB888. 0 outside or on a read error;
// never raises.
uint32_t common_hal_displayio_ondiskbitmap_get_pixel(displayio_ondiskbitmap_t *self, int16_t x, int16_t y);
uint16_t common_hal_displayio_ondiskbitmap_get_width(displayio_ondiskbitmap_t *self);
uint16_t common_hal_displayio_ondiskbitmap_get_height(displayio_ondiskbitmap_t *self);
qv_obj_t common_hal_displayio_ondiskbitmap_get_pixel_shader(displayio_ondiskbitmap_t *self);
