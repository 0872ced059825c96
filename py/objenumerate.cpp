// enumerate(iterable, start=0): (count, item) pairs.
#include "py/argcheck.h"
#include "py/objiter.h"
#include "py/objtuple.h"
#include "py/runtime.h"

struct enumerate_t {
    qv_obj_base_t base;
    qv_obj_t iter;
    qv_int_t cur;
};

static qv_obj_t enumerate_make_new(const qv_obj_type_t *type, size_t n_args, size_t n_kw, const qv_obj_t *args) {
    (void)type;
    enum { ARG_iterable, ARG_start };
    static const qv_arg_t allowed_args[] = {
        {QV_QSTR_iterable, QV_ARG_REQUIRED | QV_ARG_OBJ, {.u_obj = QV_OBJ_NULL}},
        {QV_QSTR_start, QV_ARG_INT, {.u_int = 0}},
    };
    qv_arg_val_t vals[QV_ARRAY_SIZE(allowed_args)];
    qv_arg_parse_all_kw_array(n_args, n_kw, args, QV_ARRAY_SIZE(allowed_args), allowed_args, vals);
    enumerate_t *self = qv_obj_malloc(enumerate_t, &qv_type_enumerate);
    self->iter = qv_getiter(vals[ARG_iterable].u_obj, nullptr);
    self->cur = vals[ARG_start].u_int;
    return QV_OBJ_FROM_PTR(self);
}

static qv_obj_t enumerate_iternext(qv_obj_t self_in) {
    enumerate_t *self = QV_OBJ_TO_PTR(self_in);
    qv_obj_t item = qv_iternext(self->iter);
    if (item == QV_OBJ_NULL) {
        return QV_OBJ_NULL;
    }
    qv_obj_t pair[2] = {qv_obj_new_int(self->cur), item};
    self->cur += 1;
    return qv_obj_new_tuple(2, pair);
}

QV_DEFINE_CONST_OBJ_TYPE(qv_type_enumerate, QV_QSTR_enumerate, QV_TYPE_FLAG_ITER_IS_NEXT, make_new,
                         enumerate_make_new, iter, enumerate_iternext);
