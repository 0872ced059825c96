// One pixel of a display's format stored into a refresh buffer, for every
// layer kind that fills one (tile grids, vector shapes).
#pragma once

#include <cstdint>

#include "shared-module/displayio/colorspace.h"

// Stores value at buffer position offset of an area area_width pixels wide.
inline void displayio_store_pixel(const _displayio_colorspace_t *colorspace, uint32_t *buffer, uint32_t offset,
                                  uint16_t area_width, uint32_t value) {
    switch (colorspace->depth) {
    case 16:
        reinterpret_cast<uint16_t *>(buffer)[offset] = uint16_t(value);
        return;
    case 32:
        buffer[offset] = value;
        return;
    case 24: {
        uint8_t *b = reinterpret_cast<uint8_t *>(buffer) + 3 * offset;
        b[0] = uint8_t(value);
        b[1] = uint8_t(value >> 8);
        b[2] = uint8_t(value >> 16);
        return;
    }
    case 8:
        reinterpret_cast<uint8_t *>(buffer)[offset] = uint8_t(value);
        return;
    default: {
        uint32_t depth = colorspace->depth;
        uint32_t ppb = 8 / depth;
        if (!colorspace->pixels_in_byte_share_row) {
            // A byte holds a column of ppb consecutive rows.
            uint32_t row = offset / area_width, col = offset % area_width;
            offset = col * ppb + (row / ppb) * ppb * area_width + row % ppb;
        }
        uint32_t shift = (offset % ppb) * depth;
        if (colorspace->reverse_pixels_in_byte) {
            shift = (ppb - 1) * depth - shift;
        }
        reinterpret_cast<uint8_t *>(buffer)[offset / ppb] |= uint8_t(value << shift);
        return;
    }
    }
}

