// The hashlib module: SHA-1 and SHA-256 digests.
#pragma once

#include "py/obj.h"

extern const qv_obj_module_t hashlib_module;
