// The displayio module: its enumeration of input colour spaces and the
// module record.
#pragma once

#include "py/enum.h"

extern const qv_obj_type_t displayio_colorspace_type;
extern const tw_enum_obj_t displayio_colorspace_RGB888_obj;
extern const qv_obj_module_t displayio_module;
