// The jpegio module: baseline JPEG images decoded into bitmaps. Built where
// the JPEG library is (TW_LIBRARY_JPEG): the simulated board and quorrel.
#pragma once

#include "py/obj.h"

extern const qv_obj_module_t jpegio_module;
