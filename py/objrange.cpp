// range and its iterator.
//
// The bounds are signed machine integers; lengths and element values are
// computed in 64 bits so that ranges near the ends of the 32-bit range
// neither report a wrong length nor iterate past their stop.
#include "py/argcheck.h"
#include "py/objexcept.h"
#include "py/objtype.h"
#include "py/objiter.h"
#include "py/objint.h"
#include "py/runtime.h"
#include "py/sequence.h"

// Implements range as an immutable record of start, stop and step whose length and elements are
// worked out on demand, not stored. Truth, len() and indexing start from range_len; indexing then
// turns a position into an element with range_value_at. Slicing maps the slice's positions through
// the same helper and yields another range. Looping takes a separate path: range_getiter copies
// the three numbers into an iterator record, and range_it_iternext advances that copy without
// consulting the range again. range_make_new rejects a zero step, which is what lets range_len
// divide by it.
struct range_t {
    qv_obj_base_t base;
    qv_int_t start;
    qv_int_t stop;
    qv_int_t step;
};

// The iterator's record is in py/objiter.h, for the interpreter loop.
typedef qv_obj_range_it_t range_it_t;
// range_getiter casts the caller's buffer to this record, so a record that outgrew the buffer
// would overwrite the caller's memory.
static_assert(sizeof(range_it_t) <= sizeof(qv_obj_iter_buf_t), "fits the caller's iteration buffer");

// ---- the iterator -----------------------------------------------------------------------

static qv_obj_t range_it_iternext(qv_obj_t self_in) {
    range_it_t *self = QV_OBJ_TO_PTR(self_in);
    // The stop is exclusive in both directions, so the comparison depends on the sign of the step.
    // A zero step counts as exhausted, since cur would otherwise never move.
    if (self->step > 0 ? self->cur >= self->stop : (self->step == 0 || self->cur <= self->stop)) {
        return QV_OBJ_NULL;
    }
    qv_obj_t value = qv_obj_new_int(self->cur);
    // The value to return is already boxed, so cur can move on. With 32-bit integers, cur
    // 2147483640, stop 2147483647 and step 10 overflow here; parking cur on the stop makes the
    // next call report the end.
    if (__builtin_add_overflow(self->cur, self->step, &self->cur)) {
        self->cur = self->stop; // the next value would lie beyond the stop
    }
    return value;
}

QV_DEFINE_CONST_OBJ_TYPE(qv_type_range_it, QV_QSTR_iterator, QV_TYPE_FLAG_ITER_IS_NEXT, iter, range_it_iternext);

static qv_obj_t range_getiter(qv_obj_t o, qv_obj_iter_buf_t *iter_buf) {
    range_t *self = QV_OBJ_TO_PTR(o);
    // Without a caller's buffer the record goes on the heap. Either way it holds its own copy of
    // the bounds.
    range_it_t *it = iter_buf != nullptr ? (range_it_t *)iter_buf : m_new_obj(range_it_t);
    it->base.type = &qv_type_range_it;
    it->cur = self->start;
    it->stop = self->stop;
    it->step = self->step;
    return QV_OBJ_FROM_PTR(it);
}

// ---- the range --------------------------------------------------------------------------

static int64_t range_len(const range_t *self) {
    const int64_t span = (int64_t)self->stop - self->start;
    int64_t len;
    if (self->step > 0) {
        // Adding step - 1 rounds the division up, so a partial last stride still counts: range(0,
        // 10, 3) has span 10 and gives (10 + 2) / 3 = 4, for 0, 3, 6 and 9. A stop behind the
        // start gives zero or less, which the return turns into 0.
        len = (span + self->step - 1) / self->step;
    } else if (self->step == -1) {
        len = -span;
    } else {
        // The same rounding mirrored: range(10, 0, -3) has span -10 and gives (-10 - 3 + 1) / -3 =
        // 4, for 10, 7, 4 and 1.
        len = (span + self->step + 1) / self->step;
    }
    return len < 0 ? 0 : len;
}

// start + step * i, which a caller has checked to lie in the 32-bit range or
// checks here.
static qv_int_t range_value_at(const range_t *self, int64_t i) {
    int64_t value = (int64_t)self->start + (int64_t)self->step * i;
    // Narrowing and comparing back detects a value that does not fit. Real elements lie between
    // start and stop, but a slice may ask for position -1 or len, which can fall outside them.
    if (value != (qv_int_t)value) {
        qv_raise_OverflowError_varg(QV_ERROR_TEXT("%q too large"), (qstr)QV_QSTR_range);
    }
    return (qv_int_t)value;
}

static void range_print(const qv_print_t *print, qv_obj_t o, qv_print_kind_t kind) {
    (void)kind;
    range_t *self = QV_OBJ_TO_PTR(o);
    qv_printf(print, "range(%d, %d", (int)self->start, (int)self->stop);
    // A step of 1 is left out but the start is not, so range(5) prints as range(0, 5).
    if (self->step == 1) {
        qv_print_str(print, ")");
    } else {
        qv_printf(print, ", %d)", (int)self->step);
    }
}

