/*
 * Serves glyphs from a font file through a cache: one bitmap, a single row of equal cells, painted
 * as glyphs are asked for. A font is set up either from a path, with its memory on the collected
 * heap, or from a ready reader, with everything on the port heap; both ways end in build.
 * codepoints, reference_counts and the bitmap share one index, cell i starting at column i times
 * the default advance width, and a full-width glyph holds two neighbouring cells with the same
 * codepoint. Callers pair cache_glyph with release_glyph, and the file stays open until deinit
 * because misses read from it.
 */
#include "shared-module/lvfontio/OnDiskFont.h"

#include <cstring>

#include "extmod/vfs.h"
#include "extmod/vfs_file.h"
#include "py/runtime.h"
#include "shared-bindings/util.h"
#include "supervisor/port_heap.h"

namespace {

// ---- reading the file --------------------------------------------------------------------

bool read_file_object(void *context, uint32_t offset, void *buf, size_t len) {
    // The context is the font itself, so the file object is looked up on each read. Its ops are
    // null once it has been closed.
    auto *file = (qv_file_obj_t *)QV_OBJ_TO_PTR(((lvfontio_ondiskfont_t *)context)->file);
    if (file->ops == nullptr) {
        return false;
    }
    int64_t position = offset;
    if (file->ops->seek(file->state, &position, 0) != 0 || position != offset) {
        return false;
    }
    size_t done = 0;
    // A read may return less than asked, so 100 bytes can arrive as 60 and 40. The end of the file
    // before len is a failure; true means the whole buffer was filled.
    while (done < len) {
        size_t got = 0;
        if (file->ops->read(file->state, (uint8_t *)buf + done, len - done, &got) != 0 || got == 0) {
            return false;
        }
        done += got;
    }
    return true;
}

// ---- memory from either heap -------------------------------------------------------------

void *allocate(lvfontio_ondiskfont_t *self, size_t size) {
    // Gives zeroed memory, or null when there is none, which the callers must check.
    // use_gc_allocator has to be set before the first call and never change, as release picks the
    // heap by it.
    void *p = self->use_gc_allocator ? m_malloc_maybe_without_collect(size) : port_malloc(size, false);
    if (p != nullptr) {
        memset(p, 0, size);
    }
    return p;
}

void *allocate_for_parser(void *context, size_t size) {
    return allocate((lvfontio_ondiskfont_t *)context, size);
}

void release(lvfontio_ondiskfont_t *self, void *p) {
    if (p == nullptr) {
        return;
    }
    if (self->use_gc_allocator) {
        m_free(p);
    } else {
        port_free(p);
    }
}

// Closes the source once: the flag is cleared first and later calls return at once. A source with
// a close_source callback is closed through that, otherwise the VFS file object is.
void close_file(lvfontio_ondiskfont_t *self) {
    if (!self->file_is_open) {
        return;
    }
    self->file_is_open = false;
    if (self->close_source != nullptr) {
        self->close_source(self->reader.context);
        self->close_source = nullptr;
    } else {
        auto *file = (qv_file_obj_t *)QV_OBJ_TO_PTR(self->file);
        if (file->ops != nullptr) {
            const qv_file_ops_t *ops = file->ops;
            // Cleared before the close itself, so the object already counts as closed while that
            // runs.
            file->ops = nullptr;
            ops->close(file->state);
        }
        self->file = qv_const_none;
    }
}

void free_cache(lvfontio_ondiskfont_t *self) {
    if (self->bitmap != nullptr) {
        // The data goes before the record, which holds the only pointer to it.
        release(self, self->bitmap->data);
        release(self, self->bitmap);
    }
    release(self, self->codepoints);
    release(self, self->reference_counts);
    release(self, self->info.cmap_ranges);
    self->bitmap = nullptr;
    self->codepoints = nullptr;
    self->reference_counts = nullptr;
    self->info.cmap_ranges = nullptr;
}

// Parses the open file and builds the cache; false (with everything freed
// and the file closed) when the file is bad or memory is short, with
// *no_memory telling which.
bool build(lvfontio_ondiskfont_t *self, uint16_t max_glyphs, bool *no_memory) {
    *no_memory = false;
    lvfontio_status_t status = lvfontio_parse(&self->reader, &self->info, allocate_for_parser, self);
    const lvfontio_header_t *h = &self->info.header;
    // The height has to fit the bitmap's signed 16-bit coordinates, and the advance width has to
    // fit half_width_px, which is 8 bits.
    if (status == LVFONTIO_OK && (h->font_size > 32767 || h->default_advance_width > 255)) {
        status = LVFONTIO_BAD_FILE;
    }
    if (status != LVFONTIO_OK) {
        *no_memory = status == LVFONTIO_NO_MEMORY;
        free_cache(self);
        close_file(self);
        return false;
    }
    uint32_t slots = max_glyphs < self->info.cells_needed ? max_glyphs : self->info.cells_needed;
    // Keeps the whole strip within 16-bit x coordinates: an advance of 8 allows 4095 cells, 32760
    // pixels. With 200 cells asked for and 120 needed, the result is 120; it is never below 1.
    uint32_t widest = 32767 / h->default_advance_width;
    slots = slots < 1 ? 1 : slots > widest ? widest : slots;
    self->max_glyphs = (uint16_t)slots;
    self->half_width_px = (uint8_t)h->default_advance_width;
    self->codepoints = (uint32_t *)allocate(self, slots * sizeof(uint32_t));
    self->reference_counts = (uint16_t *)allocate(self, slots * sizeof(uint16_t));
    // The bitmap record points at its data, so the collector must scan it.
    self->bitmap = (displayio_bitmap_t *)(self->use_gc_allocator ? m_malloc_maybe(sizeof(displayio_bitmap_t))
                                                                 : port_malloc(sizeof(displayio_bitmap_t), false));
    uint32_t width = slots * h->default_advance_width;
    uint8_t bits = displayio_bitmap_bits_for_count(1u << h->bits_per_pixel);
    // Each row is rounded up to whole 32-bit words: 100 pixels of 2 bits need 7 words.
    size_t words = (size_t)((width * bits + 31) / 32) * h->font_size;
    uint32_t *data = self->bitmap == nullptr ? nullptr : (uint32_t *)allocate(self, words * sizeof(uint32_t));
    if (self->codepoints == nullptr || self->reference_counts == nullptr || data == nullptr) {
        release(self, data);
        free_cache(self);
        close_file(self);
        *no_memory = true;
        return false;
    }
    // free_cell recognises an empty cell by this marker together with a zero count, so each cell
    // is given it explicitly.
    for (uint32_t i = 0; i < slots; i++) {
        self->codepoints[i] = LVFONTIO_EMPTY_CELL;
    }
    self->bitmap->base.type = &displayio_bitmap_type;
    common_hal_displayio_bitmap_construct_from_buffer(self->bitmap, width, h->font_size, bits, data, false);
    return true;
}

// What paint_pixel needs to place one glyph, passed through the reader as an opaque pointer.
struct paint_t {
    lvfontio_ondiskfont_t *font;
    const lvfontio_glyph_t *glyph;
    int32_t cell_x1, cell_x2; // the glyph's own cells: it never paints its neighbours'
};

// Turns a position in the glyph's box into one in the strip. With ascent 12, height 9 and box_y
// -2, row 0 lands at y = 5 and row 8 at y = 13. Pixels outside the glyph's cells or the bitmap are
// dropped.
void paint_pixel(void *context, uint32_t col, uint32_t row, uint32_t value) {
    auto *p = (paint_t *)context;
    int32_t x = p->cell_x1 + p->glyph->box_x + (int32_t)col;
    int32_t y = (int32_t)p->font->info.header.ascent - (int32_t)p->glyph->height - p->glyph->box_y + (int32_t)row;
    if (x >= p->cell_x1 && x < p->cell_x2 && y >= 0 && y < p->font->bitmap->height) {
        displayio_bitmap_write_pixel(p->font->bitmap, (int16_t)x, (int16_t)y, value);
    }
}

// Returns the index of a cell to use, the left one for a pair, or -1. It claims nothing;
// cache_glyph does that.
int32_t free_cell(lvfontio_ondiskfont_t *self, uint32_t start, bool pair) {
    uint16_t n = self->max_glyphs;
    auto unused = [&](uint32_t i) { return self->codepoints[i] == LVFONTIO_EMPTY_CELL && self->reference_counts[i] == 0; };
    // A pair needs two empty neighbours and never evicts, so a full-width glyph can fail while
    // unreferenced cells remain. A cache of one cell has no room for one.
    if (pair) {
        for (uint32_t i = 0; i + 1 < n; i++) {
            if (unused(i) && unused(i + 1)) {
                return (int32_t)i;
            }
        }
        return -1;
    }
    for (uint32_t k = 0; k < n; k++) {
        // Wraps around: with 10 cells and a start of 8 the order is 8, 9, 0, 1 and so on. Empty
        // cells are used up before a cached glyph is given up.
        uint32_t i = (start + k) % n;
        if (unused(i)) {
            return (int32_t)i;
        }
    }
    // Evict the first unreferenced cell that is not half of a full-width
    // pair still in use.
    for (uint32_t k = 0; k < n; k++) {
        uint32_t i = (start + k) % n;
        if (self->reference_counts[i] != 0) {
            continue;
        }
        uint32_t cp = self->codepoints[i];
        // release_glyph counts each half separately, so one half can be at zero while the other is
        // in use. Taking it would overwrite half of a glyph that is still needed.
        bool left_of_pair = i + 1 < n && self->codepoints[i + 1] == cp && self->reference_counts[i + 1] != 0;
        bool right_of_pair = i > 0 && self->codepoints[i - 1] == cp && self->reference_counts[i - 1] != 0;
        if (!left_of_pair && !right_of_pair) {
            return (int32_t)i;
        }
    }
    return -1;
}

} // namespace

