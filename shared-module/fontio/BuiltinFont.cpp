/*
 * Maps a character to its cell in a strip of glyphs and wraps that cell as a glyph object. The
 * lookup computes the index directly for 0x20 to 0x7E and otherwise decodes the font's UTF-8 list;
 * the getter turns a miss into None. The font data is constant, so lookups keep no state.
 */
#include "shared-module/fontio/BuiltinFont.h"

#include "shared-bindings/fontio/__init__.h"
#include "shared-module/fontio/builtin_font_data.h"

// The glyph bitmap over the constant glyph data; read-only, so nothing
// ever writes through the cast.
static const displayio_bitmap_t builtin_font_bitmap = {
    {&displayio_bitmap_type},
    BUILTIN_FONT_BITMAP_WIDTH,
    BUILTIN_FONT_BITMAP_HEIGHT,
    const_cast<uint32_t *>(builtin_font_bitmap_data),
    BUILTIN_FONT_BITMAP_STRIDE,
    1,
    3,
    7,
    {0, 0, 0, 0, nullptr},
    1,
    true,
    false,
};

const fontio_builtinfont_t supervisor_terminal_font = {
    {&fontio_builtinfont_type}, &builtin_font_bitmap, BUILTIN_FONT_CELL_WIDTH, BUILTIN_FONT_CELL_HEIGHT, nullptr, 0,
};

uint16_t fontio_builtinfont_get_glyph_index(const fontio_builtinfont_t *self, uint32_t codepoint) {
    if (codepoint >= 0x20 && codepoint <= 0x7E) {
        return (uint16_t)(codepoint - 0x20);
    }
    // The k-th extra character has glyph 95 + k.
    const uint8_t *p = self->unicode_characters;
    const uint8_t *end = p + self->unicode_characters_len;
    for (uint16_t k = 0; p < end; k++) {
        uint32_t c = *p++;
        // The lead byte tells how many continuation bytes follow, and the mask below strips its
        // length marker. For 0xC3 0xA9, more is 1, the mask 0x1F leaves 3, and 3 << 6 | 0x29 gives
        // 0xE9.
        int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        c &= 0x3F >> more;
        for (; more > 0 && p < end; more--) {
            c = (c << 6) | (*p++ & 0x3F);
        }
        if (c == codepoint) {
            return (uint16_t)(95 + k);
        }
    }
    return FONTIO_NO_GLYPH;
}

qv_obj_t common_hal_fontio_builtinfont_get_glyph(const fontio_builtinfont_t *self, uint32_t codepoint) {
    uint16_t index = fontio_builtinfont_get_glyph_index(self, codepoint);
    if (index == FONTIO_NO_GLYPH) {
        return qv_const_none;
    }
    return fontio_glyph_new(QV_OBJ_FROM_PTR(self->bitmap), index, self->width, self->height, 0, 0, self->width, 0);
}
