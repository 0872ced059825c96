/*
 * Supplies the bounding boxes and pixel tests that a drawing object calls for circles, rectangles
 * and polygons, and converts polygon points to and from script lists. Each box must enclose every
 * pixel its test accepts, because pixels outside the box are never tested when drawing. Setting
 * points here does not notify the drawing object, so the caller has to do that through on_dirty.
 */
#include "shared-module/vectorio/shapes.h"

#include "py/argcheck.h"
#include "py/objlist.h"
#include "py/objtuple.h"
#include "py/runtime.h"

void common_hal_vectorio_circle_get_area(qv_obj_t circle, displayio_area_t *out_area) {
    auto *self = (vectorio_circle_t *)QV_OBJ_TO_PTR(circle);
    int16_t r = (int16_t)self->radius;
    // The upper edges are exclusive: radius 5 gives -6 to 6, which takes in the covered columns -5
    // to 5 and one spare on the low side.
    out_area->x1 = out_area->y1 = (int16_t)(-r - 1);
    out_area->x2 = out_area->y2 = (int16_t)(r + 1);
}

// The diamond test first: most interior pixels need no multiplication.
uint32_t common_hal_vectorio_circle_get_pixel(qv_obj_t circle, int16_t x, int16_t y) {
    auto *self = (vectorio_circle_t *)QV_OBJ_TO_PTR(circle);
    // Negating -32768 gives 32768, which fits uint16_t but not int16_t.
    int32_t ax = (uint16_t)(x < 0 ? -x : x), ay = (uint16_t)(y < 0 ? -y : y);
    int32_t r = (int16_t)self->radius;
    if (ax + ay <= r) {
        return self->color_index;
    }
    // Bounding each axis by r first keeps the sum of squares within 32 bits. For r = 5, (3, 4)
    // fails the diamond test but gives 25 <= 25 and is covered, while (4, 4) gives 32 and is not.
    if (ax <= r && ay <= r && ax * ax + ay * ay <= r * r) {
        return self->color_index;
    }
    return 0;
}

void common_hal_vectorio_rectangle_get_area(qv_obj_t rectangle, displayio_area_t *out_area) {
    auto *self = (vectorio_rectangle_t *)QV_OBJ_TO_PTR(rectangle);
    out_area->x1 = out_area->y1 = 0;
    out_area->x2 = (int16_t)self->width;
    out_area->y2 = (int16_t)self->height;
}

uint32_t common_hal_vectorio_rectangle_get_pixel(qv_obj_t rectangle, int16_t x, int16_t y) {
    auto *self = (vectorio_rectangle_t *)QV_OBJ_TO_PTR(rectangle);
    // Width and height are exclusive, matching the box: a width of 10 covers columns 0 to 9.
    return x >= 0 && y >= 0 && x < self->width && y < self->height ? self->color_index : 0;
}

void common_hal_vectorio_polygon_get_area(qv_obj_t polygon, displayio_area_t *out_area) {
    auto *self = (vectorio_polygon_t *)QV_OBJ_TO_PTR(polygon);
    // Starts inside out so that the first point sets all four edges.
    out_area->x1 = out_area->y1 = INT16_MAX;
    out_area->x2 = out_area->y2 = INT16_MIN;
    for (uint16_t i = 0; i + 1 < self->len; i += 2) {
        int16_t x = self->points_list[i], y = self->points_list[i + 1];
        out_area->x1 = x < out_area->x1 ? x : out_area->x1;
        out_area->y1 = y < out_area->y1 ? y : out_area->y1;
        out_area->x2 = x > out_area->x2 ? x : out_area->x2;
        out_area->y2 = y > out_area->y2 ? y : out_area->y2;
    }
}