// Sets the heap choice and the empty source before anything can raise.
void common_hal_lvfontio_ondiskfont_construct(lvfontio_ondiskfont_t *self, qv_obj_t file_path, uint16_t max_glyphs) {
    self->use_gc_allocator = true;
    self->close_source = nullptr;
    self->file = qv_const_none;
    const char *path = qv_obj_str_get_str(file_path);
    if (!path_exists(path)) {
        qv_raise_ValueError_varg(QV_ERROR_TEXT("%q not found"), QV_QSTR_file);
    }
    self->file = qv_vfs_open(file_path, "rb");
    // Set only once the open has succeeded, since close_file relies on it.
    self->file_is_open = true;
    self->reader = {self, read_file_object};
    bool no_memory;
    if (!build(self, max_glyphs, &no_memory)) {
        if (no_memory) {
            qv_raise_msg(&qv_type_MemoryError, nullptr);
        }
        qv_raise_ValueError_varg(QV_ERROR_TEXT("Invalid %q"), QV_QSTR_file);
    }
}

// Takes over the source from the moment of the call: it is closed on failure as well, either here
// or by build, and the caller gets null and must not close it again.
lvfontio_ondiskfont_t *lvfontio_ondiskfont_open_outside_heap(lvfontio_reader_t reader,
                                                             void (*close_source)(void *source),
                                                             uint16_t max_glyphs) {
    auto *self = (lvfontio_ondiskfont_t *)port_malloc(sizeof(lvfontio_ondiskfont_t), false);
    if (self == nullptr) {
        close_source(reader.context);
        return nullptr;
    }
    memset(self, 0, sizeof(*self));
    self->base.type = &lvfontio_ondiskfont_type;
    self->use_gc_allocator = false;
    self->file = qv_const_none;
    self->close_source = close_source;
    self->file_is_open = true;
    self->reader = reader;
    bool no_memory;
    if (!build(self, max_glyphs, &no_memory)) {
        port_free(self);
        return nullptr;
    }
    return self;
}

