/*
 * Draws on, copies between, blends and dithers bitmaps one pixel at a time. Pixel access goes
 * through get, which yields 0 outside a bitmap, and put, which drops such a write, so a loop may
 * step over an edge. Each tool also works out the rectangle it may change and hands it to
 * mark_dirty, which clips it before narrowing. Lines and polygons share plot_line; blending and
 * dithering share the helpers that undo a swapped 565 byte order. No state is kept between calls
 * beyond the bitmaps themselves.
 */
#include "shared-module/bitmaptools/__init__.h"

#include <cmath>
#include <cstring>

#include "py/misc.h"
#include "py/objlist.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "shared/runtime/interrupt_char.h"

namespace {

// ---- clipped pixel access --------------------------------------------------------------

bool inside(const displayio_bitmap_t *b, int64_t x, int64_t y) {
    // The coordinates are 64 bits wide so that callers can add offsets to 32-bit values without
    // wrapping before this test. The upper bounds are exclusive, so a bitmap of width 0 holds no
    // pixel.
    return x >= 0 && y >= 0 && x < b->width && y < b->height;
}

uint32_t get(displayio_bitmap_t *b, int64_t x, int64_t y) {
    // The test must come before the narrowing: 65536 cast to int16_t becomes 0 and would read
    // column 0. A caller cannot tell the 0 of an outside pixel from a stored 0.
    return inside(b, x, y) ? common_hal_displayio_bitmap_get_pixel(b, (int16_t)x, (int16_t)y) : 0;
}

void put(displayio_bitmap_t *b, int64_t x, int64_t y, uint32_t value) {
    if (inside(b, x, y)) {
        displayio_bitmap_write_pixel(b, (int16_t)x, (int16_t)y, value);
    }
}

int64_t clamp(int64_t v, int64_t low, int64_t high) {
    return v < low ? low : v > high ? high : v;
}

// Marks x1..x2 x y1..y2 (exclusive ends) dirty, clipped to the bitmap
// first so that huge coordinates survive the area's 16 bits. Nothing is
// marked for an empty rectangle.
void mark_dirty(displayio_bitmap_t *b, int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
    // With a width of 320, columns -5 to 100000 become 0 to 320, while 400 to 500 become 320 to
    // 320, which counts as empty.
    x1 = clamp(x1, 0, b->width);
    x2 = clamp(x2, 0, b->width);
    y1 = clamp(y1, 0, b->height);
    y2 = clamp(y2, 0, b->height);
    if (x1 >= x2 || y1 >= y2) {
        // Read-only bitmaps refuse even an empty change.
        if (b->read_only) {
            displayio_raise_read_only();
        }
        return;
    }
    displayio_area_t area = {(int16_t)x1, (int16_t)y1, (int16_t)x2, (int16_t)y2, nullptr};
    displayio_bitmap_set_dirty_area(b, &area);
}

void mark_all_dirty(displayio_bitmap_t *b) {
    mark_dirty(b, 0, 0, b->width, b->height);
}

// A float coordinate as an integer, truncated; out-of-range values are held
// at a bound that lies outside every bitmap.
int32_t truncate_coordinate(float v) {
    // The test is negated so that NaN, which fails every ordered comparison, takes this branch
    // too. Casting NaN to an integer would be undefined.
    if (!(v > -65536.0f)) {
        return -65536;
    }
    if (v > 65536.0f) {
        return 65536;
    }
    return (int32_t)v;
}

// ---- lines ------------------------------------------------------------------------------

// Bresenham's line from (x1, y1) to (x2, y2). The error term starts at D / 2
// and loses d per step along the major axis, taking a minor step and
// gaining D each time it goes negative; after k steps the minor axis has
// therefore moved max(0, ceil((k * d - D / 2) / D)) times. That closed form
// lets the walk start and stop at the bitmap's edges, so a line reaching far
// outside costs no more than one across the bitmap.
void plot_line(displayio_bitmap_t *b, int64_t x1, int64_t y1, int64_t x2, int64_t y2, uint32_t value) {
    // A single point, with both ends equal, is handled here too. Past this branch and the next
    // both axes differ, so D below is at least 1 and can divide.
    if (x1 == x2) {
        int64_t from = clamp(y1 < y2 ? y1 : y2, 0, b->height - 1);
        int64_t to = clamp(y1 < y2 ? y2 : y1, 0, b->height - 1);
        for (int64_t y = from; y <= to && b->height > 0; y++) {
            put(b, x1, y, value);
        }
        return;
    }
    if (y1 == y2) {
        int64_t from = clamp(x1 < x2 ? x1 : x2, 0, b->width - 1);
        int64_t to = clamp(x1 < x2 ? x2 : x1, 0, b->width - 1);
        for (int64_t x = from; x <= to && b->width > 0; x++) {
            put(b, x, y1, value);
        }
        return;
    }
    // The longer axis becomes the major one, so one step along it moves the minor axis by at most
    // one and leaves no gap. From (0, 0) to (2, 5) steep is true; a tie goes to x.
    bool steep = (y2 > y1 ? y2 - y1 : y1 - y2) > (x2 > x1 ? x2 - x1 : x1 - x2);
    int64_t a_major = steep ? y1 : x1, a_minor = steep ? x1 : y1;
    int64_t b_major = steep ? y2 : x2, b_minor = steep ? x2 : y2;
    // With the ends swapped the major axis always runs upwards, so two points give the same pixels
    // in either order. The minor axis may still run down, which step records.
    if (a_major > b_major) {
        int64_t t = a_major;
        a_major = b_major;
        b_major = t;
        t = a_minor;
        a_minor = b_minor;
        b_minor = t;
    }
    int64_t D = b_major - a_major;
    int64_t d = b_minor > a_minor ? b_minor - a_minor : a_minor - b_minor;
    int64_t step = b_minor > a_minor ? 1 : -1;
    int64_t error0 = D / 2;
    int64_t major_limit = steep ? b->height : b->width;
    // Keeps k where the major coordinate is on the bitmap. With a_major = -10, D = 50 and a limit
    // of 20, k runs from 10 to 29, which is major 0 to 19. A line starting past the limit gets
    // last = -1 and draws nothing.
    int64_t first = clamp(-a_major, 0, D);
    int64_t last = clamp(major_limit - 1 - a_major, -1, D);
    for (int64_t k = first; k <= last; k++) {
        // For D = 5 and d = 2, error0 is 2 and behind runs -2, 0, 2, 4, 6, 8 for k = 0 to 5.
        // Rounded up, minor_steps is 0, 0, 1, 1, 2, 2, so the walk ends exactly on the second
        // point.
        int64_t behind = k * d - error0;
        int64_t minor_steps = behind > 0 ? (behind + D - 1) / D : 0;
        int64_t major = a_major + k;
        int64_t minor = a_minor + step * minor_steps;
        if (steep) {
            put(b, minor, major, value);
        } else {
            put(b, major, minor, value);
        }
    }
}

// ---- dithering --------------------------------------------------------------------------

struct dither_term_t {
    // dx and dy are offsets from the current pixel and dl is the share of the error sent there. dx
    // is mirrored on rows walked leftwards. dy indexes the three working rows, so it must stay
    // within 0 to 2.
    int8_t dx, dy, dl;
};

// count says how many terms are used. mx is the margin beside each working row and must be at
// least the largest dx in either direction, or errors at the edge would land outside the row.
struct dither_info_t {
    uint8_t count, mx, dl;
    dither_term_t terms[4];
};

// Shares of the quantisation error in 1/256: dl goes to the next pixel in
// scan order, the terms to the pixels around it.
const dither_info_t dither_tables[] = {
    {4, 2, 32, {{2, 0, 32}, {-1, 1, 32}, {0, 1, 32}, {0, 2, 32}}}, // Atkinson
    {3, 1, 112, {{-1, 1, 48}, {0, 1, 80}, {1, 1, 16}, {0, 0, 0}}}, // Floyd-Steinberg
};

// 0x1234 becomes 0x3412; bits above the low 16 are dropped. Applying it twice restores a 16-bit
// value.
uint16_t swap16(uint32_t v) {
    return (uint16_t)(((v & 0xFF) << 8) | ((v >> 8) & 0xFF));
}

bool colorspace_is_swapped(displayio_colorspace_t c) {
    return c == DISPLAYIO_COLORSPACE_RGB565_SWAPPED || c == DISPLAYIO_COLORSPACE_BGR565_SWAPPED;
}

bool colorspace_is_bgr(displayio_colorspace_t c) {
    return c == DISPLAYIO_COLORSPACE_BGR565 || c == DISPLAYIO_COLORSPACE_BGR565_SWAPPED;
}

// Writes one source row as brightness from 0 to 255. A row past the bottom leaves the buffer as it
// was, which does no harm because dither never outputs such a row.
void dither_fill_row(displayio_bitmap_t *source, displayio_colorspace_t colorspace, int32_t y, int16_t *row) {
    if (y >= source->height) {
        return;
    }
    for (int32_t x = 0; x < source->width; x++) {
        uint32_t p = get(source, x, y);
        // An 8-bit pixel is taken as brightness directly, whatever the colorspace says.
        if (source->bits_per_value == 8) {
            row[x] = (int16_t)p;
            continue;
        }
        if (colorspace_is_swapped(colorspace)) {
            p = swap16(p);
        }
        uint32_t high = (p >> 8) & 0xF8, green = (p >> 3) & 0xFC, low = (p << 3) & 0xFF;
        uint32_t red = colorspace_is_bgr(colorspace) ? low : high;
        uint32_t blue = colorspace_is_bgr(colorspace) ? high : low;
        // The weights add up to 261 rather than 256 because the widened channels stop at 248 and
        // 252. White, 0xFFFF, gives 65344 >> 8 = 255.
        row[x] = (int16_t)((154 * green + 78 * red + 29 * blue) >> 8);
    }
}

} // namespace

