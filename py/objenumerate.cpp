// enumerate(iterable, start=0): (count, item) pairs.
#include "py/argcheck.h"
#include "py/objiter.h"
#include "py/objtuple.h"
#include "py/runtime.h"

// The count is an integer object, small while it fits: a start near the
// largest machine word (or beyond it) counts on into big integers.
struct enumerate_t {
    qv_obj_base_t base;
    qv_obj_t iter;
    // The count for the next pair, not the one handed out last.
    qv_obj_t cur;
};

static qv_obj_t enumerate_make_new(const qv_obj_type_t *type, size_t n_args, size_t n_kw, const qv_obj_t *args) {
    (void)type;
    enum { ARG_iterable, ARG_start };
    static const qv_arg_t allowed_args[] = {
        {QV_QSTR_iterable, QV_ARG_REQUIRED | QV_ARG_OBJ, {.u_obj = QV_OBJ_NULL}},
        {QV_QSTR_start, QV_ARG_OBJ, {.u_rom_obj = QV_ROM_INT(0)}},
    };
    qv_arg_val_t vals[QV_ARRAY_SIZE(allowed_args)];
    qv_arg_parse_all_kw_array(n_args, n_kw, args, QV_ARRAY_SIZE(allowed_args), allowed_args, vals);
    enumerate_t *self = qv_obj_malloc(enumerate_t, &qv_type_enumerate);
    // The null buffer asks for an iterator that does not live in the caller's stack storage, as it
    // has to outlast this call.
    self->iter = qv_getiter(vals[ARG_iterable].u_obj, nullptr);
    qv_obj_t start = vals[ARG_start].u_obj;
    // An integer object is kept as it is, so a big start is not squeezed into a machine word;
    // other objects have to convert.
    self->cur = qv_obj_is_int(start) ? start : qv_obj_new_int(qv_obj_get_int(start));
    return QV_OBJ_FROM_PTR(self);
}

bool qv_enumerate_next_pair(qv_obj_t self_in, qv_obj_t *pair) {
    enumerate_t *self = QV_OBJ_TO_PTR(self_in);
    // The item is fetched before the count moves, so at the end of the iterable both cur and the
    // caller's two-element pair stay untouched.
    qv_obj_t item = qv_iternext(self->iter);
    if (item == QV_OBJ_NULL) {
        return false;
    }
    pair[0] = self->cur;
    pair[1] = item;
    qv_int_t next;
    // The sum is formed in a machine word and used only if it still fits a small integer;
    // otherwise generic addition takes over. A start of 5 counts 5, 6, 7.
    if (qv_obj_is_small_int(self->cur) && qv_small_int_fits(next = QV_OBJ_SMALL_INT_VALUE(self->cur) + 1)) {
        self->cur = QV_OBJ_NEW_SMALL_INT(next);
    } else {
        self->cur = qv_binary_op(QV_BINARY_OP_ADD, self->cur, QV_OBJ_NEW_SMALL_INT(1));
    }
    return true;
}

static qv_obj_t enumerate_iternext(qv_obj_t self_in) {
    qv_obj_t pair[2];
    if (!qv_enumerate_next_pair(self_in, pair)) {
        return QV_OBJ_NULL;
    }
    return qv_obj_new_tuple(2, pair);
}

QV_DEFINE_CONST_OBJ_TYPE(qv_type_enumerate, QV_QSTR_enumerate, QV_TYPE_FLAG_ITER_IS_NEXT, make_new,
                         enumerate_make_new, iter, enumerate_iternext);
