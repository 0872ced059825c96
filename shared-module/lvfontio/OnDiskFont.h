// lvfontio.OnDiskFont: a font file read glyph by glyph into a cache bitmap
// of max_glyphs cells, each default_advance_width by font_size pixels; a
// full-width glyph takes two adjacent cells. Cells are shared by reference
// count, so a screen needs at most one cell per visible character.
//
// A Python font lives on the collected heap and reads through an open file
// object; the supervisor's terminal font lives on the outer heap (it
// survives soft reboots) and reads through whatever its opener gives it.
#pragma once

#include <cstdint>

#include "py/obj.h"
#include "shared-module/displayio/Bitmap.h"
#include "shared-module/lvfontio/font_file.h"

struct lvfontio_ondiskfont_t {
    qv_obj_base_t base;
    displayio_bitmap_t *bitmap; // the glyph cache
    uint32_t *codepoints;       // per cell; LVFONTIO_EMPTY_CELL when free
    uint16_t *reference_counts;
    uint16_t max_glyphs;
    bool use_gc_allocator;
    bool file_is_open;
    uint8_t half_width_px;
    qv_obj_t file; // the Python font's file object
    void (*close_source)(void *source); // an outer-heap font's: closes its reader's context
    lvfontio_reader_t reader;
    lvfontio_font_info_t info;
};

constexpr uint32_t LVFONTIO_EMPTY_CELL = 0xFFFFFFFF;

extern const qv_obj_type_t lvfontio_ondiskfont_type;

// The Python constructor's work: ValueError naming file for a file that is
// missing, unreadable or damaged; MemoryError when the cache does not fit.
void common_hal_lvfontio_ondiskfont_construct(lvfontio_ondiskfont_t *self, qv_obj_t file_path, uint16_t max_glyphs);
// The supervisor's: a font on the outer heap over an opened reader, or null
// when the file is bad or the memory is not there (nothing is raised).
// close_source(reader.context) runs when the font closes, or at once when
// this fails.
lvfontio_ondiskfont_t *lvfontio_ondiskfont_open_outside_heap(lvfontio_reader_t reader,
                                                             void (*close_source)(void *source),
                                                             uint16_t max_glyphs);
// Closes the file and frees the cache (outer-heap fonts free the record too).
void common_hal_lvfontio_ondiskfont_deinit(lvfontio_ondiskfont_t *self);
bool common_hal_lvfontio_ondiskfont_deinited(lvfontio_ondiskfont_t *self);
// (default advance width, font size).
void common_hal_lvfontio_ondiskfont_get_dimensions(lvfontio_ondiskfont_t *self, uint16_t *width, uint16_t *height);

// The cell holding codepoint (cached now if need be, with one more
// reference), or -1 when the font lacks it or the cache has no room.
int16_t common_hal_lvfontio_ondiskfont_cache_glyph(lvfontio_ondiskfont_t *self, uint32_t codepoint,
                                                   bool *full_width);
void common_hal_lvfontio_ondiskfont_release_glyph(lvfontio_ondiskfont_t *self, uint32_t cell);