// Turns the source's corners forward into dest to find a bounding box, then visits the box's
// pixels and maps each one back into the source. Working backwards leaves no holes when scale
// enlarges. The source pixel is picked by truncation, without smoothing.
void common_hal_bitmaptools_rotozoom(displayio_bitmap_t *dest, int32_t ox, int32_t oy, bitmaptools_rect_t dest_clip,
                                     displayio_bitmap_t *source, int32_t px, int32_t py,
                                     bitmaptools_rect_t source_clip, float angle, float scale,
                                     bitmaptools_option_t skip_index) {
    float s = sinf(angle);
    float c = cosf(angle);
    // The box starts inverted, from the clip's opposite edges, so that the corners below pull it
    // open.
    int32_t minx = dest_clip.x2, maxx = dest_clip.x1, miny = dest_clip.y2, maxy = dest_clip.y1;
    // The corners are those of the whole source relative to the pivot (px, py), not of
    // source_clip, so the box and the dirty area can be larger than what is painted.
    const int32_t us[2] = {-px, source->width - px};
    const int32_t vs[2] = {-py, source->height - py};
    for (int32_t u : us) {
        for (int32_t v : vs) {
            float fu = (float)u, fv = (float)v;
            int32_t X = truncate_coordinate((float)ox + (fu * c - fv * s) * scale);
            int32_t Y = truncate_coordinate((float)oy + (fu * s + fv * c) * scale);
            minx = X < minx ? X : minx;
            maxx = X > maxx ? X : maxx;
            miny = Y < miny ? Y : miny;
            maxy = Y > maxy ? Y : maxy;
        }
    }
    minx = minx < dest_clip.x1 ? dest_clip.x1 : minx;
    maxx = maxx > dest_clip.x2 - 1 ? dest_clip.x2 - 1 : maxx;
    miny = miny < dest_clip.y1 ? dest_clip.y1 : miny;
    maxy = maxy > dest_clip.y2 - 1 ? dest_clip.y2 - 1 : maxy;
    mark_dirty(dest, minx, miny, (int64_t)maxx + 1, (int64_t)maxy + 1);

    // These are the terms of the inverse transform, so scale must not be zero. A step of one
    // column adds dv_col to u and takes du_col from v; a step of one row adds du_col to u and
    // dv_col to v. At angle 0 and scale 2, dv_col is 0.5 and a source pixel spans two columns.
    float dv_col = c / scale;
    float du_col = s / scale;
    float fox = (float)ox, foy = (float)oy;
    float rowu = (float)px - (fox * dv_col + foy * du_col) + (float)miny * du_col;
    float rowv = (float)py - (foy * dv_col - fox * du_col) + (float)miny * dv_col;
    for (int32_t y = miny; y <= maxy; y++) {
        float u = rowu + (float)minx * dv_col;
        float v = rowv - (float)minx * du_col;
        for (int32_t x = minx; x <= maxx; x++) {
            // The bounds are tested as floats, before the cast, since -0.5 would truncate to 0 and
            // smear the first column outwards.
            if (u >= (float)source_clip.x1 && u < (float)source_clip.x2 && v >= (float)source_clip.y1 &&
                v < (float)source_clip.y2) {
                uint32_t value = get(source, (int32_t)u, (int32_t)v);
                if (!skip_index.present || value != skip_index.value) {
                    put(dest, x, y, value);
                }
            }
            u += dv_col;
            v -= du_col;
        }
        rowu += du_col;
        rowv += dv_col;
    }
}

