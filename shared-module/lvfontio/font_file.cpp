/*
 * Parses a font file of tagged tables through the caller's read callback, then finds glyph ids,
 * glyph headers and pixels in it. lvfontio_parse walks the tables and fills a
 * lvfontio_font_info_t; the later lookups take their offsets, counts and field widths from that
 * record, so it must have succeeded first. A codepoint passes through lvfontio_glyph_id to an id,
 * through lvfontio_read_glyph to a header and the bit position of its pixels, and through
 * lvfontio_read_glyph_pixels to one callback per non-zero pixel. No state is kept here between
 * calls: it lives in the caller's reader and info.
 */
#include "shared-module/lvfontio/font_file.h"

#include <cstring>

namespace {

// Largest field widths accepted in the glyph header: the format's own
// writers use a handful of bits for each.
constexpr uint8_t MAX_FIELD_BITS = 16;
constexpr size_t CMAP_RECORD_SIZE = 16;

uint16_t le16(const uint8_t *p) {
    return (uint16_t)(p[0] | (p[1] << 8));
}

// Built from single bytes, so p needs no alignment; the casts keep a top byte of 0x80 or more from
// being shifted into the sign of an int.
uint32_t le32(const uint8_t *p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

// Offsets arrive as 64-bit sums so that they cannot wrap before this check; a range ending past
// UINT32_MAX is refused rather than narrowed to a wrong position.
bool read(const lvfontio_reader_t *reader, uint64_t offset, void *buf, size_t len) {
    if (offset + len > UINT32_MAX) {
        return false;
    }
    return reader->read_at(reader->context, (uint32_t)offset, buf, len);
}

// Offsets inside a table count from its length word, so its content starts at offset + 8.
struct table_t {
    uint32_t offset; // of the table's length word
    uint32_t length; // with the 8-byte header
};

// A bit stream over the file, most significant bit first, read through a
// small buffer.
struct bit_reader_t {
    const lvfontio_reader_t *reader;
    uint64_t bit;      // absolute position of the next bit
    uint64_t end_bit;  // the stream may not go past this
    uint8_t buf[32];
    uint32_t buf_offset; // file offset of buf[0]
    uint32_t buf_len;    // 0: empty
    // Stays set once a take fails, so a caller may take several fields and test it once.
    bool failed;

    // Gathers nbits bits, first bit highest: 1, 0, 1 gives 5. Zero bits give 0 without touching
    // the file. A 0 result may also mean failure, which failed tells apart.
    uint32_t take(uint8_t nbits) {
        uint32_t value = 0;
        for (uint8_t i = 0; i < nbits; i++) {
            if (bit >= end_bit) {
                failed = true;
                return 0;
            }
            uint64_t byte = bit >> 3;
            if (buf_len == 0 || byte < buf_offset || byte >= (uint64_t)buf_offset + buf_len) {
                // Bytes from here to the end of the stream, rounded up. Asking for a full buffer
                // near the end could run past the file and fail as a short read; with 5 bytes
                // left, 5 are requested.
                uint64_t left = ((end_bit + 7) >> 3) - byte;
                buf_len = (uint32_t)(left < sizeof(buf) ? left : sizeof(buf));
                buf_offset = (uint32_t)byte;
                if (!read(reader, byte, buf, buf_len)) {
                    buf_len = 0;
                    failed = true;
                    return 0;
                }
            }
            // Bit 10 of the file is in byte 1 and is shifted down by 7 - 2 = 5.
            value = (value << 1) | ((buf[byte - buf_offset] >> (7 - (bit & 7))) & 1);
            bit++;
        }
        return value;
    }
};

// Two's complement of nbits bits: with 4 bits, 15 becomes (15 ^ 8) - 8 = -1 and 7 becomes 15 - 8 =
// 7. Zero width returns early because the shift count would be negative.
int32_t sign_extend(uint32_t value, uint8_t nbits) {
    if (nbits == 0) {
        return 0;
    }
    uint32_t sign = 1u << (nbits - 1);
    return (int32_t)((value ^ sign) - sign);
}

// False stands for a short table, a failed read and an unacceptable field alike; lvfontio_parse
// reports each as LVFONTIO_BAD_FILE.
bool parse_head(const lvfontio_reader_t *reader, table_t t, lvfontio_header_t *h) {
    uint8_t b[41];
    if (t.length < sizeof(b)) {
        return false;
    }
    if (!read(reader, t.offset, b, sizeof(b))) {
        return false;
    }
    h->font_size = le16(b + 14);
    h->ascent = le16(b + 16);
    h->default_advance_width = le16(b + 30);
    h->index_to_loc_format = b[34];
    h->bits_per_pixel = b[37];
    h->glyph_bbox_xy_bits = b[38];
    h->glyph_bbox_wh_bits = b[39];
    h->glyph_advance_bits = b[40];
    // Widths of 4 (advance), 3 (xy) and 4 (wh) make 4 + 2 * 7 = 18 bits, or 3 bytes. Accepted
    // widths give at most 80 bits, which fits the byte fields; larger sums may be cut here, but
    // the check below refuses them.
    uint32_t header_bits = h->glyph_advance_bits + 2u * (h->glyph_bbox_xy_bits + h->glyph_bbox_wh_bits);
    h->glyph_header_bits = (uint8_t)header_bits;
    h->glyph_header_bytes = (uint8_t)((header_bits + 7) / 8);
    bool depth_ok = h->bits_per_pixel == 1 || h->bits_per_pixel == 2 || h->bits_per_pixel == 3 ||
                    h->bits_per_pixel == 4 || h->bits_per_pixel == 8;
    return depth_ok && h->font_size > 0 && h->glyph_advance_bits <= MAX_FIELD_BITS &&
           h->glyph_bbox_xy_bits <= MAX_FIELD_BITS && h->glyph_bbox_wh_bits <= MAX_FIELD_BITS;
}

// Reads cmap record i into *range; false for a format that is not used or
// a record whose data lies outside the table.
bool cmap_record(const lvfontio_reader_t *reader, table_t t, uint32_t i, lvfontio_cmap_range_t *range,
                 bool *read_failed) {
    uint8_t b[CMAP_RECORD_SIZE];
    // Records start after the 8-byte header and the 4-byte count. A failed read is flagged apart
    // from a plain false, which just skips the record.
    if (!read(reader, (uint64_t)t.offset + 12 + (uint64_t)i * CMAP_RECORD_SIZE, b, sizeof(b))) {
        *read_failed = true;
        return false;
    }
    uint32_t data_offset = le32(b);
    range->range_start = le32(b + 4);
    // Summed in 64 bits and clamped, since a range starting near UINT32_MAX would otherwise wrap
    // to an end below its start.
    uint64_t end = (uint64_t)range->range_start + le16(b + 8);
    range->range_end = end > UINT32_MAX ? UINT32_MAX : (uint32_t)end;
    range->glyph_offset = le16(b + 10);
    range->entries_count = le16(b + 12);
    range->format_type = b[14];
    // The sum may wrap for a bad data_offset, but the length check at the end refuses such a
    // record.
    range->data_offset = t.offset + data_offset;
    // Format 2 computes its ids and needs no data. Ten entries of format 3 at data offset 100 need
    // a table of at least 120 bytes.
    uint64_t entry_size = range->format_type == 0 ? 1 : range->format_type == 3 ? 2 : 0;
    if (range->format_type != 0 && range->format_type != 2 && range->format_type != 3) {
        return false;
    }
    return (uint64_t)data_offset + entry_size * range->entries_count <= t.length;
}

lvfontio_status_t parse_cmap(const lvfontio_reader_t *reader, table_t t, lvfontio_font_info_t *info,
                             lvfontio_alloc_t alloc, void *alloc_context) {
    uint8_t b[4];
    if (t.length < 12 || !read(reader, (uint64_t)t.offset + 8, b, 4)) {
        return t.length < 12 ? LVFONTIO_BAD_FILE : LVFONTIO_READ_ERROR;
    }
    uint32_t count = le32(b);
    // Dividing the space avoids overflow in count * 16: a 60-byte table has room for (60 - 12) /
    // 16 = 3 records. The second limit matches the 16-bit cmap_range_count.
    if (count > (t.length - 12) / CMAP_RECORD_SIZE || count > UINT16_MAX) {
        return LVFONTIO_BAD_FILE;
    }
    // Two passes: count the ranges that are kept, then fill them in.
    lvfontio_cmap_range_t range;
    bool read_failed = false;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < count; i++) {
        kept += cmap_record(reader, t, i, &range, &read_failed);
    }
    if (read_failed) {
        return LVFONTIO_READ_ERROR;
    }
    info->cmap_range_count = 0;
    info->cmap_ranges = nullptr;
    // A font without usable ranges still opens; lvfontio_glyph_id then returns -1 for any
    // codepoint.
    if (kept == 0) {
        return LVFONTIO_OK;
    }
    info->cmap_ranges = (lvfontio_cmap_range_t *)alloc(alloc_context, kept * sizeof(lvfontio_cmap_range_t));
    if (info->cmap_ranges == nullptr) {
        return LVFONTIO_NO_MEMORY;
    }
    // The file is read again here, so the bound on kept protects the array even if the second pass
    // accepts more records than the first.
    for (uint32_t i = 0; i < count && info->cmap_range_count < kept; i++) {
        if (cmap_record(reader, t, i, &range, &read_failed)) {
            info->cmap_ranges[info->cmap_range_count++] = range;
        }
    }
    // On a read error here info->cmap_ranges already points to allocated memory, which stays with
    // the caller.
    return read_failed ? LVFONTIO_READ_ERROR : LVFONTIO_OK;
}

// Needs the header from parse_head for the entry size. With 2-byte entries a 212-byte table holds
// up to (212 - 12) / 2 = 100 glyph ids.
lvfontio_status_t parse_loca(const lvfontio_reader_t *reader, table_t t, lvfontio_font_info_t *info) {
    uint8_t b[4];
    if (t.length < 12) {
        return LVFONTIO_BAD_FILE;
    }
    if (!read(reader, (uint64_t)t.offset + 8, b, 4)) {
        return LVFONTIO_READ_ERROR;
    }
    uint32_t entry = info->header.index_to_loc_format == 1 ? 4 : 2;
    info->max_cid = le32(b);
    info->loca_table_offset = t.offset + 12;
    return info->max_cid <= (t.length - 12) / entry ? LVFONTIO_OK : LVFONTIO_BAD_FILE;
}

// Advances of all glyphs: the default advance when the file has none, then
// the cells that caching every glyph would take.
lvfontio_status_t count_cells(const lvfontio_reader_t *reader, lvfontio_font_info_t *info) {
    // Reads glyphs through lvfontio_read_glyph, so the header, loca and glyf fields of info must
    // be set already. One bad glyph fails the whole font.
    lvfontio_glyph_t glyph;
    if (info->header.default_advance_width == 0) {
        // One advance among the glyphs is the cell width; with two, the
        // smaller is taken to be half the larger (full-width glyphs).
        uint32_t smallest = UINT32_MAX, largest = 0;
        for (uint32_t id = 0; id < info->max_cid; id++) {
            lvfontio_status_t status = lvfontio_read_glyph(reader, info, id, &glyph);
            if (status != LVFONTIO_OK) {
                return status;
            }
            if (glyph.advance != 0) {
                smallest = glyph.advance < smallest ? glyph.advance : smallest;
                largest = glyph.advance > largest ? glyph.advance : largest;
            }
        }
        // Advances of 8 and 16 give 8, and 8 throughout gives 8. With no non-zero advance largest
        // is 0, and the next line raises the result to 1.
        uint32_t derived = smallest == largest ? largest : largest / 2;
        derived = derived < 1 ? 1 : derived > UINT16_MAX ? UINT16_MAX : derived;
        info->header.default_advance_width = (uint16_t)derived;
    }
    info->cells_needed = 0;
    for (uint32_t id = 0; id < info->max_cid; id++) {
        lvfontio_status_t status = lvfontio_read_glyph(reader, info, id, &glyph);
        if (status != LVFONTIO_OK) {
            return status;
        }
        // Counts at most two cells, however wide the advance is.
        info->cells_needed += glyph.advance > info->header.default_advance_width ? 2 : 1;
    }
    return LVFONTIO_OK;
}

} // namespace

