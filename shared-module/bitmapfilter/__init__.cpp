/*
 * Filters bitmaps by writing straight into their pixel rows, which is why each filter first marks
 * the whole bitmap dirty. A stored pixel is byte-swapped and split into channels, computed on,
 * then packed and swapped back. Most filters need just the pixel at hand and overwrite it at once;
 * the convolution also reads neighbours, so its results wait in a scratch buffer that outlives the
 * call and is shared by later ones.
 */
#include "shared-module/bitmapfilter/__init__.h"

#include <cstring>

#include "py/runtime.h"
#include "supervisor/port_heap.h"

namespace {

// The convolution's rows of results, kept between calls (outer heap).
uint16_t *scratchpad = nullptr;
// In bytes, not items; zero while scratchpad is null.
size_t scratchpad_size = 0;

// Returns at least bytes bytes with unspecified contents. The buffer only grows, so a later
// smaller request reuses it, and a pointer from an earlier call may be stale after this one.
uint16_t *scratch(size_t bytes) {
    if (bytes > scratchpad_size) {
        uint16_t *grown = (uint16_t *)port_realloc(scratchpad, bytes, false);
        if (grown == nullptr) {
            // A failed realloc leaves the old block allocated. It is freed and both variables are
            // reset before the raise, which does not return, so the next call starts from an empty
            // state.
            port_free(scratchpad);
            scratchpad = nullptr;
            scratchpad_size = 0;
            qv_raise_msg(&qv_type_MemoryError, nullptr);
        }
        scratchpad = grown;
        scratchpad_size = bytes;
    }
    return scratchpad;
}

uint16_t swap16(uint32_t v) {
    return (uint16_t)(((v & 0xFF) << 8) | ((v >> 8) & 0xFF));
}

// A pixel in storage form at (x, y); the rows are 16-bit items.
uint16_t *row_of(displayio_bitmap_t *b, int y) {
    return (uint16_t *)(b->data + (size_t)b->stride * y);
}

bool masked(displayio_bitmap_t *mask, int x, int y) {
    return mask != nullptr && common_hal_displayio_bitmap_get_pixel(mask, (int16_t)x, (int16_t)y) != 0;
}

// Channel values at their own widths, red and blue 0 to 31 and green 0 to 63, signed so that they
// multiply with negative weights.
struct channels_t {
    int32_t r5, g6, b5;
};

channels_t channels(uint16_t stored) {
    uint16_t p = swap16(stored);
    return {p >> 11, (p >> 5) & 0x3F, p & 0x1F};
}

// Neither clamps nor masks: a value too wide for its field would spill into the neighbouring
// channel, so callers bring the channels into range first.
uint16_t pack(int32_t r5, int32_t g6, int32_t b5) {
    return swap16((uint32_t)((r5 << 11) | (g6 << 5) | b5));
}

int32_t clamp(int64_t v, int32_t low, int32_t high) {
    return v < low ? low : v > high ? high : (int32_t)v;
}

int32_t luma(uint16_t stored) {
    channels_t c = channels(stored);
    // Repeating the top bits at the bottom widens to 8 bits with full range: 31 becomes 248 | 7 =
    // 255, and 63 becomes 252 | 3 = 255.
    int32_t r8 = (c.r5 << 3) | (c.r5 >> 2), g8 = (c.g6 << 2) | (c.g6 >> 4), b8 = (c.b5 << 3) | (c.b5 >> 2);
    // The weights add up to 128, so the shift by 7 keeps the result within 0 to 255.
    return (38 * r8 + 75 * g8 + 15 * b8) >> 7;
}

void mark_all_dirty(displayio_bitmap_t *b) {
    displayio_area_t area = {0, 0, (int16_t)b->width, (int16_t)b->height, nullptr};
    displayio_bitmap_set_dirty_area(b, &area);
}

} // namespace

