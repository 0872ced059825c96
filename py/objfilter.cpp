// filter(function, iterable): the items for which function (or, with None,
// the item itself) is true.
#include "py/argcheck.h"
#include "py/objiter.h"
#include "py/runtime.h"

// filter_make_new stores the predicate and an iterator over the source, and filter_iternext then
// pulls from that iterator on demand, so no result is built ahead.
struct filter_t {
    qv_obj_base_t base;
    qv_obj_t fun; // None: test the item itself
    qv_obj_t iter;
};

static qv_obj_t filter_make_new(const qv_obj_type_t *type, size_t n_args, size_t n_kw, const qv_obj_t *args) {
    (void)type;
    qv_arg_check_num_sig(n_args, n_kw, QV_OBJ_FUN_MAKE_SIG(2, 2, false));
    filter_t *self = qv_obj_malloc(filter_t, &qv_type_filter);
    self->fun = args[0];
    self->iter = qv_getiter(args[1], nullptr);
    return QV_OBJ_FROM_PTR(self);
}

static qv_obj_t filter_iternext(qv_obj_t self_in) {
    filter_t *self = QV_OBJ_TO_PTR(self_in);
    qv_obj_t item;
    // Rejected items are skipped within one call. With None and the items 0, 3, the 0 is false and
    // 3 is returned. QV_OBJ_NULL marks the end of the source and is passed on.
    while ((item = qv_iternext(self->iter)) != QV_OBJ_NULL) {
        qv_obj_t test = self->fun == qv_const_none ? item : qv_call_function_1(self->fun, item);
        if (qv_obj_is_true(test)) {
            return item;
        }
    }
    return QV_OBJ_NULL;
}

QV_DEFINE_CONST_OBJ_TYPE(qv_type_filter, QV_QSTR_filter, QV_TYPE_FLAG_ITER_IS_NEXT, make_new, filter_make_new, iter,
                         filter_iternext);
