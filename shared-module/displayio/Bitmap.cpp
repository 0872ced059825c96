/*
 * Keeps a grid of packed pixel values in rows of 32-bit words, along with one rectangle covering
 * what changed. Construction derives the row stride, shifts and masks from the value width, and
 * pixel access relies on them afterwards. Drawing calls widen the dirty rectangle before they
 * store values; a refresh then collects it by linking it into a list, and finishing the refresh
 * empties it. Read-only bitmaps refuse changes and stay out of that cycle.
 */
#include "shared-module/displayio/Bitmap.h"

#include <cstring>

#include "py/runtime.h"

namespace {

uint8_t *row_bytes(displayio_bitmap_t *self, int16_t y) {
    return reinterpret_cast<uint8_t *>(self->data + uint32_t(y) * self->stride);
}

// Derives the layout fields from a width in bits that must already be validated. A row of 10
// pixels at 4 bits needs 40 bits, which rounds up to a stride of 2 words. At 2 bits a byte holds 4
// values, giving x_shift 2 and x_mask 3. The whole bitmap starts out dirty so that its first
// refresh draws all of it.
void setup(displayio_bitmap_t *self, uint32_t width, uint32_t height, uint32_t bits) {
    self->width = uint16_t(width);
    self->height = uint16_t(height);
    self->bits_per_value = uint8_t(bits);
    self->stride = uint16_t((width * bits + 31) / 32);
    self->x_shift = 0;
    if (bits < 8) {
        uint32_t per_byte = 8 / bits;
        while ((1u << self->x_shift) < per_byte) {
            self->x_shift++;
        }
    }
    self->x_mask = (1u << self->x_shift) - 1;
    // Shifting a 32-bit one by 32 is undefined, so the full mask is spelled out.
    self->bitmask = bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
    self->dirty_area = {0, 0, int16_t(width), int16_t(height), nullptr};
}

} // namespace

void displayio_raise_read_only(void) {
    qv_raise_RuntimeError(QV_ERROR_TEXT("Read-only"));
}

uint8_t displayio_bitmap_bits_for_count(uint32_t value_count) {
    uint8_t bits = 1;
    // Compares the largest value, not the count: 5 values reach 4, which fits neither 1 nor 2
    // bits, so the result is 4. Doubling stops at 16 even for larger counts.
    while (bits < 16 && value_count - 1 >= (1u << bits)) {
        bits = uint8_t(bits * 2);
    }
    return bits;
}

void common_hal_displayio_bitmap_construct(displayio_bitmap_t *self, uint32_t width, uint32_t height,
                                           uint32_t bits_per_value) {
    common_hal_displayio_bitmap_construct_from_buffer(self, width, height, bits_per_value, nullptr, false);
}

void common_hal_displayio_bitmap_construct_from_buffer(displayio_bitmap_t *self, uint32_t width, uint32_t height,
                                                       uint32_t bits_per_value, uint32_t *data, bool read_only) {
    // Checked before setup, which divides by the bit count.
    switch (bits_per_value) {
    case 1: case 2: case 4: case 8: case 16: case 32:
        break;
    default:
        qv_raise_NotImplementedError(QV_ERROR_TEXT("Invalid bits per value"));
    }
    setup(self, width, height, bits_per_value);
    self->read_only = read_only;
    if (data != nullptr) {
        self->data = data;
        self->data_alloc = false;
        return;
    }
    // At least one word, so that an empty bitmap still has storage to point at.
    size_t words = qv_mul_size_checked(size_t(self->stride), height);
    self->data = static_cast<uint32_t *>(m_malloc_without_collect(qv_mul_size_checked(words ? words : 1, 4)));
    memset(self->data, 0, (words ? words : 1) * 4);
    self->data_alloc = true;
}

void common_hal_displayio_bitmap_deinit(displayio_bitmap_t *self) {
    if (self->data_alloc && self->data != nullptr) {
        m_free(self->data);
    }
    self->data = nullptr;
    self->data_alloc = false;
}

// Null data marks only a deinited bitmap, since even an empty one is given a word of storage.
bool common_hal_displayio_bitmap_deinited(displayio_bitmap_t *self) {
    return self->data == nullptr;
}

uint16_t common_hal_displayio_bitmap_get_width(displayio_bitmap_t *self) {
    return self->width;
}

uint16_t common_hal_displayio_bitmap_get_height(displayio_bitmap_t *self) {
    return self->height;
}

