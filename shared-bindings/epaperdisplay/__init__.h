// The epaperdisplay module: EPaperDisplay.
#pragma once

#include "py/obj.h"
#include "shared-module/epaperdisplay/EPaperDisplay.h"

extern const qv_obj_module_t epaperdisplay_module;