void shared_module_bitmapfilter_morph(displayio_bitmap_t *bitmap, displayio_bitmap_t *mask, const int32_t *weights,
                                      int k, int32_t m, int32_t b, bool threshold, int32_t offset, bool invert) {
    mark_all_dirty(bitmap);
    int width = bitmap->width, height = bitmap->height;
    int span = 2 * k + 1;
    // A ring of k + 1 result rows: row y - k goes back into the bitmap once
    // row y is done, so every kernel still reads rows that are unfiltered.
    size_t row_items = ((size_t)width + 1) / 2 * 2;
    uint16_t *ring = scratch((size_t)(k + 1) * row_items * sizeof(uint16_t));
    // Row y + 1 takes the slot of row y - k, so that row must be copied out first. With k = 1, row
    // 2 reuses row 0's slot.
    auto slot = [&](int y) { return ring + (size_t)(y % (k + 1)) * row_items; };
    for (int y = 0; y < height; y++) {
        uint16_t *out = slot(y);
        for (int x = 0; x < width; x++) {
            uint16_t original = row_of(bitmap, y)[x];
            // A masked pixel keeps its value but still counts in its neighbours' sums.
            if (masked(mask, x, y)) {
                out[x] = original;
                continue;
            }
            int64_t sr = 0, sg = 0, sb = 0;
            for (int j = 0; j < span; j++) {
                // Beyond the border the nearest edge pixel is repeated, so the weights keep their
                // full sum there.
                int yy = clamp(y + j - k, 0, height - 1);
                const uint16_t *src = row_of(bitmap, yy);
                for (int i = 0; i < span; i++) {
                    int xx = clamp(x + i - k, 0, width - 1);
                    channels_t c = channels(src[xx]);
                    int32_t w = weights[j * span + i];
                    sr += (int64_t)w * c.r5;
                    sg += (int64_t)w * c.g6;
                    sb += (int64_t)w * c.b5;
                }
            }
            // m and b are scaled by 65536: with a kernel that has a single 1 in its centre, m =
            // 65536 and b = 0 return the pixel unchanged. Green's range is about twice that of red
            // and blue, so its offset is doubled.
            int32_t r = clamp(((int64_t)m * sr + b) >> 16, 0, 31);
            int32_t g = clamp(((int64_t)m * sg + 2 * (int64_t)b) >> 16, 0, 63);
            int32_t bl = clamp(((int64_t)m * sb + b) >> 16, 0, 31);
            uint16_t result = pack(r, g, bl);
            if (threshold) {
                // White when the filtered luma less offset is below the original luma: 100 - 10 <
                // 95 gives white, or black with invert. Both values read the same with their bytes
                // swapped.
                result = ((luma(result) - offset < luma(original)) != invert) ? 0xFFFF : 0;
            }
            out[x] = result;
        }
        if (y >= k) {
            memcpy(row_of(bitmap, y - k), slot(y - k), (size_t)width * sizeof(uint16_t));
        }
    }
    // The loop above wrote back rows up to height - 1 - k; the last k are still in the ring, or
    // all of them when the bitmap has no more than k rows.
    for (int y = height - k < 0 ? 0 : height - k; y < height; y++) {
        memcpy(row_of(bitmap, y), slot(y), (size_t)width * sizeof(uint16_t));
    }
}

void shared_module_bitmapfilter_mix(displayio_bitmap_t *bitmap, displayio_bitmap_t *mask,
                                    const bitmapfilter_mix_t *w) {
    mark_all_dirty(bitmap);
    static const int32_t limits[3] = {31, 63, 31};
    for (int y = 0; y < bitmap->height; y++) {
        uint16_t *row = row_of(bitmap, y);
        for (int x = 0; x < bitmap->width; x++) {
            if (masked(mask, x, y)) {
                continue;
            }
            channels_t c = channels(row[x]);
            int32_t out[3];
            for (int i = 0; i < 3; i++) {
                // Inputs are raw channel values, so a green of 63 with weight 32768 adds 31 to
                // red. The offset column is in steps of the output channel times 65536.
                int64_t sum = (int64_t)w->m[i][0] * c.r5 + (int64_t)w->m[i][1] * c.g6 + (int64_t)w->m[i][2] * c.b5 +
                              w->m[i][3];
                out[i] = clamp(sum >> 16, 0, limits[i]);
            }
            row[x] = pack(out[0], out[1], out[2]);
        }
    }
}