void common_hal_bitmaptools_blit(displayio_bitmap_t *dest, displayio_bitmap_t *source, int32_t x, int32_t y,
                                 bitmaptools_rect_t from, bitmaptools_option_t skip_source_index,
                                 bitmaptools_option_t skip_dest_index) {
    // The end is computed in 64 bits because x plus the width of the rectangle may exceed 32 bits.
    int64_t x2 = (int64_t)x + from.x2 - from.x1, y2 = (int64_t)y + from.y2 - from.y1;
    mark_dirty(dest, x, y, x2 < dest->width ? x2 : dest->width, y2 < dest->height ? y2 : dest->height);
    // Walk against the direction of the shift, so that a copy within one
    // bitmap never reads a pixel it has already written.
    bool backwards_x = from.x1 < x, backwards_y = from.y1 < y;
    int32_t columns = from.x2 - from.x1, rows = from.y2 - from.y1;
    for (int32_t j = 0; j < rows; j++) {
        int32_t sy = backwards_y ? from.y2 - 1 - j : from.y1 + j;
        int64_t dy = (int64_t)y + sy - from.y1;
        if (dy < 0 || dy >= dest->height) {
            continue;
        }
        for (int32_t i = 0; i < columns; i++) {
            // Moving columns 0 to 3 to x = 1 within one bitmap copies 3 to 4, then 2 to 3, and so
            // on. Going forwards, 0 would overwrite 1 before 1 was read.
            int32_t sx = backwards_x ? from.x2 - 1 - i : from.x1 + i;
            int64_t dx = (int64_t)x + sx - from.x1;
            if (dx < 0 || dx >= dest->width) {
                continue;
            }
            uint32_t value = get(source, sx, sy);
            // Target pixels that hold the skipped value are kept, whatever the source has there.
            // The test reads the value from before this copy, since a target position is visited
            // once.
            if (skip_dest_index.present && get(dest, dx, dy) == skip_dest_index.value) {
                continue;
            }
            if (skip_source_index.present && value == skip_source_index.value) {
                continue;
            }
            put(dest, dx, dy, value);
        }
    }
}

