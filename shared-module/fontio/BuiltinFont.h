// fontio.BuiltinFont: a fixed font whose glyphs lie side by side in one
// read-only 1-bit bitmap, for 0x20..0x7E and then an optional list of extra
// characters (UTF-8). The firmware's own is the 6x12 font, terminalio.FONT.
#pragma once

#include <cstdint>

#include "py/obj.h"
#include "shared-module/displayio/Bitmap.h"

struct fontio_builtinfont_t {
    qv_obj_base_t base;
    const displayio_bitmap_t *bitmap;
    uint8_t width;
    uint8_t height;
    const uint8_t *unicode_characters;
    uint16_t unicode_characters_len;
};

extern const qv_obj_type_t fontio_builtinfont_type;
extern const fontio_builtinfont_t supervisor_terminal_font;

// No glyph for the character.
constexpr uint16_t FONTIO_NO_GLYPH = 0xFFFF;

// The glyph's index in the bitmap, or FONTIO_NO_GLYPH.
uint16_t fontio_builtinfont_get_glyph_index(const fontio_builtinfont_t *self, uint32_t codepoint);
// fontio.Glyph(bitmap, index, width, height, 0, 0, width, 0), or None.
qv_obj_t common_hal_fontio_builtinfont_get_glyph(const fontio_builtinfont_t *self, uint32_t codepoint);
