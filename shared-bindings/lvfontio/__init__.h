// The lvfontio module: fonts read from files glyph by glyph.
#pragma once

#include "py/obj.h"

extern const qv_obj_module_t lvfontio_module;
