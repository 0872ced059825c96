// Rectangles and the buffer transform every part of the display stack shares.
//
// An area is half-open: x1, y1 inclusive, x2, y2 exclusive; it is empty when
// x1 == x2 or y1 == y2. Areas link into singly linked lists through `next`
// (the refresh areas a scene graph reports); copying an area never copies
// the link.
//
// A buffer transform maps a layer's own pixels to display pixels:
// display x = x + dx * local x (y likewise), with the axes exchanged first
// when transpose_xy is set. |dx| = |dy| = scale; the signs carry the
// mirroring of a rotated display.
#pragma once

#include <cstdint>

struct displayio_area_t {
    int16_t x1;
    int16_t y1;
    int16_t x2;
    int16_t y2;
    const displayio_area_t *next;
};

struct displayio_buffer_transform_t {
    int16_t x; // signed: groups may sit left of or above the display
    int16_t y;
    int8_t dx;
    int8_t dy;
    uint8_t scale;
    uint16_t width;
    uint16_t height;
    bool mirror_x;
    bool mirror_y;
    bool transpose_xy;
};

// The transform of a layer that has no parent.
extern const displayio_buffer_transform_t null_transform;

void displayio_area_copy(const displayio_area_t *src, displayio_area_t *dst);
void displayio_area_shift(displayio_area_t *area, int16_t dx, int16_t dy);
// False when a and b do not overlap (out is then only partly written).
bool displayio_area_compute_overlap(const displayio_area_t *a, const displayio_area_t *b, displayio_area_t *out);
bool displayio_area_empty(const displayio_area_t *a);
void displayio_area_canon(displayio_area_t *a);
// The bounding box; an empty side gives the other. out may be a or b.
void displayio_area_union(const displayio_area_t *a, const displayio_area_t *b, displayio_area_t *out);
uint16_t displayio_area_width(const displayio_area_t *a);
uint16_t displayio_area_height(const displayio_area_t *a);
uint32_t displayio_area_size(const displayio_area_t *a);
bool displayio_area_equal(const displayio_area_t *a, const displayio_area_t *b);
// area (inside whole) mirrored and transposed within whole.
void displayio_area_transform_within(bool mirror_x, bool mirror_y, bool transpose_xy, const displayio_area_t *area,
                                     const displayio_area_t *whole, displayio_area_t *out);