// The winding number: non-zero fills, so self-intersecting polygons fill
// by the non-zero rule. The cross products are 64-bit: edges spanning the
// whole coordinate range overflow 32 bits.
uint32_t common_hal_vectorio_polygon_get_pixel(qv_obj_t polygon, int16_t x, int16_t y) {
    auto *self = (vectorio_polygon_t *)QV_OBJ_TO_PTR(polygon);
    uint16_t n = self->len / 2;
    if (n == 0) {
        return 0;
    }
    int winding = 0;
    const int16_t *p = self->points_list;
    for (uint16_t k = 0; k < n; k++) {
        int32_t x1 = p[2 * k], y1 = p[2 * k + 1];
        // The last point joins back to the first, so the list need not repeat it.
        uint16_t next = (uint16_t)((k + 1) % n);
        int32_t x2 = p[2 * next], y2 = p[2 * next + 1];
        int64_t L = (int64_t)(x2 - x1) * (y - y1);
        int64_t R = (int64_t)(y2 - y1) * (x - x1);
        // Only edges to the right of the point count, upward ones +1 and downward ones -1. In the
        // square (0,0), (10,0), (10,10), (0,10), the point (5,5) meets one edge and gets 1, while
        // (-5,5) meets two that cancel to 0. Testing y1 <= y < y2 counts a corner shared by two
        // edges once and ignores horizontal edges.
        if (y1 <= y) {
            if (y2 > y && R < L) {
                winding++;
            }
        } else if (y2 <= y && R > L) {
            winding--;
        }
    }
    return winding != 0 ? self->color_index : 0;
}

void common_hal_vectorio_polygon_set_points(vectorio_polygon_t *self, qv_obj_t points) {
    size_t count;
    qv_obj_t *items;
    qv_obj_list_get(points, &count, &items);
    // Both length checks come before the old points are dropped, so a list of the wrong length
    // leaves the polygon as it was.
    if (count < 3) {
        qv_raise_TypeError(QV_ERROR_TEXT("Polygon needs at least 3 points"));
    }
    // The stored length is twice the count in 16 bits: 32767 points give 65534, the largest that
    // fits.
    if (count > UINT16_MAX / 2) {
        qv_raise_ValueError_varg(QV_ERROR_TEXT("%q length must be <= %d"), QV_QSTR_points, UINT16_MAX / 2);
    }
    // Emptied first, so a failure part-way leaves a polygon that covers nothing.
    int16_t *storage = self->points_list;
    self->points_list = nullptr;
    self->len = 0;
    // Four bytes a point: two int16_t values.
    storage = (int16_t *)m_realloc(storage, 4 * count);
    for (size_t i = 0; i < count; i++) {
        qv_obj_t point = items[i];
        if (!qv_obj_is_type(point, &qv_type_tuple)) {
            qv_raise_TypeError_varg(QV_ERROR_TEXT("%q must be of type %q, not %q"), QV_QSTR_point, QV_QSTR_tuple,
                                    (qstr)qv_obj_get_type(point)->name);
        }
        size_t len;
        qv_obj_t *xy;
        qv_obj_get_array(point, &len, &xy);
        qv_arg_validate_length((qv_int_t)len, 2, QV_QSTR_point);
        storage[2 * i] = (int16_t)qv_arg_validate_int_range(qv_arg_validate_type_int(xy[0], QV_QSTR_x), INT16_MIN,
                                                            INT16_MAX, QV_QSTR_x);
        storage[2 * i + 1] = (int16_t)qv_arg_validate_int_range(qv_arg_validate_type_int(xy[1], QV_QSTR_y),
                                                                INT16_MIN, INT16_MAX, QV_QSTR_y);
    }
    // Published only once every point has been validated, so the pixel test never sees a
    // half-filled array.
    self->points_list = storage;
    self->len = (uint16_t)(2 * count);
}

// Builds a new list and new tuples each time; editing them does not alter the polygon until they
// are passed to set_points.
qv_obj_t common_hal_vectorio_polygon_get_points(vectorio_polygon_t *self) {
    uint16_t n = self->len / 2;
    qv_obj_t list = qv_obj_new_list(0, nullptr);
    for (uint16_t i = 0; i < n; i++) {
        qv_obj_t xy[2] = {QV_OBJ_NEW_SMALL_INT(self->points_list[2 * i]),
                          QV_OBJ_NEW_SMALL_INT(self->points_list[2 * i + 1])};
        qv_obj_list_append(list, qv_obj_new_tuple(2, xy));
    }
    return list;
}