void shared_module_bitmapfilter_solarize(displayio_bitmap_t *bitmap, displayio_bitmap_t *mask, int32_t t) {
    mark_all_dirty(bitmap);
    for (int y = 0; y < bitmap->height; y++) {
        uint16_t *row = row_of(bitmap, y);
        for (int x = 0; x < bitmap->width; x++) {
            int32_t Y = luma(row[x]);
            // Pixels at or below the threshold stay as they are; brighter ones are mirrored around
            // it.
            if (masked(mask, x, y) || Y <= t) {
                continue;
            }
            channels_t c = channels(row[x]);
            int32_t r8 = (c.r5 << 3) | (c.r5 >> 2), g8 = (c.g6 << 2) | (c.g6 >> 4), b8 = (c.b5 << 3) | (c.b5 >> 2);
            // In both differences the positive and negative weights each total 64, so the results
            // lie within -128 to 127 and the casts lose nothing.
            int32_t U = (int8_t)((64 * b8 - 21 * r8 - 43 * g8) >> 7);
            int32_t V = (int8_t)((64 * r8 - 54 * g8 - 10 * b8) >> 7);
            // With t = 100, a luma of 150 becomes 50; U and V are kept, so the colour difference
            // survives the inversion.
            int32_t yy = clamp(2 * t - Y, 0, 255);
            int32_t r = clamp(yy + ((91881 * V) >> 16), 0, 255);
            int32_t g = clamp(yy - ((22554 * U + 46802 * V) >> 16), 0, 255);
            int32_t bl = clamp(yy + ((116130 * U) >> 16), 0, 255);
            row[x] = swap16((uint32_t)(((r & 0xF8) << 8) | ((g & 0xFC) << 3) | (bl >> 3)));
        }
    }
}

void shared_module_bitmapfilter_lookup(displayio_bitmap_t *bitmap, displayio_bitmap_t *mask, const uint8_t *red,
                                       const uint8_t *green, const uint8_t *blue) {
    mark_all_dirty(bitmap);
    for (int y = 0; y < bitmap->height; y++) {
        uint16_t *row = row_of(bitmap, y);
        for (int x = 0; x < bitmap->width; x++) {
            if (!masked(mask, x, y)) {
                channels_t c = channels(row[x]);
                // The tables must hold values already in channel range, 0 to 31 for red and blue
                // and 0 to 63 for green, as pack does not limit them.
                row[x] = pack(red[c.r5], green[c.g6], blue[c.b5]);
            }
        }
    }
}

void shared_module_bitmapfilter_false_color(displayio_bitmap_t *bitmap, displayio_bitmap_t *mask,
                                            const uint16_t *colors) {
    mark_all_dirty(bitmap);
    for (int y = 0; y < bitmap->height; y++) {
        uint16_t *row = row_of(bitmap, y);
        for (int x = 0; x < bitmap->width; x++) {
            if (!masked(mask, x, y)) {
                // colors is in ordinary RGB565 order and is swapped on storing; luma's 0 to 255
                // matches its 256 entries.
                row[x] = swap16(colors[luma(row[x])]);
            }
        }
    }
}

void shared_module_bitmapfilter_blend(displayio_bitmap_t *dest, displayio_bitmap_t *src1, displayio_bitmap_t *src2,
                                      displayio_bitmap_t *mask, const uint8_t *table) {
    mark_all_dirty(dest);
    // Brings 5-bit channels onto the table's 64-step axes, 31 giving 63, so one table serves all
    // three channels.
    auto widen = [](int32_t c5) { return 2 * c5 + (c5 & 1); };
    for (int y = 0; y < dest->height; y++) {
        uint16_t *out = row_of(dest, y);
        // Both sources are read at dest's coordinates, so they must be at least as large. A pixel
        // is read before it is written, so dest may be one of them.
        const uint16_t *a = row_of(src1, y), *b = row_of(src2, y);
        for (int x = 0; x < dest->width; x++) {
            if (masked(mask, x, y)) {
                out[x] = a[x];
                continue;
            }
            channels_t p = channels(a[x]), q = channels(b[x]);
            // src1 selects the table's row and src2 its column; the 6-bit entry is halved to
            // return to 5 bits.
            int32_t r = table[widen(p.r5) * 64 + widen(q.r5)] >> 1;
            int32_t g = table[p.g6 * 64 + q.g6];
            int32_t bl = table[widen(p.b5) * 64 + widen(q.b5)] >> 1;
            out[x] = pack(r & 0x1F, g & 0x3F, bl & 0x1F);
        }
    }
}
