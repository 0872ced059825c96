// The iterator over an object that has __getitem__ but no iterator of its
// own: obj[0], obj[1] ... until the method raises exactly StopIteration or
// exactly IndexError (a subclass of either propagates).
#include "py/objexcept.h"
#include "py/objiter.h"
#include "py/runtime.h"

struct getitem_it_t {
    qv_obj_base_t base;
    qv_obj_t args[3]; // the bound method pair (method, self), then the index
};
static_assert(sizeof(getitem_it_t) <= sizeof(qv_obj_iter_buf_t), "fits the caller's iteration buffer");

static qv_obj_t getitem_it_iternext(qv_obj_t self_in) {
    getitem_it_t *self = QV_OBJ_TO_PTR(self_in);
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        qv_obj_t value = qv_call_method_n_kw(1, 0, self->args);
        nlr_pop();
        self->args[2] = QV_OBJ_NEW_SMALL_INT(QV_OBJ_SMALL_INT_VALUE(self->args[2]) + 1);
        return value;
    }
    qv_obj_t exc = (qv_obj_t)(uintptr_t)nlr.ret_val;
    const qv_obj_type_t *type = qv_obj_get_type(exc);
    if (type == &qv_type_StopIteration || type == &qv_type_IndexError) {
        return QV_OBJ_NULL;
    }
    nlr_jump(nlr.ret_val);
}

QV_DEFINE_CONST_OBJ_TYPE(qv_type_it, QV_QSTR_iterator, QV_TYPE_FLAG_ITER_IS_NEXT, iter, getitem_it_iternext);

qv_obj_t qv_obj_new_getitem_iter(qv_obj_t *method_pair, qv_obj_iter_buf_t *iter_buf) {
    getitem_it_t *self = iter_buf != nullptr ? (getitem_it_t *)iter_buf : m_new_obj(getitem_it_t);
    self->base.type = &qv_type_it;
    self->args[0] = method_pair[0];
    self->args[1] = method_pair[1];
    self->args[2] = QV_OBJ_NEW_SMALL_INT(0);
    return QV_OBJ_FROM_PTR(self);
}
