// Vector shapes: a geometry object (Circle, Rectangle, Polygon) holding
// size, points and colour index, and the drawing object it makes
// (VectorShape, never exposed) holding position, shader, visibility, the
// parent's transform and the dirty tracking, which takes part in groups
// through the draw protocol.
//
// Coverage is decided per pixel by the geometry's pixel test in shape
// coordinates (origin at the shape's x, y); a group's scale moves a shape
// but never enlarges it. The pixel test returns the stored colour index
// (the user's index plus one), 0 for uncovered.
//
// Areas: current_area is where the shape is now, ephemeral_dirty_area where
// it was and must be erased, both in display coordinates. Coordinates are
// worked out in 32 bits and held at the 16-bit range, so a shape far off
// the display never wraps onto it.
#pragma once

#include <cstdint>

#include "py/obj.h"
#include "shared-module/displayio/area.h"
#include "shared-module/displayio/colorspace.h"
#include "shared-module/displayio/draw_protocol.h"

// How a geometry tells its drawing object that it changed.
struct vectorio_event_t {
    void *obj; // the drawing object; null until bound
    void (*event)(void *obj);
};

struct vectorio_ishape_t {
    qv_obj_t shape;
    void (*get_area)(qv_obj_t shape, displayio_area_t *out_area);
    uint32_t (*get_pixel)(qv_obj_t shape, int16_t x, int16_t y);
};

struct vectorio_vector_shape_t {
    qv_obj_base_t base;
    vectorio_ishape_t ishape;
    qv_obj_t pixel_shader; // Palette or ColorConverter
    int16_t x;
    int16_t y;
    const displayio_buffer_transform_t *absolute_transform;
    displayio_area_t ephemeral_dirty_area;
    displayio_area_t current_area;
    bool current_area_dirty;
    bool hidden;
    bool in_group;
};

extern const qv_obj_type_t vectorio_vector_shape_type;
extern const vectorio_draw_protocol_impl_t vectorio_vector_shape_draw_protocol_impl;

// Validates the shader (TypeError naming pixel_shader) and x, y (ValueError
// naming them), binds on_dirty, and returns the drawing object.
qv_obj_t vectorio_vector_shape_make(qv_obj_t shape, const vectorio_ishape_t &ishape, qv_obj_t pixel_shader,
                                    qv_int_t x, qv_int_t y, vectorio_event_t *on_dirty);
// Notifies the drawing object bound to on_dirty.
void vectorio_notify(const vectorio_event_t *on_dirty);

qv_int_t common_hal_vectorio_vector_shape_get_x(vectorio_vector_shape_t *self);
void common_hal_vectorio_vector_shape_set_x(vectorio_vector_shape_t *self, qv_int_t x);
qv_int_t common_hal_vectorio_vector_shape_get_y(vectorio_vector_shape_t *self);
void common_hal_vectorio_vector_shape_set_y(vectorio_vector_shape_t *self, qv_int_t y);
// location: a 2-tuple of integers.
void common_hal_vectorio_vector_shape_set_location(vectorio_vector_shape_t *self, qv_obj_t location);
bool common_hal_vectorio_vector_shape_get_hidden(vectorio_vector_shape_t *self);
void common_hal_vectorio_vector_shape_set_hidden(vectorio_vector_shape_t *self, bool hidden);
qv_obj_t common_hal_vectorio_vector_shape_get_pixel_shader(vectorio_vector_shape_t *self);
void common_hal_vectorio_vector_shape_set_pixel_shader(vectorio_vector_shape_t *self, qv_obj_t pixel_shader);
// Whether display point (x, y) is covered, through the current transform.
bool common_hal_vectorio_vector_shape_contains(vectorio_vector_shape_t *self, qv_int_t x, qv_int_t y);

// The draw protocol's operations.
bool vectorio_vector_shape_fill_area(void *self, const _displayio_colorspace_t *colorspace,
                                     const displayio_area_t *area, uint32_t *mask, uint32_t *buffer);
bool vectorio_vector_shape_get_dirty_area(void *self, displayio_area_t *out_area);
void vectorio_vector_shape_update_transform(void *self, const displayio_buffer_transform_t *transform);
void vectorio_vector_shape_finish_refresh(void *self);
displayio_area_t *vectorio_vector_shape_get_refresh_areas(void *self, displayio_area_t *tail);
void vectorio_vector_shape_set_dirty(void *self);
bool vectorio_vector_shape_set_in_group(void *self, bool in_group);