// Takes the elements row by row. The index i also advances for pixels that are skipped or clipped,
// which keeps data in step with the rectangle.
void common_hal_bitmaptools_arrayblit(displayio_bitmap_t *self, const void *data, size_t element_size,
                                      bitmaptools_rect_t rect, bitmaptools_option_t skip_index) {
    const uint8_t *bytes = (const uint8_t *)data;
    size_t i = 0;
    for (int32_t y = rect.y1; y < rect.y2; y++) {
        for (int32_t x = rect.x1; x < rect.x2; x++, i++) {
            uint32_t value;
            // The elements are copied out with memcpy because data need not be aligned for 16-bit
            // or 32-bit loads.
            if (element_size == 2) {
                uint16_t v;
                memcpy(&v, bytes + 2 * i, 2);
                value = v;
            } else if (element_size == 4) {
                int32_t v;
                memcpy(&v, bytes + 4 * i, 4);
                value = (uint32_t)v;
            } else {
                value = bytes[i * element_size];
            }
            // The comparison uses the element before the bitmask cuts it. With a mask of 0x0F,
            // element 0x12 is stored as 2 but is not skipped by a skip value of 2.
            if (skip_index.present && value == skip_index.value) {
                continue;
            }
            put(self, x, y, value & self->bitmask);
        }
    }
    mark_dirty(self, rect.x1, rect.y1, rect.x2, rect.y2);
}

// Rows are read in chunks of whole pixels and elements (384 is a multiple
// of 3 and of 4), so a wide bitmap needs no row-sized buffer on the stack.
#define READINTO_CHUNK (384)

