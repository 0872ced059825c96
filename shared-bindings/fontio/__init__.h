// The fontio module: the built-in font type and the Glyph record.
#pragma once

#include "py/obj.h"

extern const qv_obj_module_t fontio_module;

// fontio.Glyph(bitmap, tile_index, width, height, dx, dy, shift_x, shift_y).
qv_obj_t fontio_glyph_new(qv_obj_t bitmap, qv_int_t tile_index, qv_int_t width, qv_int_t height, qv_int_t dx,
                          qv_int_t dy, qv_int_t shift_x, qv_int_t shift_y);
