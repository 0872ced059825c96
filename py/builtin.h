// The builtins module, the built-in module tables and the small core modules
// (sys, errno, quorrel, __future__), and the hooks they need from the port.
#pragma once

#include "py/obj.h"
#include "py/port.h"
#include "py/vstr.h"

// ---- modules (py/objmodule.cpp) -------------------------------------------------------

// sys.modules[name] when present; otherwise a new module holding __name__,
// registered in sys.modules.
qv_obj_t qv_obj_new_module(qstr module_name);
// The built-in module of that name (from the extensible table when asked),
// or QV_OBJ_NULL. A module whose globals hold __init__ has it called.
qv_obj_t qv_module_get_builtin(qstr module_name, bool extensible);
// Stores or deletes (value null) a name assigned into builtins at run time;
// false when a name to delete is not there.
bool qv_module_builtins_override_store(qstr name, qv_obj_t value);

// Calls f with each name of the built-in module tables.
void qv_module_for_each_builtin_name(void (*f)(void *ctx, qstr name), void *ctx);

// ---- the modules ------------------------------------------------------------------------

extern const qv_obj_module_t qv_module_builtins;
extern const qv_obj_module_t qv_module_sys;
extern const qv_obj_module_t qv_module_errno;
extern const qv_obj_module_t qv_module_quorrel;
extern const qv_obj_module_t qv_module___future__;
extern const qv_obj_module_t qv_module___main__;

// The name of an error number from errno.errorcode, or 0.
qstr qv_errno_to_str(qv_obj_t errno_val);
// The text OSError messages show for an error number (decompressed into buf
// when it is a descriptive message that fits), or null when unknown.
const char *qv_common_errno_to_str(qv_obj_t errno_val, char *buf, size_t len);

// ---- built-in functions defined outside py/modbuiltins.cpp ---------------------------------

extern const qv_obj_fun_builtin_var_t qv_builtin___import___obj;
extern const qv_obj_fun_builtin_var_t qv_builtin_compile_obj;
extern const qv_obj_fun_builtin_var_t qv_builtin_eval_obj;
extern const qv_obj_fun_builtin_var_t qv_builtin_exec_obj;
extern const qv_obj_fun_builtin_var_t qv_builtin_help_obj;

// The code object that compile() returns: the compiled module function.
extern const qv_obj_type_t qv_type_code;

