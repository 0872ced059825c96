// The on-disk font reader against fonts made by tools/fonts/make_fonts.py
// from the same misc-fixed 6x12 font as the built-in font: every ASCII glyph
// read from a file and placed in its cell by the format's rules must equal
// the built-in font's glyph, and a fullwidth form its ASCII glyph doubled.
// Damaged files must fail cleanly without a read outside the file.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "shared-module/fontio/builtin_font_data.h"
#include "shared-module/lvfontio/font_file.h"

namespace {

std::vector<uint8_t> load(const char *relative) {
    std::ifstream in(std::filesystem::path(TW_SOURCE_DIR) / relative, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct memory_file_t {
    std::vector<uint8_t> data;
};

bool read_memory(void *context, uint32_t offset, void *buf, size_t len) {
    const std::vector<uint8_t> &data = ((memory_file_t *)context)->data;
    if (offset > data.size() || len > data.size() - offset) {
        return false;
    }
    memcpy(buf, data.data() + offset, len);
    return true;
}

void *allocate(void *, size_t size) {
    return malloc(size);
}

struct font_t {
    memory_file_t file;
    lvfontio_reader_t reader{&file, read_memory};
    lvfontio_font_info_t info{};
    lvfontio_status_t status;

    explicit font_t(std::vector<uint8_t> data) : file{std::move(data)} {
        status = lvfontio_parse(&reader, &info, allocate, nullptr);
    }
    ~font_t() { free(info.cmap_ranges); }
};

// A glyph drawn into a cell of the font's size by the cache's placement rule.
using cell_t = std::vector<std::vector<int>>;

struct paint_t {
    cell_t *cell;
    const lvfontio_glyph_t *glyph;
    int ascent;
};

cell_t draw(font_t &font, uint32_t codepoint, uint32_t cell_width) {
    cell_t cell(font.info.header.font_size, std::vector<int>(cell_width, 0));
    int32_t id = lvfontio_glyph_id(&font.reader, &font.info, codepoint);
    EXPECT_GE(id, 0) << std::hex << codepoint;
    if (id < 0) {
        return cell;
    }
    lvfontio_glyph_t glyph;
    EXPECT_EQ(lvfontio_read_glyph(&font.reader, &font.info, (uint32_t)id, &glyph), LVFONTIO_OK);
    EXPECT_EQ(glyph.advance, cell_width) << std::hex << codepoint;
    paint_t paint = {&cell, &glyph, font.info.header.ascent};
    auto put = [](void *context, uint32_t col, uint32_t row, uint32_t value) {
        paint_t *p = (paint_t *)context;
        int x = p->glyph->box_x + (int)col;
        int y = p->ascent - (int)p->glyph->height - p->glyph->box_y + (int)row;
        ASSERT_TRUE(y >= 0 && y < (int)p->cell->size() && x >= 0 && x < (int)(*p->cell)[0].size());
        (*p->cell)[y][x] = (int)value;
    };
    EXPECT_EQ(lvfontio_read_glyph_pixels(&font.reader, &font.info, &glyph, put, &paint), LVFONTIO_OK);
    return cell;
}

cell_t builtin(uint32_t codepoint) {
    cell_t cell(BUILTIN_FONT_CELL_HEIGHT, std::vector<int>(BUILTIN_FONT_CELL_WIDTH, 0));
    const uint8_t *bytes = (const uint8_t *)builtin_font_bitmap_data;
    for (int y = 0; y < BUILTIN_FONT_CELL_HEIGHT; y++) {
        for (int c = 0; c < BUILTIN_FONT_CELL_WIDTH; c++) {
            int x = (int)(codepoint - 0x20) * BUILTIN_FONT_CELL_WIDTH + c;
            cell[y][c] = (bytes[y * BUILTIN_FONT_BITMAP_STRIDE * 4 + (x >> 3)] >> (7 - (x & 7))) & 1;
        }
    }
    return cell;
}

cell_t doubled(const cell_t &cell) {
    cell_t out;
    for (const auto &row : cell) {
        std::vector<int> wide;
        for (int v : row) {
            wide.push_back(v);
            wide.push_back(v);
        }
        out.push_back(wide);
    }
    return out;
}

} // namespace

TEST(LvfontioFile, GlyphsMatchTheBuiltInFontInEveryCmapLayout) {
    struct {
        const char *path;
        bool fullwidth_letters;
    } fonts[] = {
        {"tools/fonts/terminal.lvfontbin", true},          // consecutive ranges
        {"tests/unit/fonts/full.lvfontbin", false},        // byte tables
        {"tests/unit/fonts/sparse.lvfontbin", true},       // codepoint lists
        {"tests/unit/fonts/mixed_derived.lvfontbin", true}, // all three, no default advance
    };
    for (const auto &f : fonts) {
        SCOPED_TRACE(f.path);
        font_t font(load(f.path));
        ASSERT_EQ(font.status, LVFONTIO_OK);
        EXPECT_EQ(font.info.header.font_size, 12);
        EXPECT_EQ(font.info.header.default_advance_width, 6);
        for (uint32_t cp = 0x20; cp <= 0x7E; cp++) {
            EXPECT_EQ(draw(font, cp, 6), builtin(cp)) << std::hex << cp;
        }
        if (f.fullwidth_letters) {
            for (uint32_t cp = 'A'; cp <= 'Z'; cp++) {
                EXPECT_EQ(draw(font, cp + 0xFEE0, 12), doubled(builtin(cp))) << std::hex << cp;
            }
        }
        for (uint32_t missing : {0x7Fu, 0x1Fu, 0x2FFFFu, 0xFFFFFFFFu}) {
            EXPECT_EQ(lvfontio_glyph_id(&font.reader, &font.info, missing), -1) << std::hex << missing;
        }
    }
}

TEST(LvfontioFile, CellsNeededCountFullWidthGlyphsTwice) {
    // 95 ASCII + 96 Latin-1 + 25 Greek glyphs (U+3C2 included), 94 fullwidth
    // forms and the empty glyph 0.
    font_t font(load("tests/unit/fonts/mixed_derived.lvfontbin"));
    ASSERT_EQ(font.status, LVFONTIO_OK);
    uint32_t half = 0, full = 0;
    for (uint32_t id = 0; id < font.info.max_cid; id++) {
        lvfontio_glyph_t glyph;
        ASSERT_EQ(lvfontio_read_glyph(&font.reader, &font.info, id, &glyph), LVFONTIO_OK);
        (glyph.advance > 6 ? full : half)++;
    }
    EXPECT_EQ(full, 94u);
    EXPECT_EQ(font.info.cells_needed, half + 2 * full);
}

TEST(LvfontioFile, DamagedHeadersAreRefused) {
    std::vector<uint8_t> good = load("tests/fuzz/corpus/lvfont/tiny.lvfontbin");
    ASSERT_EQ(font_t(good).status, LVFONTIO_OK);
    // Offsets inside the file: head starts at 0, cmap right after its 48 bytes.
    auto patched = [&](size_t offset, std::vector<uint8_t> bytes) {
        std::vector<uint8_t> data = good;
        std::copy(bytes.begin(), bytes.end(), data.begin() + offset);
        return font_t(data).status;
    };
    EXPECT_EQ(patched(37, {5}), LVFONTIO_BAD_FILE);                  // 5 bits per pixel
    EXPECT_EQ(patched(39, {40}), LVFONTIO_BAD_FILE);                 // 40-bit box sizes
    EXPECT_EQ(patched(14, {0, 0}), LVFONTIO_BAD_FILE);               // no font size
    EXPECT_EQ(patched(48 + 8, {0xFF, 0xFF, 0, 0}), LVFONTIO_BAD_FILE); // cmap count past its table
    EXPECT_EQ(patched(0, {0, 0, 0, 0}), LVFONTIO_BAD_FILE);          // zero length ends the walk
    EXPECT_EQ(patched(4, {'h', 'e', 'a', 'x'}), LVFONTIO_BAD_FILE);  // no head table
    // The loca count beyond its table: find the loca tag.
    size_t loca = 0;
    while (memcmp(good.data() + loca + 4, "loca", 4) != 0) {
        loca += good[loca] | good[loca + 1] << 8;
    }
    EXPECT_EQ(patched(loca + 8, {0xFF, 0xFF, 0xFF, 0x0F}), LVFONTIO_BAD_FILE);
}

// Every prefix and every single-byte change of a small font either parses
// or fails cleanly; glyphs of fonts that parse decode within their boxes.
// (The reader refuses reads past the end, and the sanitizer build checks
// that nothing else is touched.)
TEST(LvfontioFile, TruncatedAndFlippedFilesFailCleanly) {
    std::vector<uint8_t> good = load("tests/fuzz/corpus/lvfont/tiny.lvfontbin");
    auto exercise = [](std::vector<uint8_t> data) {
        font_t font(std::move(data));
        if (font.status != LVFONTIO_OK) {
            return;
        }
        for (uint32_t cp : {0x41u, 0x42u, 0x43u, 0xFF21u, 0x44u}) {
            int32_t id = lvfontio_glyph_id(&font.reader, &font.info, cp);
            ASSERT_LT(id, (int64_t)font.info.max_cid);
            lvfontio_glyph_t glyph;
            if (id >= 0 && lvfontio_read_glyph(&font.reader, &font.info, (uint32_t)id, &glyph) == LVFONTIO_OK) {
                auto put = [](void *context, uint32_t col, uint32_t row, uint32_t) {
                    const lvfontio_glyph_t *g = (const lvfontio_glyph_t *)context;
                    ASSERT_TRUE(col < g->width && row < g->height);
                };
                lvfontio_read_glyph_pixels(&font.reader, &font.info, &glyph, put, &glyph);
            }
        }
    };
    for (size_t n = 0; n < good.size(); n++) {
        EXPECT_NE(font_t(std::vector<uint8_t>(good.begin(), good.begin() + n)).status, LVFONTIO_OK) << n;
    }
    for (size_t i = 0; i < good.size(); i++) {
        for (uint8_t flip : {0x01, 0x80, 0xFF}) {
            std::vector<uint8_t> data = good;
            data[i] ^= flip;
            exercise(data);
        }
    }
}
