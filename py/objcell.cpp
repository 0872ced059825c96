// Cells: the boxes that hold variables shared between a function and the
// functions nested in it.
#include "py/objfun.h"
#include "py/runtime.h"

// Nameless and without slots: cells never reach Python code as values.
QV_DEFINE_CONST_OBJ_TYPE(qv_type_cell, QV_QSTRnull, QV_TYPE_FLAG_NONE);

qv_obj_t qv_obj_new_cell(qv_obj_t obj) {
    qv_obj_cell_t *o = qv_obj_malloc(qv_obj_cell_t, &qv_type_cell);
    o->obj = obj;
    return QV_OBJ_FROM_PTR(o);
}

qv_obj_t qv_obj_cell_get(qv_obj_t self_in) {
    const qv_obj_cell_t *self = QV_OBJ_TO_PTR(self_in);
    return self->obj;
}

void qv_obj_cell_set(qv_obj_t self_in, qv_obj_t obj) {
    qv_obj_cell_t *self = QV_OBJ_TO_PTR(self_in);
    self->obj = obj;
}
