// The supervisor module: what runs and why, reloads, the settings file and the
// status bar, as programs see them.
#pragma once

#include "py/obj.h"

extern const qv_obj_module_t supervisor_module;

// supervisor.RunReason, its members in reason order.
extern const qv_obj_type_t supervisor_run_reason_type;
// supervisor.runtime and its type.
extern const qv_obj_type_t supervisor_runtime_type;
extern const qv_obj_base_t supervisor_runtime_obj;
// supervisor.status_bar and its type.
extern const qv_obj_type_t supervisor_status_bar_type;
extern const qv_obj_base_t supervisor_status_bar_obj;
