// The terminalio module: Terminal and the built-in font FONT.
#pragma once

#include "py/obj.h"

extern const qv_obj_module_t terminalio_module;