static qv_obj_t range_make_new(const qv_obj_type_t *type, size_t n_args, size_t n_kw, const qv_obj_t *args) {
    qv_arg_check_num_sig(n_args, n_kw, QV_OBJ_FUN_MAKE_SIG(1, 3, false));
    (void)type;
    range_t *self = qv_obj_malloc(range_t, &qv_type_range);
    self->start = 0;
    self->step = 1;
    if (n_args == 1) {
        self->stop = qv_obj_get_int(args[0]);
    } else {
        self->start = qv_obj_get_int(args[0]);
        self->stop = qv_obj_get_int(args[1]);
        if (n_args == 3) {
            self->step = qv_obj_get_int(args[2]);
            if (self->step == 0) {
                qv_raise_ValueError_varg(QV_ERROR_TEXT("%q step cannot be zero"), (qstr)QV_QSTR_range);
            }
        }
    }
    return QV_OBJ_FROM_PTR(self);
}

static qv_obj_t range_unary_op(qv_unary_op_t op, qv_obj_t self_in) {
    range_t *self = QV_OBJ_TO_PTR(self_in);
    switch (op) {
        case QV_UNARY_OP_BOOL:
            return qv_obj_new_bool(range_len(self) > 0);
        case QV_UNARY_OP_LEN: {
            int64_t len = range_len(self);
            // The truth test needs only the sign of the length, but len() must return a small
            // integer, so a longer range raises here.
            if (len > QV_SMALL_INT_MAX) {
                qv_raise_OverflowError_varg(QV_ERROR_TEXT("%q too large"), (qstr)QV_QSTR_range);
            }
            return QV_OBJ_NEW_SMALL_INT(len);
        }
        case QV_UNARY_OP_HASH:
            // Equality is identity, so the identity hash agrees with it.
            return QV_OBJ_NEW_SMALL_INT((qv_uint_t)self_in);
        default:
            return QV_OBJ_NULL;
    }
}

static qv_obj_t range_subscr(qv_obj_t self_in, qv_obj_t index, qv_obj_t value) {
    if (value != QV_OBJ_SENTINEL) {
        return QV_OBJ_NULL; // immutable
    }
    range_t *self = QV_OBJ_TO_PTR(qv_obj_cast_to_native_base(self_in, &qv_type_range));
    int64_t len = range_len(self);
    if (qv_obj_is_type(index, &qv_type_slice)) {
        // Every resolved bound lies within [-1, len], so each product fits in
        // 64 bits; the results are checked against the 32-bit range.
        if (len > INT32_MAX) {
            qv_raise_OverflowError_varg(QV_ERROR_TEXT("%q too large"), (qstr)QV_QSTR_range);
        }
        qv_bound_slice_t slice;
        qv_obj_slice_indices(index, (size_t)len, &slice);
        int64_t step = (int64_t)self->step * slice.step;
        range_t *result = qv_obj_malloc(range_t, &qv_type_range);
        // Positions are mapped with the old step, while the new step is the product. range(0, 10,
        // 3)[::2] has length 4, resolves to 0, 4, 2 and becomes range(0, 12, 6), which yields 0
        // and 6.
        result->start = range_value_at(self, slice.start);
        result->stop = range_value_at(self, slice.stop);
        if (step != (qv_int_t)step) {
            qv_raise_OverflowError_varg(QV_ERROR_TEXT("%q too large"), (qstr)QV_QSTR_range);
        }
        result->step = (qv_int_t)step;
        return QV_OBJ_FROM_PTR(result);
    }
    qv_int_t i = qv_get_index_value(self->base.type, index);
    // A negative index counts from the end: for range(0, 10, 3), index -1 becomes position 3 and
    // so 9. An index still negative after this is out of range.
    int64_t pos = i < 0 ? (int64_t)i + len : i;
    if (pos < 0 || pos >= len) {
        qv_raise_IndexError_varg(QV_ERROR_TEXT("%q index out of range"), (qstr)QV_QSTR_range);
    }
    return qv_obj_new_int(range_value_at(self, pos));
}

static void range_attr(qv_obj_t self_in, qstr attr, qv_obj_t *dest) {
    if (dest[0] != QV_OBJ_NULL) {
        return; // read-only
    }
    range_t *self = QV_OBJ_TO_PTR(self_in);
    if (attr == QV_QSTR_start) {
        dest[0] = qv_obj_new_int(self->start);
    } else if (attr == QV_QSTR_stop) {
        dest[0] = qv_obj_new_int(self->stop);
    } else if (attr == QV_QSTR_step) {
        dest[0] = qv_obj_new_int(self->step);
    }
}

QV_DEFINE_CONST_OBJ_TYPE(qv_type_range, QV_QSTR_range, QV_TYPE_FLAG_NONE, make_new, range_make_new, attr, range_attr,
                         print, range_print, unary_op, range_unary_op, subscr, range_subscr, iter, range_getiter);
