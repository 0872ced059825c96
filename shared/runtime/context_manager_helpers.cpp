/*
 * Looks deinit up by name at run time, so one function serves any type with that method.
 */
#include "shared/runtime/context_manager_helpers.h"

#include "py/runtime.h"

qv_obj_t default___exit__(size_t n_args, const qv_obj_t *args) {
    qv_obj_t dest[2];
    qv_load_method(args[0], QV_QSTR_deinit, dest);
    qv_call_method_n_kw(0, 0, dest);
    return qv_const_none;
}
QV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(default___exit___obj, 4, 4, default___exit__);
