// The built-in 6x12 font's glyphs for 0x20..0x7E, side by side in one
// 570x12 bitmap of one bit per pixel, in the storage of a displayio bitmap
// (each row starts a 32-bit word; the leftmost pixel is the most
// significant bit of its byte). Made by tools/fonts/make_fonts.py.
#pragma once

#include <cstdint>

#define BUILTIN_FONT_CELL_WIDTH (6)
#define BUILTIN_FONT_CELL_HEIGHT (12)
#define BUILTIN_FONT_GLYPH_COUNT (95)
#define BUILTIN_FONT_BITMAP_WIDTH (BUILTIN_FONT_CELL_WIDTH * BUILTIN_FONT_GLYPH_COUNT)
#define BUILTIN_FONT_BITMAP_HEIGHT (BUILTIN_FONT_CELL_HEIGHT)
#define BUILTIN_FONT_BITMAP_STRIDE ((BUILTIN_FONT_BITMAP_WIDTH + 31) / 32)

extern const uint32_t builtin_font_bitmap_data[BUILTIN_FONT_BITMAP_STRIDE * BUILTIN_FONT_BITMAP_HEIGHT];
