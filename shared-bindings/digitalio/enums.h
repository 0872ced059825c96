// digitalio's enumerations: Direction, DriveMode and Pull.
#pragma once

#include "py/enum.h"

// Declares the constant types, value objects and module object that the module source defines, so
// that other native code can refer to the very same objects.
extern const qv_obj_type_t digitalio_direction_type;
extern const qv_obj_type_t digitalio_drive_mode_type;
extern const qv_obj_type_t digitalio_pull_type;
extern const tw_enum_obj_t digitalio_direction_INPUT_obj, digitalio_direction_OUTPUT_obj;
extern const tw_enum_obj_t digitalio_drive_mode_PUSH_PULL_obj, digitalio_drive_mode_OPEN_DRAIN_obj;
extern const tw_enum_obj_t digitalio_pull_UP_obj, digitalio_pull_DOWN_obj;
extern const qv_obj_module_t digitalio_module;
