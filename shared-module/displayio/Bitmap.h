// displayio.Bitmap: a two-dimensional array of small unsigned values with
// one dirty rectangle.
//
// Storage: `stride` 32-bit words per row, each row starting on a word
// boundary. Values of 8, 16 or 32 bits are bytes, halfwords or words in
// memory order; values of 1, 2 or 4 bits are packed into bytes with the
// leftmost pixel in the most significant bits: pixel x lies in byte
// x >> x_shift of its row, at right shift
// ((values per byte - 1 - (x & x_mask)) * bits_per_value).
//
// Dirty tracking is the bounding box of every change since the last
// refresh, clipped to the bitmap; read-only bitmaps (font glyphs over
// constant data) never report or clear one.
#pragma once

#include <cstdint>

#include "py/obj.h"
#include "shared-module/displayio/area.h"

struct displayio_bitmap_t {
    qv_obj_base_t base;
    uint16_t width;
    uint16_t height;
    uint32_t *data; // stride * height words; null after deinit
    uint16_t stride;
    uint8_t bits_per_value; // 1, 2, 4, 8, 16 or 32
    uint8_t x_shift;        // log2(values per byte) below 8 bits, else 0
    uint32_t x_mask;        // (1 << x_shift) - 1
    displayio_area_t dirty_area;
    uint32_t bitmask; // (1 << bits_per_value) - 1; all ones for 32 bits
    bool read_only;
    bool data_alloc; // data is ours, freed by deinit
};

extern const qv_obj_type_t displayio_bitmap_type;

// The smallest of 1, 2, 4, 8, 16 bits that holds value_count values.
uint8_t displayio_bitmap_bits_for_count(uint32_t value_count);
void common_hal_displayio_bitmap_construct(displayio_bitmap_t *self, uint32_t width, uint32_t height,
                                           uint32_t bits_per_value);
// Over caller data when data is not null (then not owned). Bits other than
// 1, 2, 4, 8, 16, 32 raise NotImplementedError.
void common_hal_displayio_bitmap_construct_from_buffer(displayio_bitmap_t *self, uint32_t width, uint32_t height,
                                                       uint32_t bits_per_value, uint32_t *data, bool read_only);
void common_hal_displayio_bitmap_deinit(displayio_bitmap_t *self);
bool common_hal_displayio_bitmap_deinited(displayio_bitmap_t *self);
uint16_t common_hal_displayio_bitmap_get_width(displayio_bitmap_t *self);
uint16_t common_hal_displayio_bitmap_get_height(displayio_bitmap_t *self);
uint32_t common_hal_displayio_bitmap_get_bits_per_value(displayio_bitmap_t *self);
// 0 outside the bitmap.
uint32_t common_hal_displayio_bitmap_get_pixel(displayio_bitmap_t *self, int16_t x, int16_t y);
// The value at (x, y), which must lie inside: the renderers' inner loops.
inline uint32_t displayio_bitmap_read(const displayio_bitmap_t *self, uint32_t x, uint32_t y) {
    const uint8_t *row = reinterpret_cast<const uint8_t *>(self->data + y * self->stride);
    switch (self->bits_per_value) {
    case 8:
        return row[x];
    case 16:
        return reinterpret_cast<const uint16_t *>(row)[x];
    case 32:
        return reinterpret_cast<const uint32_t *>(row)[x];
    default:
        return (row[x >> self->x_shift] >> ((self->x_mask - (x & self->x_mask)) * self->bits_per_value)) &
               self->bitmask;
    }
}
// Marks the pixel dirty, then writes it; RuntimeError on a read-only bitmap.
void common_hal_displayio_bitmap_set_pixel(displayio_bitmap_t *self, int16_t x, int16_t y, uint32_t value);
// No dirty marking; coordinates outside are ignored; RuntimeError when read-only.
void displayio_bitmap_write_pixel(displayio_bitmap_t *self, int16_t x, int16_t y, uint32_t value);
void common_hal_displayio_bitmap_fill(displayio_bitmap_t *self, uint32_t value);
// Widens the dirty rectangle by area (clipped); RuntimeError when read-only.
void displayio_bitmap_set_dirty_area(displayio_bitmap_t *self, const displayio_area_t *area);
// Links the dirty area in front of tail (when there is one) and returns the head.
displayio_area_t *displayio_bitmap_get_refresh_areas(displayio_bitmap_t *self, displayio_area_t *tail);
void displayio_bitmap_finish_refresh(displayio_bitmap_t *self);
// RuntimeError: the one message for changes to read-only bitmaps and groups.
[[noreturn]] void displayio_raise_read_only(void);
