// NoneType: the immediate word None has only a print slot.
#include "py/print.h"
#include "py/runtime.h"

static void none_print(const qv_print_t *print, qv_obj_t self_in, qv_print_kind_t kind) {
    qv_print_str(print, kind == PRINT_JSON ? "null" : "None");
}

QV_DEFINE_CONST_OBJ_TYPE(qv_type_NoneType, QV_QSTR_NoneType, QV_TYPE_FLAG_JSON_PRINTABLE, print, none_print);