lvfontio_status_t lvfontio_parse(const lvfontio_reader_t *reader, lvfontio_font_info_t *info,
                                 lvfontio_alloc_t alloc, void *alloc_context) {
    // Clears cmap_ranges too, so it is null after a failure that comes before the cmap is parsed.
    memset(info, 0, sizeof(*info));
    static const char *const tags[] = {"head", "cmap", "loca", "glyf"};
    table_t found[4] = {};
    uint32_t seen = 0;
    uint64_t offset = 0;
    // One bit per tag; the walk ends as soon as all four are found, leaving later tables unread.
    while (seen != 0xF) {
        uint8_t b[8];
        if (!read(reader, offset, b, sizeof(b))) {
            break;
        }
        uint32_t length = le32(b);
        // A length of 0 would keep the walk on the same table forever, and less than 8 cannot
        // cover the header.
        if (length < 8 || offset + length > UINT32_MAX) {
            break;
        }
        for (int i = 0; i < 4; i++) {
            // The first table with a given tag wins; later ones are passed over.
            if (!(seen & (1u << i)) && memcmp(b + 4, tags[i], 4) == 0) {
                // A table the file does not hold in full counts as missing.
                if (!read(reader, offset + length - 1, b, 1)) {
                    return LVFONTIO_BAD_FILE;
                }
                found[i] = {(uint32_t)offset, length};
                seen |= 1u << i;
            }
        }
        offset += length;
    }
    if (seen != 0xF) {
        return LVFONTIO_BAD_FILE;
    }
    if (!parse_head(reader, found[0], &info->header)) {
        return LVFONTIO_BAD_FILE;
    }
    lvfontio_status_t status = parse_loca(reader, found[2], info);
    if (status != LVFONTIO_OK) {
        return status;
    }
    // Must be set before count_cells, which reads glyph headers out of this table.
    info->glyf_table_offset = found[3].offset;
    info->glyf_table_length = found[3].length;
    status = count_cells(reader, info);
    if (status != LVFONTIO_OK) {
        return status;
    }
    // The ranges come last so that a failure before them leaves nothing to free.
    return parse_cmap(reader, found[1], info, alloc, alloc_context);
}

