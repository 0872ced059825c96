// The rainbowio module: a colour wheel for LED effects.
#pragma once

#include <cstdint>

#include "py/obj.h"

extern const qv_obj_module_t rainbowio_module;

// The RGB888 colour at pos on the wheel.
int32_t common_hal_rainbowio_colorwheel(float pos);
