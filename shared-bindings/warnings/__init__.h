// The warnings module: warnings printed, raised or ignored by one global
// filter (warnings_action in the interpreter state).
#pragma once

#include "py/obj.h"

extern const qv_obj_module_t warnings_module;

// category is Warning or a class derived from it.
void common_hal_warnings_warn(qv_obj_t message, qv_obj_t category);