void common_hal_bitmaptools_readinto(displayio_bitmap_t *self, qv_obj_t file, int bits_per_pixel, int element_size,
                                     bool reverse_pixels_in_element, bool swap_bytes_in_element, bool reverse_rows) {
    // Marked before the first read, because a read can raise part way and the rows stored until
    // then stay in the bitmap.
    mark_all_dirty(self);
    uint64_t row_bits = (uint64_t)bits_per_pixel * self->width;
    uint64_t element_bits = 8 * (uint64_t)element_size;
    // A row in the file is padded to whole elements. Ten 1-bit pixels with 4-byte elements take 1
    // element, so 4 bytes are read per row.
    uint64_t row_bytes = (uint64_t)element_size * ((row_bits + element_bits - 1) / element_bits);
    uint8_t chunk[READINTO_CHUNK];
    for (int32_t row = 0; row < self->height; row++) {
        int32_t y = reverse_rows ? self->height - 1 - row : row;
        for (uint64_t offset = 0; offset < row_bytes; offset += READINTO_CHUNK) {
            uint32_t len = (uint32_t)(row_bytes - offset < READINTO_CHUNK ? row_bytes - offset : READINTO_CHUNK);
            int error = 0;
            qv_uint_t got = qv_stream_rw(file, chunk, len, &error, QV_STREAM_RW_READ);
            // The error is checked before the count, so a failing stream raises its own OSError,
            // and a read that merely comes up short raises EOFError.
            if (error != 0) {
                qv_raise_OSError(error);
            }
            if (got != len) {
                qv_raise_msg(&qv_type_EOFError, nullptr);
            }
            // Reverses the bytes of each element in place, so 11 22 33 44 becomes 44 33 22 11.
            // This has to happen before pixels are taken out, as their positions refer to the
            // swapped order.
            if (swap_bytes_in_element && element_size > 1) {
                for (uint32_t i = 0; i + element_size <= len; i += element_size) {
                    for (int k = 0; k < element_size / 2; k++) {
                        uint8_t t = chunk[i + k];
                        chunk[i + k] = chunk[i + element_size - 1 - k];
                        chunk[i + element_size - 1 - k] = t;
                    }
                }
            }
            // The pixels whose bits start in this chunk lie wholly in it.
            uint64_t first = offset * 8 / bits_per_pixel;
            // With 16-bit pixels and a width of 200, the first chunk holds pixels 0 to 191 and the
            // second, of 16 bytes, pixels 192 to 199. The next line drops padding pixels beyond
            // the width.
            uint64_t end = (offset + len) * 8 / bits_per_pixel;
            end = end < self->width ? end : self->width;
            for (uint64_t x = first; x < end; x++) {
                uint32_t at = (uint32_t)(x * bits_per_pixel / 8 - offset);
                uint32_t value;
                if (bits_per_pixel < 8) {
                    uint32_t per_byte = 8 / bits_per_pixel;
                    uint32_t k = (uint32_t)(x % per_byte);
                    // With 4 bits per pixel, pixel 0 comes from the low half of the byte; with
                    // reverse_pixels_in_element its shift is 4 and it comes from the high half.
                    uint32_t shift = (reverse_pixels_in_element ? per_byte - 1 - k : k) * bits_per_pixel;
                    value = (chunk[at] >> shift) & ((1u << bits_per_pixel) - 1);
                } else if (bits_per_pixel == 8) {
                    value = chunk[at];
                } else if (bits_per_pixel == 16) {
                    uint16_t v;
                    memcpy(&v, chunk + at, 2);
                    value = v;
                } else if (bits_per_pixel == 24) {
                    // The first byte ends up in the highest place here, while the 16-bit and
                    // 32-bit cases use the processor's own byte order.
                    value = ((uint32_t)chunk[at] << 16) | ((uint32_t)chunk[at + 1] << 8) | chunk[at + 2];
                } else {
                    memcpy(&value, chunk + at, 4);
                }
                put(self, (int64_t)x, y, value & self->bitmask);
            }
        }
    }
}

void common_hal_bitmaptools_fill_region(displayio_bitmap_t *dest, bitmaptools_rect_t rect, uint32_t value) {
    // The corners may come in any order. An x1 of 10 and an x2 of 4 fill columns 4 to 9, as the
    // larger end is exclusive.
    int64_t x1 = clamp(rect.x1 < rect.x2 ? rect.x1 : rect.x2, 0, dest->width);
    int64_t x2 = clamp(rect.x1 < rect.x2 ? rect.x2 : rect.x1, 0, dest->width);
    int64_t y1 = clamp(rect.y1 < rect.y2 ? rect.y1 : rect.y2, 0, dest->height);
    int64_t y2 = clamp(rect.y1 < rect.y2 ? rect.y2 : rect.y1, 0, dest->height);
    mark_dirty(dest, x1, y1, x2, y2);
    for (int64_t y = y1; y < y2; y++) {
        for (int64_t x = x1; x < x2; x++) {
            put(dest, x, y, value);
        }
    }
}

