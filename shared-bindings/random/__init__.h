// The random module: pseudo-random numbers from the board's generator.
#pragma once

#include "py/obj.h"

extern const qv_obj_module_t random_module;
