/*
 * Does the integer arithmetic on half-open rectangles: copying, shifting, clipping, merging,
 * measuring and mapping one rectangle inside another. The functions keep no state and write
 * results through the pointers they are given. Width, height and size expect ordered corners,
 * which displayio_area_canon establishes.
 */
#include "shared-module/displayio/area.h"

#include <algorithm>
#include <utility>

const displayio_buffer_transform_t null_transform = {0, 0, 1, 1, 1, 0, 0, false, false, false};

void displayio_area_copy(const displayio_area_t *src, displayio_area_t *dst) {
    dst->x1 = src->x1;
    dst->y1 = src->y1;
    dst->x2 = src->x2;
    dst->y2 = src->y2;
}

void displayio_area_shift(displayio_area_t *area, int16_t dx, int16_t dy) {
    area->x1 = int16_t(area->x1 + dx);
    area->y1 = int16_t(area->y1 + dy);
    area->x2 = int16_t(area->x2 + dx);
    area->y2 = int16_t(area->y2 + dy);
}

bool displayio_area_compute_overlap(const displayio_area_t *a, const displayio_area_t *b, displayio_area_t *out) {
    out->x1 = std::max(a->x1, b->x1);
    out->x2 = std::min(a->x2, b->x2);
    // Equality counts as no overlap because x2 is exclusive: 0..10 and 10..20 share no pixel.
    if (out->x1 >= out->x2) {
        return false;
    }
    out->y1 = std::max(a->y1, b->y1);
    out->y2 = std::min(a->y2, b->y2);
    return out->y1 < out->y2;
}

bool displayio_area_empty(const displayio_area_t *a) {
    return a->x1 == a->x2 || a->y1 == a->y2;
}

void displayio_area_canon(displayio_area_t *a) {
    if (a->x1 > a->x2) {
        std::swap(a->x1, a->x2);
    }
    if (a->y1 > a->y2) {
        std::swap(a->y1, a->y2);
    }
}

void displayio_area_union(const displayio_area_t *a, const displayio_area_t *b, displayio_area_t *out) {
    if (displayio_area_empty(a)) {
        displayio_area_copy(b, out);
        return;
    }
    if (displayio_area_empty(b)) {
        displayio_area_copy(a, out);
        return;
    }
    // All four results are held in locals before the first write, since out may be a or b.
    int16_t x1 = std::min(a->x1, b->x1), y1 = std::min(a->y1, b->y1);
    int16_t x2 = std::max(a->x2, b->x2), y2 = std::max(a->y2, b->y2);
    out->x1 = x1;
    out->y1 = y1;
    out->x2 = x2;
    out->y2 = y2;
}

uint16_t displayio_area_width(const displayio_area_t *a) {
    return uint16_t(a->x2 - a->x1);
}

uint16_t displayio_area_height(const displayio_area_t *a) {
    return uint16_t(a->y2 - a->y1);
}

uint32_t displayio_area_size(const displayio_area_t *a) {
    // The cast comes before the multiplication; two uint16_t values would be promoted to int, and
    // 65535 * 65535 overflows a 32-bit int.
    return uint32_t(displayio_area_width(a)) * displayio_area_height(a);
}

bool displayio_area_equal(const displayio_area_t *a, const displayio_area_t *b) {
    return a->x1 == b->x1 && a->y1 == b->y1 && a->x2 == b->x2 && a->y2 == b->y2;
}

void displayio_area_transform_within(bool mirror_x, bool mirror_y, bool transpose_xy, const displayio_area_t *area,
                                     const displayio_area_t *whole, displayio_area_t *out) {
    int16_t x1 = area->x1, x2 = area->x2, y1 = area->y1, y2 = area->y2;
    if (mirror_x) {
        // The ends trade places so that the result stays ordered and half-open: with whole 0..100,
        // area 10..30 becomes 70..90.
        x1 = int16_t(whole->x1 + whole->x2 - area->x2);
        x2 = int16_t(whole->x1 + whole->x2 - area->x1);
    }
    if (mirror_y) {
        y1 = int16_t(whole->y1 + whole->y2 - area->y2);
        y2 = int16_t(whole->y1 + whole->y2 - area->y1);
    }
    if (transpose_xy) {
        // Offsets from the origin of whole are exchanged, not raw coordinates. whole is still read
        // after out->x1 is written, so out may be area but not whole.
        out->x1 = int16_t(y1 - whole->y1 + whole->x1);
        out->x2 = int16_t(y2 - whole->y1 + whole->x1);
        out->y1 = int16_t(x1 - whole->x1 + whole->y1);
        out->y2 = int16_t(x2 - whole->x1 + whole->y1);
    } else {
        out->x1 = x1;
        out->x2 = x2;
        out->y1 = y1;
        out->y2 = y2;
    }
}