// The first range containing codepoint decides: if it yields no valid id, later ranges are not
// tried.
int32_t lvfontio_glyph_id(const lvfontio_reader_t *reader, const lvfontio_font_info_t *info, uint32_t codepoint) {
    for (uint16_t i = 0; i < info->cmap_range_count; i++) {
        const lvfontio_cmap_range_t *range = &info->cmap_ranges[i];
        if (codepoint < range->range_start || codepoint >= range->range_end) {
            continue;
        }
        uint32_t relative = codepoint - range->range_start;
        int64_t id = -1;
        if (range->format_type == 2) {
            // With range_start 32 and glyph_offset 1, codepoint 65 gives id 1 + 33 = 34.
            id = (int64_t)range->glyph_offset + relative;
        } else if (range->format_type == 0) {
            uint8_t b;
            if (relative < range->entries_count && read(reader, (uint64_t)range->data_offset + relative, &b, 1)) {
                id = (int64_t)range->glyph_offset + b;
            }
        } else {
            // Sorted in the files we make, but searched in full: the file decides.
            for (uint32_t k = 0; k < range->entries_count && id < 0; k++) {
                uint8_t b[2];
                if (!read(reader, (uint64_t)range->data_offset + 2 * k, b, 2)) {
                    return -1;
                }
                // The list holds distances from range_start, and the position of the match gives
                // the id: with entries 0, 5, 9, a distance of 5 gives glyph_offset + 1.
                if (le16(b) == relative) {
                    id = (int64_t)range->glyph_offset + k;
                }
            }
        }
        // Keeps the id within the loca table.
        if (id < 0 || id >= info->max_cid) {
            return -1;
        }
        return (int32_t)id;
    }
    return -1;
}

