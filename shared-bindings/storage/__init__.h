// The storage module: mounting volumes, the drive's write permissions
// between Python and the USB host, and erasing the internal drive.
#pragma once

#include "py/obj.h"

extern const qv_obj_module_t storage_module;