// The font record itself is freed last, and only when it lives on the port heap. The pointer is
// dead to the caller then, whereas a font on the collected heap can still be asked whether it is
// deinitialised.
void common_hal_lvfontio_ondiskfont_deinit(lvfontio_ondiskfont_t *self) {
    bool outside = !self->use_gc_allocator;
    close_file(self);
    free_cache(self);
    if (outside) {
        port_free(self);
    }
}

bool common_hal_lvfontio_ondiskfont_deinited(lvfontio_ondiskfont_t *self) {
    return !self->file_is_open;
}

// The size of a single cell; a full-width glyph covers two of them.
void common_hal_lvfontio_ondiskfont_get_dimensions(lvfontio_ondiskfont_t *self, uint16_t *width, uint16_t *height) {
    *width = self->info.header.default_advance_width;
    *height = self->info.header.font_size;
}

// Returns the glyph's cell with one reference added, or -1 when the font is closed, the glyph is
// missing or unreadable, or no cell can be had.
int16_t common_hal_lvfontio_ondiskfont_cache_glyph(lvfontio_ondiskfont_t *self, uint32_t codepoint,
                                                   bool *full_width) {
    *full_width = false;
    if (!self->file_is_open) {
        return -1;
    }
    uint16_t n = self->max_glyphs;
    for (uint32_t k = 0; k < n; k++) {
        // The search starts where free_cell would start for this codepoint, 65 in 20 cells at cell
        // 5, but goes through all cells, because a glyph may have been put elsewhere.
        uint32_t i = (codepoint % n + k) % n;
        if (self->codepoints[i] != codepoint) {
            continue;
        }
        // The search can meet the right half first: for a pair in cells 6 and 7 and a start at 7,
        // this steps back to 6 so that both halves get counted.
        if (i > 0 && self->codepoints[i - 1] == codepoint) {
            i--; // the left half of a full-width glyph
        }
        self->reference_counts[i]++;
        if (i + 1 < n && self->codepoints[i + 1] == codepoint) {
            self->reference_counts[i + 1]++;
            *full_width = true;
        }
        return (int16_t)i;
    }
    int32_t id = lvfontio_glyph_id(&self->reader, &self->info, codepoint);
    lvfontio_glyph_t glyph;
    if (id < 0 || lvfontio_read_glyph(&self->reader, &self->info, (uint32_t)id, &glyph) != LVFONTIO_OK) {
        return -1;
    }
    // Anything wider than one cell gets two: with a half width of 8, an advance of 9 already does.
    bool wide = glyph.advance > self->half_width_px;
    int32_t cell = free_cell(self, codepoint % n, wide);
    if (cell < 0) {
        return -1;
    }
    uint32_t cells = wide ? 2 : 1;
    uint16_t cell_width = self->info.header.default_advance_width;
    // Overwriting the codepoint is what evicts the old glyph. The count starts at 1 for the
    // caller's own reference.
    for (uint32_t c = 0; c < cells; c++) {
        self->codepoints[cell + c] = codepoint;
        self->reference_counts[cell + c] = 1;
    }
    int32_t x1 = cell * cell_width, x2 = x1 + (int32_t)cells * cell_width;
    // The cells may still show an evicted glyph, and the new one need not cover all of their
    // pixels.
    for (int32_t y = 0; y < self->bitmap->height; y++) {
        for (int32_t x = x1; x < x2; x++) {
            displayio_bitmap_write_pixel(self->bitmap, (int16_t)x, (int16_t)y, 0);
        }
    }
    paint_t paint = {self, &glyph, x1, x2};
    lvfontio_read_glyph_pixels(&self->reader, &self->info, &glyph, paint_pixel, &paint);
    // Only the columns of the changed cells are marked, at full height: cell 3 of width 8, full
    // width, gives 24 to 40.
    displayio_area_t area = {(int16_t)x1, 0, (int16_t)x2, (int16_t)self->bitmap->height, nullptr};
    displayio_bitmap_set_dirty_area(self->bitmap, &area);
    *full_width = wide;
    return (int16_t)cell;
}

// Only lowers the count: the glyph stays cached, and can be found again, until free_cell gives its
// cell away. A full-width glyph needs a call for each of its two cells. Cells out of range or
// already at zero are ignored.
void common_hal_lvfontio_ondiskfont_release_glyph(lvfontio_ondiskfont_t *self, uint32_t cell) {
    if (cell < self->max_glyphs && self->reference_counts[cell] > 0) {
        self->reference_counts[cell]--;
    }
}
