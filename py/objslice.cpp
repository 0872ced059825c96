// slice objects and their resolution against a length (see py/sequence.h).
#include "py/argcheck.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/sequence.h"

// Builds slice objects and turns their optional, possibly negative bounds into concrete positions
// for a sequence of known length. A slice keeps start, stop and step as the objects it was given,
// so they are not checked until it is used. qv_obj_slice_indices does the resolving: slice_bound
// makes a machine integer of each bound and slice_clamp fits start and stop to the length. The
// indices method returns that result as a tuple. Separately, qv_obj_slice_as_ints turns the fields
// into integers or None without needing a length.
qv_obj_t qv_obj_new_slice(qv_obj_t start, qv_obj_t stop, qv_obj_t step) {
    qv_obj_slice_t *slice = qv_obj_malloc(qv_obj_slice_t, &qv_type_slice);
    slice->start = start;
    slice->stop = stop;
    slice->step = step;
    return QV_OBJ_FROM_PTR(slice);
}

// A slice bound as a machine integer. A big integer is clamped: any value
// beyond the small-integer range lies past either end of every sequence.
static qv_int_t slice_bound(qv_obj_t o) {
    if (qv_obj_is_type(o, &qv_type_int)) {
        return qv_obj_int_sign(o) < 0 ? QV_SMALL_INT_MIN : QV_SMALL_INT_MAX;
    }
    return qv_obj_get_int(o);
}

// Negative counts from the end, then clamped to [low, len + low].
static qv_int_t slice_clamp(qv_int_t i, qv_int_t len, qv_int_t low) {
    // With len 5 and low 0, -2 becomes 3, -9 becomes -4 and then 0, and 9 becomes 5. With low -1,
    // 9 becomes 4 and -9 becomes -1.
    if (i < 0) {
        i += len;
    }
    if (i < low) {
        return low;
    }
    return i > len + low ? len + low : i;
}

static bool is_int_bound(qv_obj_t o) {
    return o == qv_const_none || qv_obj_is_int(o);
}

static qv_obj_t int_bound(qv_obj_t o) {
    return is_int_bound(o) ? o : qv_obj_new_int(qv_obj_get_int(o));
}

qv_obj_t qv_obj_slice_as_ints(qv_obj_t self_in) {
    const qv_obj_slice_t *self = QV_OBJ_TO_PTR(self_in);
    // The usual slice already qualifies and is returned itself, without an allocation, so the
    // result may be the argument.
    if (is_int_bound(self->start) && is_int_bound(self->stop) && is_int_bound(self->step)) {
        return self_in;
    }
    qv_obj_t start = int_bound(self->start);
    qv_obj_t stop = int_bound(self->stop);
    qv_obj_t step = int_bound(self->step);
    return qv_obj_new_slice(start, stop, step);
}

void qv_obj_slice_indices(qv_obj_t self_in, size_t length, qv_bound_slice_t *result) {
    qv_obj_slice_t *self = QV_OBJ_TO_PTR(self_in);
    const qv_int_t len = (qv_int_t)length;
    qv_int_t step = 1;
    if (self->step != qv_const_none) {
        step = slice_bound(self->step);
        // A zero step would never advance, and the choice of low below depends on a step with a
        // sign.
        if (step == 0) {
            qv_raise_ValueError_varg(QV_ERROR_TEXT("%q step cannot be zero"), (qstr)QV_QSTR_slice);
        }
    }
    // A positive step walks [0, len]; a negative one [-1, len - 1].
    const qv_int_t low = step > 0 ? 0 : -1;
    // An omitted start is the end the walk begins from: 0 going forward, len - 1 going backward,
    // which is -1 for an empty sequence.
    result->start = self->start == qv_const_none ? (step > 0 ? 0 : len - 1) : slice_clamp(slice_bound(self->start), len, low);
    // The -1 for an omitted stop means just before the first item and bypasses slice_clamp, which
    // would count it from the end. For length 5, [::-1] gives 4, -1, -1, while an explicit stop of
    // -1 gives 4. Results must therefore not be resolved again.
    result->stop = self->stop == qv_const_none ? (step > 0 ? len : -1) : slice_clamp(slice_bound(self->stop), len, low);
    result->step = step;
}

static void slice_print(const qv_print_t *print, qv_obj_t o, qv_print_kind_t kind) {
    (void)kind;
    qv_obj_slice_t *self = QV_OBJ_TO_PTR(o);
    qv_print_str(print, "slice(");
    qv_obj_print_helper(print, self->start, PRINT_REPR);
    qv_print_str(print, ", ");
    qv_obj_print_helper(print, self->stop, PRINT_REPR);
    qv_print_str(print, ", ");
    qv_obj_print_helper(print, self->step, PRINT_REPR);
    qv_print_str(print, ")");
}

static qv_obj_t slice_make_new(const qv_obj_type_t *type, size_t n_args, size_t n_kw, const qv_obj_t *args) {
    // A subclass arrives here with its own type and is refused before its arguments are counted.
    if (type != &qv_type_slice) {
        qv_raise_NotImplementedError_varg(QV_ERROR_TEXT("cannot create '%q' instances"), (qstr)type->name);
    }
    qv_arg_check_num_sig(n_args, n_kw, QV_OBJ_FUN_MAKE_SIG(1, 3, false));
    // A single argument is the stop, as with range: slice(5) is slice(None, 5, None).
    if (n_args == 1) {
        return qv_obj_new_slice(qv_const_none, args[0], qv_const_none);
    }
    return qv_obj_new_slice(args[0], args[1], n_args == 3 ? args[2] : qv_const_none);
}

// Present only so that hashing a slice is refused.
static qv_obj_t slice_unary_op(qv_unary_op_t op, qv_obj_t o) {
    (void)op;
    (void)o;
    return QV_OBJ_NULL;
}

static qv_obj_t slice_indices(qv_obj_t self_in, qv_obj_t length) {
    qv_int_t len = qv_obj_get_int(length);
    // This must precede the cast to size_t, which would turn a negative length into a huge one.
    if (len < 0) {
        qv_raise_ValueError(QV_ERROR_TEXT("length should not be negative"));
    }
    qv_bound_slice_t bound;
    qv_obj_slice_indices(self_in, (size_t)len, &bound);
    qv_obj_t items[3] = {qv_obj_new_int(bound.start), qv_obj_new_int(bound.stop), qv_obj_new_int(bound.step)};
    return qv_obj_new_tuple(3, items);
}
static QV_DEFINE_CONST_FUN_OBJ_2(slice_indices_obj, slice_indices);

static void slice_attr(qv_obj_t self_in, qstr attr, qv_obj_t *dest) {
    if (dest[0] != QV_OBJ_NULL) {
        return; // read-only
    }
    qv_obj_slice_t *self = QV_OBJ_TO_PTR(self_in);
    if (attr == QV_QSTR_start) {
        dest[0] = self->start;
    } else if (attr == QV_QSTR_stop) {
        dest[0] = self->stop;
    } else if (attr == QV_QSTR_step) {
        dest[0] = self->step;
    } else if (attr == QV_QSTR_indices) {
        // Filling both places yields a bound method: the function and the slice it will receive as
        // its first argument.
        dest[0] = QV_OBJ_FROM_PTR(&slice_indices_obj);
        dest[1] = self_in;
    }
}

QV_DEFINE_CONST_OBJ_TYPE(qv_type_slice, QV_QSTR_slice, QV_TYPE_FLAG_NONE, unary_op, slice_unary_op, attr, slice_attr,
                         make_new, slice_make_new, print, slice_print);
