// The on-disk font format read by lvfontio.OnDiskFont: little-endian tables,
// each a uint32 length (with its 8-byte header) and a 4-byte tag, of which
// "head", "cmap", "loca" and "glyf" are used. A glyph record is a bit stream,
// most significant bit first: advance, box x, box y (signed), box width, box
// height, then width * height pixels of bits_per_pixel bits, row by row.
//
// The file is outside input (it sits on the USB drive), so every offset,
// count and size taken from it is checked against the table it lies in
// before it is used: a damaged file gives LVFONTIO_BAD_FILE, never a read
// outside a table or a loop whose length the file chooses beyond its size.
// Nothing here allocates or raises; the caller owns the memory and turns
// results into exceptions.
#pragma once

#include <cstddef>
#include <cstdint>

// Reads exactly len bytes at offset; false on an error or a short read.
struct lvfontio_reader_t {
    void *context;
    bool (*read_at)(void *context, uint32_t offset, void *buf, size_t len);
};

enum lvfontio_status_t : uint8_t {
    LVFONTIO_OK,
    LVFONTIO_READ_ERROR, // a read failed or the file ended inside a table
    LVFONTIO_BAD_FILE,   // a table is missing or a field is out of range
    LVFONTIO_NO_MEMORY,
};

struct lvfontio_header_t {
    uint16_t font_size;
    uint16_t ascent;
    uint16_t default_advance_width; // derived from the glyphs when the file gives 0
    uint8_t index_to_loc_format;    // 1: 32-bit glyph locations, else 16-bit
    uint8_t bits_per_pixel;
    uint8_t glyph_bbox_xy_bits;
    uint8_t glyph_bbox_wh_bits;
    uint8_t glyph_advance_bits;
    uint8_t glyph_header_bits;
    uint8_t glyph_header_bytes;
};

struct lvfontio_cmap_range_t {
    uint32_t range_start;
    uint32_t range_end; // exclusive
    uint16_t glyph_offset;
    uint8_t format_type; // 0: byte per codepoint, 2: consecutive ids, 3: list of codepoints
    uint16_t entries_count;
    uint32_t data_offset; // absolute file offset
};

struct lvfontio_font_info_t {
    lvfontio_header_t header;
    lvfontio_cmap_range_t *cmap_ranges;
    uint16_t cmap_range_count;
    uint32_t loca_table_offset; // absolute offset of the first glyph location
    uint32_t glyf_table_offset; // absolute offset of the glyf table
    uint32_t glyf_table_length;
    uint32_t max_cid;           // number of glyph ids
    uint32_t cells_needed;      // cache cells for every glyph, full width counting two
};

struct lvfontio_glyph_t {
    uint32_t advance;
    int32_t box_x, box_y;
    uint32_t width, height;
    uint64_t pixel_bit; // absolute bit position of the first pixel
};

// Memory for the cmap ranges (count records); null when there is none.
typedef void *(*lvfontio_alloc_t)(void *context, size_t size);

// Walks the tables and fills info (the ranges in memory from alloc).
lvfontio_status_t lvfontio_parse(const lvfontio_reader_t *reader, lvfontio_font_info_t *info,
                                 lvfontio_alloc_t alloc, void *alloc_context);

// The glyph id of codepoint, or -1 when the font lacks it or a read fails.
int32_t lvfontio_glyph_id(const lvfontio_reader_t *reader, const lvfontio_font_info_t *info, uint32_t codepoint);

// The header of glyph id, checked to lie with all its pixels inside glyf.
lvfontio_status_t lvfontio_read_glyph(const lvfontio_reader_t *reader, const lvfontio_font_info_t *info,
                                      uint32_t glyph_id, lvfontio_glyph_t *glyph);

// Calls put(context, col, row, value) for every non-zero pixel of the box.
typedef void (*lvfontio_put_pixel_t)(void *context, uint32_t col, uint32_t row, uint32_t value);
lvfontio_status_t lvfontio_read_glyph_pixels(const lvfontio_reader_t *reader, const lvfontio_font_info_t *info,
                                             const lvfontio_glyph_t *glyph, lvfontio_put_pixel_t put,
                                             void *context);