uint32_t common_hal_displayio_bitmap_get_bits_per_value(displayio_bitmap_t *self) {
    return self->bits_per_value;
}

uint32_t common_hal_displayio_bitmap_get_pixel(displayio_bitmap_t *self, int16_t x, int16_t y) {
    if (x < 0 || y < 0 || x >= self->width || y >= self->height || self->data == nullptr) {
        return 0;
    }
    return displayio_bitmap_read(self, uint32_t(x), uint32_t(y));
}

void displayio_bitmap_write_pixel(displayio_bitmap_t *self, int16_t x, int16_t y, uint32_t value) {
    // Tested before the bounds, so a read-only bitmap raises even for a pixel outside it.
    if (self->read_only) {
        displayio_raise_read_only();
    }
    if (x < 0 || y < 0 || x >= self->width || y >= self->height || self->data == nullptr) {
        return;
    }
    uint8_t *row = row_bytes(self, y);
    switch (self->bits_per_value) {
    case 8:
        row[x] = uint8_t(value);
        break;
    case 16:
        reinterpret_cast<uint16_t *>(row)[x] = uint16_t(value);
        break;
    case 32:
        reinterpret_cast<uint32_t *>(row)[x] = value;
        break;
    default: {
        // The leftmost pixel sits in the high bits. At 2 bits, x = 5 is in byte 1 at position 1,
        // so the shift is (3 - 1) * 2 = 4 and only bits 4 and 5 of that byte change.
        uint32_t shift = (self->x_mask - (uint32_t(x) & self->x_mask)) * self->bits_per_value;
        uint8_t &cell = row[x >> self->x_shift];
        cell = uint8_t((cell & ~(self->bitmask << shift)) | ((value & self->bitmask) << shift));
        break;
    }
    }
}

void common_hal_displayio_bitmap_set_pixel(displayio_bitmap_t *self, int16_t x, int16_t y, uint32_t value) {
    displayio_area_t a = {x, y, int16_t(x + 1), int16_t(y + 1), nullptr};
    displayio_bitmap_set_dirty_area(self, &a);
    displayio_bitmap_write_pixel(self, x, y, value);
}

void common_hal_displayio_bitmap_fill(displayio_bitmap_t *self, uint32_t value) {
    displayio_area_t all = {0, 0, int16_t(self->width), int16_t(self->height), nullptr};
    displayio_bitmap_set_dirty_area(self, &all);
    uint32_t word = 0;
    // Handled apart because the loop below would shift a 32-bit word by 32, which is undefined.
    if (self->bits_per_value == 32) {
        word = value;
    } else {
        value &= self->bitmask;
        // Repeats the value across a word: 0xA at 4 bits becomes 0xAAAAAAAA. Whole words are then
        // stored, including the padding at row ends.
        for (uint32_t i = 0; i < 32 / self->bits_per_value; i++) {
            word = (word << self->bits_per_value) | value;
        }
    }
    uint32_t words = uint32_t(self->stride) * self->height;
    for (uint32_t i = 0; i < words; i++) {
        self->data[i] = word;
    }
}

void displayio_bitmap_set_dirty_area(displayio_bitmap_t *self, const displayio_area_t *dirty_area) {
    if (self->read_only) {
        displayio_raise_read_only();
    }
    // Works on a copy because the caller's area is const and canon changes its argument in place.
    displayio_area_t area;
    displayio_area_copy(dirty_area, &area);
    displayio_area_canon(&area);
    displayio_area_union(&area, &self->dirty_area, &area);
    displayio_area_t whole = {0, 0, int16_t(self->width), int16_t(self->height), nullptr};
    // Clips the union to the bitmap; with nothing left inside, the dirty area is reset to empty.
    if (!displayio_area_compute_overlap(&whole, &area, &self->dirty_area)) {
        self->dirty_area = {0, 0, 0, 0, nullptr};
    }
}

displayio_area_t *displayio_bitmap_get_refresh_areas(displayio_bitmap_t *self, displayio_area_t *tail) {
    if (self->read_only || displayio_area_empty(&self->dirty_area)) {
        return tail;
    }
    // The list borrows the bitmap's own field rather than a copy, so the returned head is
    // meaningful only until the area is next changed or the refresh is finished.
    self->dirty_area.next = tail;
    return &self->dirty_area;
}

void displayio_bitmap_finish_refresh(displayio_bitmap_t *self) {
    if (self->read_only) {
        return;
    }
    // Also drops the link to the other areas of the finished refresh.
    self->dirty_area = {0, 0, 0, 0, nullptr};
}
