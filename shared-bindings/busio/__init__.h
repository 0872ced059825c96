// The busio module.
#pragma once

#include "py/obj.h"

extern const qv_obj_module_t busio_module;
