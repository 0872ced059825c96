// The vectorio module: filled circles, rectangles and polygons as layers.
#pragma once

#include "py/obj.h"

extern const qv_obj_type_t vectorio_circle_type;
extern const qv_obj_type_t vectorio_rectangle_type;
extern const qv_obj_type_t vectorio_polygon_type;
extern const qv_obj_module_t vectorio_module;
