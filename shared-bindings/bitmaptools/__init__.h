// The bitmaptools module: drawing and copying on displayio bitmaps.
#pragma once

#include "py/enum.h"

extern const qv_obj_type_t bitmaptools_blendmode_type;
extern const qv_obj_type_t bitmaptools_dither_algorithm_type;
extern const qv_obj_module_t bitmaptools_module;