// Floods outwards from (x, y) through pixels that touch by a side and hold replaced_color_value.
// It ends because a painted pixel no longer matches, which requires the two values to differ.
void common_hal_bitmaptools_boundary_fill(displayio_bitmap_t *dest, int32_t x, int32_t y, uint32_t fill_color_value,
                                          uint32_t replaced_color_value) {
    // The queue is a list of positions packed as small integers, read from
    // a moving head and compacted now and then, so that a fill costs time
    // in proportion to its pixels.
    auto at = [](int32_t px, int32_t py) { return QV_OBJ_NEW_SMALL_INT(px + py * 32768); };
    qv_obj_t queue = qv_obj_new_list(0, nullptr);
    qv_obj_list_append(queue, at(x, y));
    size_t head = 0;
    int32_t minx = x, maxx = x, miny = y, maxy = y;
    size_t len;
    qv_obj_t *items;
    // The storage pointer is fetched again on each pass, because an append may have moved the
    // list's items.
    while (qv_obj_list_get(queue, &len, &items), head < len) {
        qv_int_t packed = QV_OBJ_SMALL_INT_VALUE(items[head++]);
        // Position (5, 2) is packed as 5 + 2 * 32768 = 65541, and the remainder and quotient give
        // 5 and 2 back. This works for non-negative coordinates, which the edge tests below ensure
        // for neighbours.
        int32_t px = (int32_t)(packed % 32768), py = (int32_t)(packed / 32768);
        // Compacts once more than 64 entries and over half the list have been read, for example at
        // head 65 of 129. A move then copies fewer entries than were read since the last one.
        if (head > 64 && head * 2 > len) {
            memmove(items, items + head, (len - head) * sizeof(qv_obj_t));
            qv_obj_list_set_len(queue, len - head);
            head = 0;
        }
        // A pixel can be queued once by each of its neighbours; the later arrivals find it painted
        // and stop here.
        if (get(dest, px, py) != replaced_color_value) {
            continue;
        }
        put(dest, px, py, fill_color_value);
        if (py > 0) {
            qv_obj_list_append(queue, at(px, py - 1));
        }
        if (px > 0) {
            qv_obj_list_append(queue, at(px - 1, py));
        }
        if (px + 1 < dest->width) {
            qv_obj_list_append(queue, at(px + 1, py));
        }
        if (py + 1 < dest->height) {
            qv_obj_list_append(queue, at(px, py + 1));
        }
        qv_handle_pending(QV_HANDLE_PENDING_CALLBACKS_ONLY);
        if (qv_hal_is_interrupted()) {
            return;
        }
        minx = px < minx ? px : minx;
        maxx = px > maxx ? px : maxx;
        miny = py < miny ? py : miny;
        maxy = py > maxy ? py : maxy;
    }
    // The box starts as the single pixel (x, y), so that pixel is marked even when nothing
    // matched.
    mark_dirty(dest, minx, miny, (int64_t)maxx + 1, (int64_t)maxy + 1);
}

void common_hal_bitmaptools_draw_line(displayio_bitmap_t *dest, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                      uint32_t value) {
    // Both ends of a line are painted, so the exclusive ends of the dirty area are one further.
    // The sum is 64-bit since the coordinate may be the largest int32_t.
    mark_dirty(dest, x1 < x2 ? x1 : x2, y1 < y2 ? y1 : y2, (int64_t)(x1 > x2 ? x1 : x2) + 1,
               (int64_t)(y1 > y2 ? y1 : y2) + 1);
    plot_line(dest, x1, y1, x2, y2, value);
}

void common_hal_bitmaptools_draw_polygon(displayio_bitmap_t *dest, const int32_t *xs, const int32_t *ys,
                                         size_t count, uint32_t value, bool close) {
    if (count == 0) {
        return;
    }
    int32_t minx = xs[0], maxx = xs[0], miny = ys[0], maxy = ys[0];
    for (size_t i = 1; i < count; i++) {
        minx = xs[i] < minx ? xs[i] : minx;
        maxx = xs[i] > maxx ? xs[i] : maxx;
        miny = ys[i] < miny ? ys[i] : miny;
        maxy = ys[i] > maxy ? ys[i] : maxy;
    }
    mark_dirty(dest, minx, miny, (int64_t)maxx + 1, (int64_t)maxy + 1);
    // Neighbouring sides share a corner, which is painted twice with the same value. For a single
    // point this loop does nothing, and the point is plotted only if close is set.
    for (size_t i = 0; i + 1 < count; i++) {
        plot_line(dest, xs[i], ys[i], xs[i + 1], ys[i + 1], value);
    }
    if (close) {
        plot_line(dest, xs[count - 1], ys[count - 1], xs[0], ys[0], value);
    }
}

void common_hal_bitmaptools_draw_circle(displayio_bitmap_t *dest, int32_t x, int32_t y, int32_t radius,
                                        uint32_t value) {
    mark_dirty(dest, (int64_t)x - radius, (int64_t)y - radius, (int64_t)x + radius + 1, (int64_t)y + radius + 1);
    int32_t i = 0, r = radius;
    int16_t d = (int16_t)(3 - 2 * radius);
    // Every point lies i from the centre on one axis and r >= i on the
    // other, so once i passes the bitmap's size (the centre is inside it)
    // nothing more can be seen.
    int32_t visible = dest->width > dest->height ? dest->width : dest->height;
    // Walks one eighth of the circle and mirrors it. For radius 3, d starts at -3 and the offsets
    // (i, r) are (0, 3), (1, 3) and (2, 2). Radius 0 paints just the centre.
    while (r >= i && i <= visible) {
        put(dest, (int64_t)x + i, (int64_t)y + r, value);
        put(dest, (int64_t)x - i, (int64_t)y + r, value);
        put(dest, (int64_t)x + i, (int64_t)y - r, value);
        put(dest, (int64_t)x - i, (int64_t)y - r, value);
        put(dest, (int64_t)x + r, (int64_t)y + i, value);
        put(dest, (int64_t)x - r, (int64_t)y + i, value);
        put(dest, (int64_t)x + r, (int64_t)y - i, value);
        put(dest, (int64_t)x - r, (int64_t)y - i, value);
        // A positive d means the next point would lie too far out, so r shrinks by one. The update
        // uses r from before that step.
        if (d > 0) {
            d = (int16_t)(d + 4 * (i - r) + 10);
            r--;
        } else {
            d = (int16_t)(d + 4 * i + 6);
        }
        i++;
    }
}

