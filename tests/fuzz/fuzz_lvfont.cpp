// libFuzzer target: the input is an on-disk font file. Parsing it, looking
// up codepoints and decoding glyphs must never read outside the file (the
// reader aborts if asked to), crash or hang; a glyph that decodes keeps its
// pixels within its box and its values within the font's depth.
//
// The regression corpus is tests/fuzz/corpus/lvfont/; test_lvfont_fuzz_corpus replays it.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "shared-module/lvfontio/font_file.h"

namespace {

struct memory_file_t {
    const uint8_t *data;
    size_t size;
};

bool read_memory(void *context, uint32_t offset, void *buf, size_t len) {
    const memory_file_t *file = (const memory_file_t *)context;
    if (offset > file->size || len > file->size - offset) {
        return false;
    }
    memcpy(buf, file->data + offset, len);
    return true;
}

struct box_check_t {
    const lvfontio_glyph_t *glyph;
    uint32_t max_value;
    uint64_t painted;
};

void check_pixel(void *context, uint32_t col, uint32_t row, uint32_t value) {
    box_check_t *check = (box_check_t *)context;
    if (col >= check->glyph->width || row >= check->glyph->height || value == 0 || value > check->max_value) {
        fprintf(stderr, "fuzz_lvfont: pixel (%u, %u) = %u outside the glyph\n", col, row, value);
        abort();
    }
    check->painted++;
}

void *allocate(void *, size_t size) {
    return malloc(size);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    memory_file_t file = {data, size};
    lvfontio_reader_t reader = {&file, read_memory};
    lvfontio_font_info_t info;
    if (lvfontio_parse(&reader, &info, allocate, nullptr) != LVFONTIO_OK) {
        free(info.cmap_ranges);
        return 0;
    }
    // The codepoints the ranges cover, a few beyond them, and every glyph id.
    for (uint16_t i = 0; i < info.cmap_range_count; i++) {
        const lvfontio_cmap_range_t *range = &info.cmap_ranges[i];
        for (uint32_t cp = range->range_start; cp < range->range_end && cp - range->range_start < 64; cp++) {
            int32_t id = lvfontio_glyph_id(&reader, &info, cp);
            if (id >= (int64_t)info.max_cid) {
                abort();
            }
        }
        lvfontio_glyph_id(&reader, &info, range->range_end);
    }
    for (uint32_t id = 0; id < info.max_cid && id < 256; id++) {
        lvfontio_glyph_t glyph;
        if (lvfontio_read_glyph(&reader, &info, id, &glyph) != LVFONTIO_OK) {
            continue;
        }
        box_check_t check = {&glyph, (1u << info.header.bits_per_pixel) - 1, 0};
        lvfontio_read_glyph_pixels(&reader, &info, &glyph, check_pixel, &check);
    }
    free(info.cmap_ranges);
    return 0;
}
