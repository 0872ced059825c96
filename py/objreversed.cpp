// reversed(seq): a __reversed__ method's result, or seq[len - 1] ... seq[0].
#include "py/argcheck.h"
#include "py/objiter.h"
#include "py/runtime.h"

// Yields a sequence's items from last to first by subscripting, without copying the sequence.
// Construction hands over to the argument's own __reversed__ if it has one; otherwise the length
// is read once and cur_index counts down from it to 0.
struct reversed_t {
    qv_obj_base_t base;
    qv_obj_t seq;
    size_t cur_index; // items still to yield
};

static qv_obj_t reversed_make_new(const qv_obj_type_t *type, size_t n_args, size_t n_kw, const qv_obj_t *args) {
    (void)type;
    qv_arg_check_num_sig(n_args, n_kw, QV_OBJ_FUN_MAKE_SIG(1, 1, false));
    qv_obj_t dest[2];
    qv_load_method_maybe(args[0], QV_QSTR___reversed__, dest);
    if (dest[0] != QV_OBJ_NULL) {
        return qv_call_method_n_kw(0, 0, dest);
    }
    reversed_t *self = qv_obj_malloc(reversed_t, &qv_type_reversed);
    self->cur_index = (size_t)QV_OBJ_SMALL_INT_VALUE(qv_obj_len(args[0]));
    self->seq = args[0];
    return QV_OBJ_FROM_PTR(self);
}

static qv_obj_t reversed_iternext(qv_obj_t self_in) {
    reversed_t *self = QV_OBJ_TO_PTR(self_in);
    if (self->cur_index == 0) {
        return QV_OBJ_NULL;
    }
    // Lowered before the fetch because the count is one above the index: with 3 items left, item 2
    // is next.
    self->cur_index -= 1;
    return qv_obj_subscr(self->seq, QV_OBJ_NEW_SMALL_INT(self->cur_index), QV_OBJ_SENTINEL);
}

QV_DEFINE_CONST_OBJ_TYPE(qv_type_reversed, QV_QSTR_reversed, QV_TYPE_FLAG_ITER_IS_NEXT, make_new, reversed_make_new,
                         iter, reversed_iternext);