void common_hal_bitmaptools_replace_color(displayio_bitmap_t *dest, uint32_t old_color, uint32_t new_color) {
    mark_all_dirty(dest);
    for (int32_t x = 0; x < dest->width; x++) {
        for (int32_t y = 0; y < dest->height; y++) {
            if (get(dest, x, y) == old_color) {
                put(dest, x, y, new_color);
            }
        }
    }
}

namespace {

// 64-bit products: factors above 1 make the screen product overflow 32 bits.
struct blend_t {
    // F1 and F2 are the factors in 1/256, A is their combined opacity and K is what source 2
    // leaves of source 1. Factors of 0.5 give F1 = F2 = 128, A = 128 + 128 - 64 = 192 and K = 128.
    int64_t F1, F2, A, K;
    bitmaptools_blendmode_t mode;

    int32_t channel(int64_t c1, int64_t c2) const {
        // With both factors 0 there is no opacity to divide by.
        if (A == 0) {
            return 0;
        }
        if (mode == BITMAPTOOLS_BLENDMODE_SCREEN) {
            return (int32_t)((F1 * c1 + F2 * c2 - (F1 * c1) * (F2 * c2) / 65536) / A);
        }
        // Dividing by A undoes the darkening from partial opacity. With both factors 0.5, channels
        // 200 and 100 give (12800 + 12800) / 192 = 133; the screen branch above gives 33400 / 192
        // = 173.
        return (int32_t)((F2 * c2 + K * (F1 * c1) / 256) / A);
    }
};

// One source alone, each 565 field scaled by its factor within the field.
uint32_t scale565(uint32_t p, int32_t factor) {
    // Each field is scaled in place and the mask drops the fraction that slides into the field
    // below. Red 0xF800 at factor 128 becomes 0x7C00, masked to 0x7800, so 31 turns into 15.
    return (uint32_t)((((int32_t)(p & 0xF800) * factor / 256) & 0xF800) |
                      (((int32_t)(p & 0x07E0) * factor / 256) & 0x07E0) | (((int32_t)(p & 0x1F) * factor / 256) & 0x1F));
}

} // namespace

void common_hal_bitmaptools_alphablend(displayio_bitmap_t *dest, displayio_bitmap_t *source1,
                                       displayio_bitmap_t *source2, displayio_colorspace_t colorspace, float factor1,
                                       float factor2, bitmaptools_blendmode_t blendmode,
                                       bitmaptools_option_t skip_source1_index,
                                       bitmaptools_option_t skip_source2_index) {
    mark_all_dirty(dest);
    blend_t blend;
    blend.F1 = (int32_t)(factor1 * 256.0f);
    blend.F2 = (int32_t)(factor2 * 256.0f);
    blend.A = blend.F1 + blend.F2 - blend.F1 * blend.F2 / 256;
    blend.K = 256 - blend.F2;
    blend.mode = blendmode;
    bool swapped = colorspace_is_swapped(colorspace);
    // The size is that of dest; a smaller source reads as 0 beyond its edge. Both sources are read
    // before the write at the same position, so dest may be one of them.
    for (int32_t y = 0; y < dest->height; y++) {
        for (int32_t x = 0; x < dest->width; x++) {
            uint32_t p1 = get(source1, x, y), p2 = get(source2, x, y);
            if (colorspace == DISPLAYIO_COLORSPACE_L8) {
                bool skip1 = skip_source1_index.present && (p1 & 0xFF) == (skip_source1_index.value & 0xFF);
                bool skip2 = skip_source2_index.present && (p2 & 0xFF) == (skip_source2_index.value & 0xFF);
                int32_t result;
                if (skip1 && skip2) {
                    continue;
                } else if (skip1) {
                    result = (int32_t)(blend.F2 * p2 / 256);
                } else if (skip2) {
                    result = (int32_t)(blend.F1 * p1 / 256);
                } else {
                    result = blend.channel((int32_t)p1, (int32_t)p2);
                }
                // A factor above 1 can push the result past a byte: 200 at factor 2.0 is 400 and
                // is stored as 255.
                put(dest, x, y, (uint32_t)clamp(result, 0, 255));
                continue;
            }
            // Swapped pixels are put in plain order before the skip tests, so the skip indexes are
            // compared in plain order as well.
            if (swapped) {
                p1 = swap16(p1);
                p2 = swap16(p2);
            }
            bool skip1 = skip_source1_index.present && p1 == skip_source1_index.value;
            bool skip2 = skip_source2_index.present && p2 == skip_source2_index.value;
            uint32_t result;
            if (skip1 && skip2) {
                continue;
            } else if (skip1) {
                result = scale565(p2, (int32_t)blend.F2);
            } else if (skip2) {
                result = scale565(p1, (int32_t)blend.F1);
            } else {
                // For BGR pixels r and b trade places, which makes no difference, because the
                // channels are blended alike and go back to the fields they came from.
                int32_t r = blend.channel((int32_t)((p1 >> 8) & 0xF8), (int32_t)((p2 >> 8) & 0xF8));
                int32_t g = blend.channel((int32_t)((p1 >> 3) & 0xFC), (int32_t)((p2 >> 3) & 0xFC));
                int32_t b = blend.channel((int32_t)((p1 << 3) & 0xFF), (int32_t)((p2 << 3) & 0xFF));
                result = (uint32_t)(((r << 8) & 0xF800) | ((g << 3) & 0x07E0) | ((b >> 3) & 0x1F));
            }
            put(dest, x, y, swapped ? swap16(result) : result);
        }
    }
}

