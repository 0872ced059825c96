// The bitmapfilter module: filters on 16-bit byte-swapped RGB565 bitmaps.
#pragma once

#include "py/obj.h"

extern const qv_obj_module_t bitmapfilter_module;
