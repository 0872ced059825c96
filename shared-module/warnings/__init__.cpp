/*
 * Drops a warning, raises it or prints it, as the thread's warnings_action says.
 */
#include "py/runtime.h"

#include "shared-bindings/warnings/__init__.h"

// nlr_raise does not return, so the error case never falls into the default, which needs category
// to be a type object.
void common_hal_warnings_warn(qv_obj_t message, qv_obj_t category) {
    switch (QV_STATE_THREAD(warnings_action)) {
        case WARNINGS_IGNORE:
            return;
        case WARNINGS_ERROR:
            nlr_raise(qv_call_function_1(category, message));
        default:
            qv_printf(&qv_plat_print, "%q: ", (qstr)((const qv_obj_type_t *)QV_OBJ_TO_PTR(category))->name);
            qv_obj_print_helper(&qv_plat_print, message, PRINT_STR);
            qv_print_str(&qv_plat_print, "\n");
            return;
    }
}