// Turns the source into pure black and white by pushing each pixel's rounding error on to pixels
// not yet visited. Only three rows are held at a time, since the terms reach at most two rows
// down.
void common_hal_bitmaptools_dither(displayio_bitmap_t *dest, displayio_bitmap_t *source,
                                   displayio_colorspace_t colorspace, bitmaptools_dither_algorithm_t algorithm) {
    const dither_info_t *info = &dither_tables[algorithm];
    int32_t width = source->width;
    int32_t span = width + 2 * info->mx;
    // Three working rows with a margin each side; on the heap, since a wide
    // bitmap's rows would not fit the stack.
    int16_t *storage = (int16_t *)m_malloc_without_collect(qv_mul_size_checked(3 * sizeof(int16_t), (size_t)span));
    // The margins and the missing rows of a source lower than 3 are not written by
    // dither_fill_row, so they must start at zero.
    memset(storage, 0, 3 * sizeof(int16_t) * (size_t)span);
    int16_t *rows[3] = {storage + info->mx, storage + span + info->mx, storage + 2 * span + info->mx};
    for (int32_t i = 0; i < 3; i++) {
        dither_fill_row(source, colorspace, i, rows[i]);
    }
    // carry is not reset between rows. Rows alternate in direction, so the next pixel after a
    // row's last is the one directly below it, and it takes the error.
    int32_t carry = 0;
    for (int32_t y = 0; y < source->height; y++) {
        bool leftwards = (y & 1) != 0;
        for (int32_t n = 0; n < width; n++) {
            int32_t x = leftwards ? width - 1 - n : n;
            // A brightness of 200 becomes white and leaves q = 200 - 255 = -55. With
            // Floyd-Steinberg the next pixel gets -55 * 112 / 256 = -24 and the one below -55 * 80
            // / 256 = -17.
            int32_t e = rows[0][x] + carry;
            bool set = e > 127;
            int16_t q = (int16_t)(set ? e - 255 : e);
            for (uint8_t t = 0; t < info->count; t++) {
                const dither_term_t *term = &info->terms[t];
                int32_t at = leftwards ? x - term->dx : x + term->dx;
                rows[term->dy][at] = (int16_t)(rows[term->dy][at] + q * term->dl / 256);
            }
            carry = q * info->dl / 256;
            // The finished pixel's slot now holds its output bit. Later terms in this row point
            // ahead in walking order, so they cannot disturb it.
            rows[0][x] = set;
        }
        for (int32_t x = 0; x < width; x++) {
            uint32_t bit = rows[0][x] != 0;
            put(dest, x, y, dest->bits_per_value == 16 ? (bit ? 0xFFFF : 0) : bit);
        }
        // The finished row's buffer is reused for row y + 3. It must be refilled now, before row y
        // + 1 starts adding its errors to it.
        int16_t *done = rows[0];
        rows[0] = rows[1];
        rows[1] = rows[2];
        rows[2] = done;
        dither_fill_row(source, colorspace, y + 3, rows[2]);
    }
    // Freed before marking, because mark_all_dirty can raise and the storage would then stay
    // allocated.
    m_free(storage);
    mark_all_dirty(dest);
}
