// Ellipsis and NotImplemented: constant records of one nameless type that
// prints each one's name.
#include "py/print.h"
#include "py/runtime.h"

static void singleton_print(const qv_print_t *print, qv_obj_t self_in, qv_print_kind_t kind) {
    const qv_obj_singleton_t *self = QV_OBJ_TO_PTR(self_in);
    qv_printf(print, "%q", self->name);
}

QV_DEFINE_CONST_OBJ_TYPE(qv_type_singleton, QV_QSTRnull, QV_TYPE_FLAG_NONE, print, singleton_print);

const qv_obj_singleton_t qv_const_ellipsis_obj = {{&qv_type_singleton}, QV_QSTR_Ellipsis};
const qv_obj_singleton_t qv_const_notimplemented_obj = {{&qv_type_singleton}, QV_QSTR_NotImplemented};
