// The geometry objects of vectorio and their pixel tests. color_index is
// stored as the user's index plus one in 16 bits: what a covered pixel
// returns, 0 meaning uncovered.
#pragma once

#include <cstdint>

#include "py/obj.h"
#include "shared-module/vectorio/VectorShape.h"

struct vectorio_circle_t {
    qv_obj_base_t base;
    uint16_t radius;
    uint16_t color_index;
    vectorio_event_t on_dirty;
    qv_obj_t draw_protocol_instance;
};

struct vectorio_rectangle_t {
    qv_obj_base_t base;
    uint16_t width;
    uint16_t height;
    uint16_t color_index;
    vectorio_event_t on_dirty;
    qv_obj_t draw_protocol_instance;
};

struct vectorio_polygon_t {
    qv_obj_base_t base;
    int16_t *points_list; // x0, y0, x1, y1, ...
    uint16_t len;         // int16 values: twice the points
    uint16_t color_index;
    vectorio_event_t on_dirty;
    qv_obj_t draw_protocol_instance;
};

void common_hal_vectorio_circle_get_area(qv_obj_t circle, displayio_area_t *out_area);
uint32_t common_hal_vectorio_circle_get_pixel(qv_obj_t circle, int16_t x, int16_t y);
void common_hal_vectorio_rectangle_get_area(qv_obj_t rectangle, displayio_area_t *out_area);
uint32_t common_hal_vectorio_rectangle_get_pixel(qv_obj_t rectangle, int16_t x, int16_t y);
void common_hal_vectorio_polygon_get_area(qv_obj_t polygon, displayio_area_t *out_area);
uint32_t common_hal_vectorio_polygon_get_pixel(qv_obj_t polygon, int16_t x, int16_t y);
// Replaces the points from a list of (x, y) tuples; a failure part-way
// leaves the polygon with none.
void common_hal_vectorio_polygon_set_points(vectorio_polygon_t *self, qv_obj_t points);
qv_obj_t common_hal_vectorio_polygon_get_points(vectorio_polygon_t *self);