lvfontio_status_t lvfontio_read_glyph(const lvfontio_reader_t *reader, const lvfontio_font_info_t *info,
                                      uint32_t glyph_id, lvfontio_glyph_t *glyph) {
    if (glyph_id >= info->max_cid) {
        return LVFONTIO_BAD_FILE;
    }
    uint8_t b[4] = {0, 0, 0, 0};
    bool wide = info->header.index_to_loc_format == 1;
    uint32_t entry = wide ? 4 : 2;
    if (!read(reader, (uint64_t)info->loca_table_offset + (uint64_t)glyph_id * entry, b, entry)) {
        return LVFONTIO_READ_ERROR;
    }
    uint32_t location = wide ? le32(b) : le16(b);
    const lvfontio_header_t *h = &info->header;
    // location counts from the start of the glyf table, its 8-byte header included.
    if ((uint64_t)location + h->glyph_header_bytes > info->glyf_table_length) {
        return LVFONTIO_BAD_FILE;
    }
    bit_reader_t bits = {};
    bits.reader = reader;
    // Bit positions need 64 bits, because a 32-bit byte offset times 8 can overflow 32.
    bits.bit = ((uint64_t)info->glyf_table_offset + location) * 8;
    bits.end_bit = ((uint64_t)info->glyf_table_offset + info->glyf_table_length) * 8;
    glyph->advance = bits.take(h->glyph_advance_bits);
    glyph->box_x = sign_extend(bits.take(h->glyph_bbox_xy_bits), h->glyph_bbox_xy_bits);
    glyph->box_y = sign_extend(bits.take(h->glyph_bbox_xy_bits), h->glyph_bbox_xy_bits);
    glyph->width = bits.take(h->glyph_bbox_wh_bits);
    glyph->height = bits.take(h->glyph_bbox_wh_bits);
    glyph->pixel_bit = bits.bit;
    // One test covers all five fields; on failure *glyph holds partial values.
    if (bits.failed) {
        return LVFONTIO_READ_ERROR;
    }
    // All the pixels must lie in the table too, so that painting a glyph
    // costs at most the table's size.
    uint64_t pixel_bits = (uint64_t)glyph->width * glyph->height * h->bits_per_pixel;
    return pixel_bits <= bits.end_bit - bits.bit ? LVFONTIO_OK : LVFONTIO_BAD_FILE;
}

// glyph must come from a successful lvfontio_read_glyph on the same font. A failure partway leaves
// the earlier pixels already handed to put.
lvfontio_status_t lvfontio_read_glyph_pixels(const lvfontio_reader_t *reader, const lvfontio_font_info_t *info,
                                             const lvfontio_glyph_t *glyph, lvfontio_put_pixel_t put,
                                             void *context) {
    bit_reader_t bits = {};
    bits.reader = reader;
    bits.bit = glyph->pixel_bit;
    bits.end_bit = ((uint64_t)info->glyf_table_offset + info->glyf_table_length) * 8;
    for (uint32_t row = 0; row < glyph->height; row++) {
        for (uint32_t col = 0; col < glyph->width; col++) {
            // Pixels are packed without padding between rows, so the zero ones must be taken from
            // the stream too.
            uint32_t value = bits.take(info->header.bits_per_pixel);
            if (bits.failed) {
                return LVFONTIO_READ_ERROR;
            }
            if (value != 0) {
                put(context, col, row, value);
            }
        }
    }
    return LVFONTIO_OK;
}
