// Generic object operations: everything here works on any word by
// dispatching through its type's slots (py/obj.h states the slot contract).
#include "py/argcheck.h"
#include "py/mpstate.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "py/port.h"

// String equality (py/objstr.cpp): equal hashes (when both known) and bytes.
bool qv_obj_str_equal(qv_obj_t str1, qv_obj_t str2);

// The complex record (py/objcomplex.cpp).
struct complex_parts_t {
    qv_obj_base_t base;
    // qv_obj_get_complex_maybe reads a complex object through this layout, so the field order and
    // types have to agree with the record that py/objcomplex.cpp builds.
    qv_float_t real;
    qv_float_t imag;
};

// ---- type names ---------------------------------------------------------------------------

qstr qv_obj_get_type_qstr(qv_obj_t o) {
    // Works for words without a header too, because qv_obj_get_type supplies a type for small
    // integers, floats, qstrs and immediates. QV_OBJ_NULL must not come here: its low bits mark it
    // as a pointer, so its type would be read from address 0.
    return qv_obj_get_type(o)->name;
}

const char *qv_obj_get_type_str(qv_obj_t o) {
    return qstr_str(qv_obj_get_type_qstr(o));
}

// ---- printing -----------------------------------------------------------------------------

void qv_obj_print_helper(const qv_print_t *print, qv_obj_t o, qv_print_kind_t kind) {
    // Containers print their items through this function again, so deep nesting uses up the C
    // stack; the check comes before any other work at each level.
    qv_cstack_check();
    // Long printouts keep USB and the display alive.
    background_callback_run_all();
    // Tested after the background callbacks have run, so an exception they left pending is seen
    // here too. Nested calls return the same way, which cuts a long printout short instead of
    // finishing it.
    if (QV_STATE_THREAD(qv_pending_exception) != QV_OBJ_NULL) {
        return; // raised at the interpreter's next check point
    }
    // Must come before the type lookup, which would follow the null word as a pointer.
    if (o == QV_OBJ_NULL) {
        qv_print_str(print, "(nil)");
        return;
    }
    const qv_obj_type_t *type = qv_obj_get_type(o);
    // Applies at each level of nesting, so a list that may be printed as JSON still raises when it
    // reaches an item whose type lacks the flag. By then the earlier part of the text has already
    // gone to the sink.
    if (kind == PRINT_JSON && !(type->flags & QV_TYPE_FLAG_JSON_PRINTABLE)) {
        qv_raise_TypeError_varg(QV_ERROR_TEXT("can't convert %q to json"), (qstr)type->name);
    }
    if (QV_OBJ_TYPE_HAS_SLOT(type, print)) {
        QV_OBJ_TYPE_GET_SLOT(type, print)(print, o, kind);
    } else {
        qv_printf(print, "<%q>", (qstr)type->name);
    }
}

void qv_obj_print(qv_obj_t o, qv_print_kind_t kind) {
    qv_obj_print_helper(&qv_sys_stdout_print, o, kind);
}

// ---- truth, identity, equality ----------------------------------------------------------

bool qv_obj_is_callable(qv_obj_t o) {
    const qv_obj_type_t *type = qv_obj_get_type(o);
    if (!QV_OBJ_TYPE_HAS_SLOT(type, call)) {
        return false;
    }
    if (type->flags & QV_TYPE_FLAG_USER_CLASS) {
        // Every class has the generic call slot; only __call__ makes an
        // instance callable.
        return qv_obj_instance_is_callable(o);
    }
    return true;
}

bool qv_obj_is_true(qv_obj_t o) {
    if (o == qv_const_false || o == qv_const_none) {
        return false;
    }
    if (o == qv_const_true) {
        return true;
    }
    // None, the bools and small integers are settled from the word alone, with no slot call.
    if (qv_obj_is_small_int(o)) {
        return QV_OBJ_SMALL_INT_VALUE(o) != 0;
    }
    const qv_obj_type_t *type = qv_obj_get_type(o);
    // Truth is asked in two steps: the type's own answer first, then its length. A type that
    // returns null for the bool operation falls through to the length.
    if (QV_OBJ_TYPE_HAS_SLOT(type, unary_op)) {
        qv_obj_t result = QV_OBJ_TYPE_GET_SLOT(type, unary_op)(QV_UNARY_OP_BOOL, o);
        if (result != QV_OBJ_NULL) {
            return result == qv_const_true;
        }
    }
    qv_obj_t len = qv_obj_len_maybe(o);
    // An object with neither a truth value nor a length counts as true; one with a length is true
    // unless the length is 0. The length is decoded without a check, so a len operation has to
    // answer with a small integer or null.
    return len == QV_OBJ_NULL || QV_OBJ_SMALL_INT_VALUE(len) != 0;
}

qv_obj_t qv_obj_id(qv_obj_t o) {
    // Small integers, floats, qstrs and immediates have no address. Their word serves as the id,
    // so equal words share one id.
    if (!qv_obj_is_obj(o)) {
        return qv_obj_new_int((qv_int_t)o); // the raw word, taken as signed
    }
    // Board addresses all fit a small integer; the host's may not.
    if (qv_small_int_fits((qv_int_t)o) && (qv_int_t)o >= 0) {
        return QV_OBJ_NEW_SMALL_INT(o);
    }
    // An address above the small-integer range, such as 0x80000000, becomes an unsigned int
    // object, so the id of a record is not negative.
    return qv_obj_new_int_from_uint((qv_uint_t)o);
}

// str and bytes: the types whose binary_op is the string one, answered by
// the string comparison rather than by a slot.
static bool is_str_or_bytes(qv_obj_t o) {
    return qv_obj_is_qstr(o) || qv_obj_is_type(o, &qv_type_str) || qv_obj_is_type(o, &qv_type_bytes);
}

qv_obj_t qv_obj_equal_not_equal(qv_binary_op_t op, qv_obj_t o1, qv_obj_t o2) {
    QV_ASSERT(op == QV_BINARY_OP_EQUAL || op == QV_BINARY_OP_NOT_EQUAL);
    qv_obj_t equal = op == QV_BINARY_OP_EQUAL ? qv_const_true : qv_const_false;
    qv_obj_t unequal = op == QV_BINARY_OP_EQUAL ? qv_const_false : qv_const_true;

    // Identity settles equality unless the type opts out. NaN shows why it can: every NaN is the
    // same word, so without the flag test NaN would compare equal to itself. Small integers skip
    // the type lookup.
    if (o1 == o2 && (qv_obj_is_small_int(o1) || !(qv_obj_get_type(o1)->flags & QV_TYPE_FLAG_EQ_IRREFLEXIVE))) {
        return equal;
    }
    // True means that only one side remains to be asked. A small integer on the left is swapped to
    // the right below, and its own type is then not consulted.
    bool second_try = qv_obj_is_small_int(o1);
    if (is_str_or_bytes(o1)) {
        // Two strings are decided here and never reach the loop. Only exact str and bytes objects
        // and qstrs count, so an instance of a str subclass takes the general path.
        if (is_str_or_bytes(o2)) {
            // A str never equals a bytes object, whatever their contents.
            if (qv_obj_get_type(o1) != qv_obj_get_type(o2)) {
                return unequal;
            }
            return qv_obj_str_equal(o1, o2) ? equal : unequal;
        }
        // The other operand moves to the left so that its type can answer. The string has no more
        // to add, hence second_try.
        qv_obj_t swap = o1;
        o1 = o2;
        o2 = swap;
        second_try = true;
    } else if (qv_obj_is_small_int(o1)) {
        if (qv_obj_is_small_int(o2)) {
            // Identical words returned earlier, and a small integer has exactly one word for each
            // value.
            return unequal; // different words
        }
        qv_obj_t swap = o1;
        o1 = o2;
        o2 = swap;
    }
    // Each side's type is asked at most once, the left first.
    for (;;) {
        const qv_obj_type_t *type = qv_obj_get_type(o1);
        // A slot is called for a foreign operand only when its type declares that it handles one.
        // Otherwise both types must be the same, so such a slot may assume that its right operand
        // has its own record layout.
        if (QV_OBJ_TYPE_HAS_SLOT(type, binary_op) &&
            ((type->flags & QV_TYPE_FLAG_EQ_ANY_TYPE) || type == qv_obj_get_type(o2))) {
            qv_binary_op_fun_t binary_op = QV_OBJ_TYPE_GET_SLOT(type, binary_op);
            // A type with its own != is asked that first. If it returns null, the == answer is
            // inverted below.
            if (op == QV_BINARY_OP_NOT_EQUAL && (type->flags & QV_TYPE_FLAG_EQ_OWN_NE)) {
                qv_obj_t result = binary_op(QV_BINARY_OP_NOT_EQUAL, o1, o2);
                if (result != QV_OBJ_NULL) {
                    return result;
                }
            }
            qv_obj_t result = binary_op(QV_BINARY_OP_EQUAL, o1, o2);
            if (result != QV_OBJ_NULL) {
                if (op == QV_BINARY_OP_EQUAL) {
                    return result;
                }
                // An equality slot may return any object, so its truth is taken and inverted. The
                // result of != on this path is therefore a plain bool.
                return qv_obj_is_true(result) ? qv_const_false : qv_const_true;
            }
        }
        if (second_try) {
            // Nobody could answer, so identity decides. This is reached with equal words only for
            // a type that is flagged irreflexive and returned no answer itself.
            return o1 == o2 ? equal : unequal;
        }
        // The swap lets the right operand's type answer, with the arguments reversed. The next
        // pass either returns its answer or ends in the identity test, so the loop runs at most
        // twice.
        second_try = true;
        qv_obj_t swap = o1;
        o1 = o2;
        o2 = swap;
    }
}

bool qv_obj_equal(qv_obj_t o1, qv_obj_t o2) {
    return qv_obj_is_true(qv_obj_equal_not_equal(QV_BINARY_OP_EQUAL, o1, o2));
}

// ---- numbers ------------------------------------------------------------------------------

bool qv_obj_get_int_maybe(qv_obj_t o, qv_int_t *value) {
    // Tests run from the cheapest form to the slot call. On a false return, *value has not been
    // written, so callers must test the result before reading it.
    if (o == qv_const_false) {
        *value = 0;
    } else if (o == qv_const_true) {
        *value = 1;
    } else if (qv_obj_is_small_int(o)) {
        *value = QV_OBJ_SMALL_INT_VALUE(o);
    } else if (qv_obj_is_type(o, &qv_type_int)) {
        *value = qv_obj_int_get_checked(o);
    } else {
        const qv_obj_type_t *type = qv_obj_get_type(o);
        if (!QV_OBJ_TYPE_HAS_SLOT(type, unary_op)) {
            return false;
        }
        qv_obj_t result = QV_OBJ_TYPE_GET_SLOT(type, unary_op)(QV_UNARY_OP_INT_MAYBE, o);
        // Only an integer answer counts; anything else would loop.
        if (result == QV_OBJ_NULL || (!qv_obj_is_int(result) && !qv_obj_is_bool(result))) {
            return false;
        }
        // The result is an integer or a bool, so the call is settled by one of the branches above
        // and the recursion is one level deep.
        return qv_obj_get_int_maybe(result, value);
    }
    return true;
}

qv_int_t qv_obj_get_int(qv_obj_t o) {
    qv_int_t value;
    if (!qv_obj_get_int_maybe(o, &value)) {
        qv_raise_TypeError_int_conversion(o);
    }
    return value;
}

qv_int_t qv_obj_get_int_truncated(qv_obj_t o) {
    if (qv_obj_is_small_int(o)) {
        return QV_OBJ_SMALL_INT_VALUE(o);
    }
    // Only a big integer is cut down to the machine word. Everything else, bools and integer-like
    // objects included, goes through qv_obj_get_int and raises TypeError when it cannot convert.
    if (qv_obj_is_type(o, &qv_type_int)) {
        return qv_obj_int_get_truncated(o);
    }
    return qv_obj_get_int(o);
}

qv_obj_t qv_obj_get_int_obj_maybe(qv_obj_t o) {
    if (qv_obj_is_bool(o)) {
        // A bool becomes the integer 0 or 1, so callers never have to handle a bool word in the
        // result.
        return QV_OBJ_NEW_SMALL_INT(o == qv_const_true);
    }
    if (qv_obj_is_int(o)) {
        return o;
    }
    const qv_obj_type_t *type = qv_obj_get_type(o);
    if (!QV_OBJ_TYPE_HAS_SLOT(type, unary_op)) {
        return QV_OBJ_NULL;
    }
    qv_obj_t result = QV_OBJ_TYPE_GET_SLOT(type, unary_op)(QV_UNARY_OP_INT_MAYBE, o);
    // A conversion may answer with a bool, which is turned into 0 or 1 here as well. A null result
    // passes this test and is returned as null below.
    if (qv_obj_is_bool(result)) {
        return QV_OBJ_NEW_SMALL_INT(result == qv_const_true);
    }
    return result != QV_OBJ_NULL && qv_obj_is_int(result) ? result : QV_OBJ_NULL;
}

bool qv_obj_get_float_maybe(qv_obj_t o, qv_float_t *value) {
    if (o == qv_const_false) {
        *value = 0;
    } else if (o == qv_const_true) {
        *value = 1;
    } else if (qv_obj_is_small_int(o)) {
        *value = (qv_float_t)QV_OBJ_SMALL_INT_VALUE(o);
    } else if (qv_obj_is_float(o)) {
        *value = qv_obj_float_get(o);
    } else if (qv_obj_is_type(o, &qv_type_int)) {
        *value = qv_obj_int_as_float_impl(o);
    } else {
        const qv_obj_type_t *type = qv_obj_get_type(o);
        if (!QV_OBJ_TYPE_HAS_SLOT(type, unary_op)) {
            return false;
        }
        qv_obj_t result = QV_OBJ_TYPE_GET_SLOT(type, unary_op)(QV_UNARY_OP_FLOAT_MAYBE, o);
        // A null result is not a float word, so "not supported" needs no test of its own and falls
        // through to the integer attempt.
        if (qv_obj_is_float(result)) {
            *value = qv_obj_float_get(result);
            return true;
        }
        // An integer-like object (an int subclass's instance, __index__)
        // converts as its integer does.
        qv_obj_t integer = qv_obj_get_int_obj_maybe(o);
        if (integer == QV_OBJ_NULL) {
            return false;
        }
        // The argument is now a small integer or an int object, both handled above, so this
        // recursion also ends after one level.
        return qv_obj_get_float_maybe(integer, value);
    }
    return true;
}

qv_float_t qv_obj_get_float(qv_obj_t o) {
    qv_float_t value;
    if (!qv_obj_get_float_maybe(o, &value)) {
        qv_raise_TypeError_varg(QV_ERROR_TEXT("can't convert %s to float"), qv_obj_get_type_str(o));
    }
    return value;
}

bool qv_obj_get_complex_maybe(qv_obj_t o, qv_float_t *real, qv_float_t *imag) {
    // Whatever converts to a float is taken as a real number with imaginary part 0, before any
    // complex conversion is tried.
    if (qv_obj_get_float_maybe(o, real)) {
        *imag = 0;
        return true;
    }
    if (!qv_obj_is_type(o, &qv_type_complex)) {
        const qv_obj_type_t *type = qv_obj_get_type(o);
        if (!QV_OBJ_TYPE_HAS_SLOT(type, unary_op)) {
            return false;
        }
        // From here o is the converted object, and the parts are read from that rather than from
        // the caller's argument.
        o = QV_OBJ_TYPE_GET_SLOT(type, unary_op)(QV_UNARY_OP_COMPLEX_MAYBE, o);
        if (o == QV_OBJ_NULL || !qv_obj_is_type(o, &qv_type_complex)) {
            return false;
        }
    }
    const complex_parts_t *c = QV_OBJ_TO_PTR(o);
    *real = c->real;
    *imag = c->imag;
    return true;
}

void qv_obj_get_complex(qv_obj_t o, qv_float_t *real, qv_float_t *imag) {
    if (!qv_obj_get_complex_maybe(o, real, imag)) {
        qv_raise_TypeError_varg(QV_ERROR_TEXT("can't convert %s to complex"), qv_obj_get_type_str(o));
    }
}

// ---- sequences ------------------------------------------------------------------------------

void qv_obj_get_array(qv_obj_t o, size_t *len, qv_obj_t **items) {
    const qv_obj_type_t *type = qv_obj_get_type(o);
    // Comparing the iter slot instead of the type admits each type that shares the tuple record.
    // The pointers handed back refer to the object's own storage, not to a copy, so a change to a
    // list can make them stale.
    if (QV_OBJ_TYPE_GET_SLOT_OR_NULL(type, iter) == (const void *)qv_obj_tuple_getiter) {
        qv_obj_tuple_t *tuple = QV_OBJ_TO_PTR(o);
        *len = tuple->len;
        *items = tuple->items;
    } else if (type == &qv_type_list) {
        qv_obj_list_t *list = QV_OBJ_TO_PTR(o);
        *len = list->len;
        *items = list->items;
    } else {
        qv_raise_TypeError_varg(QV_ERROR_TEXT("object '%s' isn't a tuple or list"), qv_obj_get_type_str(o));
    }
}

void qv_obj_get_array_fixed_n(qv_obj_t o, size_t len, qv_obj_t **items) {
    size_t actual;
    qv_obj_get_array(o, &actual, items);
    // The length must match exactly; a longer sequence is refused as well as a shorter one.
    if (actual != len) {
        qv_raise_ValueError_varg(QV_ERROR_TEXT("requested length %d but object has length %d"), (int)len,
                                 (int)actual);
    }
}

qv_int_t qv_get_index_value(const qv_obj_type_t *type, qv_obj_t index) {
    if (qv_obj_is_small_int(index)) {
        return QV_OBJ_SMALL_INT_VALUE(index);
    }
    qv_obj_t integer = qv_obj_get_int_obj_maybe(index);
    if (integer == QV_OBJ_NULL) {
        qv_raise_TypeError_varg(QV_ERROR_TEXT("%q indices must be integers, not %s"), (qstr)type->name,
                                qv_obj_get_type_str(index));
    }
    // Saturation keeps a huge index from wrapping round to a small, valid one.
    return qv_obj_int_get_saturated(integer);
}

size_t qv_get_index(const qv_obj_type_t *type, size_t len, qv_obj_t index, bool is_slice) {
    return qv_index_in_range(len, qv_get_index_value(type, index), is_slice);
}

size_t qv_index_in_range(size_t len, qv_int_t i, bool is_slice) {
    // A negative index counts from the end: with len 5, -2 becomes 3, while -7 becomes -2 and is
    // still out of range. The sum cannot overflow, as a negative value and a length have opposite
    // signs.
    if (i < 0) {
        i += (qv_int_t)len;
    }
    if (!is_slice) {
        // For an empty sequence the upper bound is -1, below the lower bound of 0, so no index is
        // accepted.
        return (size_t)qv_arg_validate_index_range(i, 0, (qv_int_t)len - 1, QV_QSTR_index);
    }
    if (i < 0) {
        return 0;
    }
    // A slice may name the end itself: with len 5, 9 is clamped to 5, and -7 was clamped to 0
    // above. The cast is exact because negative values have already returned.
    return (size_t)i > len ? len : (size_t)i;
}

qv_obj_t qv_obj_len_maybe(qv_obj_t o) {
    if (qv_obj_is_type(o, &qv_type_bytes)) {
        const qv_obj_str_t *bytes = QV_OBJ_TO_PTR(o);
        return QV_OBJ_NEW_SMALL_INT(bytes->len);
    }
    const qv_obj_type_t *type = qv_obj_get_type(o);
    if (!QV_OBJ_TYPE_HAS_SLOT(type, unary_op)) {
        return QV_OBJ_NULL;
    }
    return QV_OBJ_TYPE_GET_SLOT(type, unary_op)(QV_UNARY_OP_LEN, o);
}

qv_obj_t qv_obj_len(qv_obj_t o) {
    qv_obj_t len = qv_obj_len_maybe(o);
    if (len == QV_OBJ_NULL) {
        qv_raise_TypeError_varg(QV_ERROR_TEXT("object of type '%s' has no len()"), qv_obj_get_type_str(o));
    }
    return len;
}

qv_obj_t qv_obj_subscr(qv_obj_t base, qv_obj_t index, qv_obj_t value) {
    const qv_obj_type_t *type = qv_obj_get_type(base);
    if (QV_OBJ_TYPE_HAS_SLOT(type, subscr)) {
        qv_obj_t result = QV_OBJ_TYPE_GET_SLOT(type, subscr)(base, index, value);
        // Null from the slot means the operation is not supported, the same as having no slot. The
        // value argument then selects the message: null was a delete, the sentinel a load,
        // anything else a store. So a successful store or delete must return a non-null word.
        if (result != QV_OBJ_NULL) {
            return result;
        }
    }
    if (value == QV_OBJ_NULL) {
        qv_raise_TypeError_varg(QV_ERROR_TEXT("'%s' object doesn't support item deletion"), qv_obj_get_type_str(base));
    } else if (value == QV_OBJ_SENTINEL) {
        qv_raise_TypeError_varg(QV_ERROR_TEXT("'%s' object isn't subscriptable"), qv_obj_get_type_str(base));
    } else {
        qv_raise_TypeError_varg(QV_ERROR_TEXT("'%s' object doesn't support item assignment"),
                                qv_obj_get_type_str(base));
    }
}

// The iterator of types that only support indexing: loads item 0, 1, 2 ...
// and re-reads the length at every step, so it follows a changing container.
struct generic_subscript_it_t {
    // The first two fields must stay in this order: qv_type_polymorph_iter finds iternext through
    // qv_obj_polymorph_iter_t, which begins the same way.
    qv_obj_base_t base;
    qv_iternext_fun_t iternext;
    qv_obj_t obj;
    size_t cur;
};
static_assert(sizeof(generic_subscript_it_t) <= sizeof(qv_obj_iter_buf_t), "fits the caller's iteration buffer");

static qv_obj_t generic_subscript_iternext(qv_obj_t self_in) {
    generic_subscript_it_t *it = QV_OBJ_TO_PTR(self_in);
    size_t len = (size_t)QV_OBJ_SMALL_INT_VALUE(qv_obj_len(it->obj));
    // Greater-or-equal also ends the iteration when the container has shrunk below the position.
    // With 3 items, positions 0, 1 and 2 are loaded and the fourth call returns null.
    if (it->cur >= len) {
        return QV_OBJ_NULL;
    }
    qv_obj_t item = qv_obj_subscr(it->obj, QV_OBJ_NEW_SMALL_INT(it->cur), QV_OBJ_SENTINEL);
    // Advanced only after the load succeeds; if the load raises, the position stays at the same
    // item.
    it->cur += 1;
    return item;
}

qv_obj_t qv_obj_generic_subscript_getiter(qv_obj_t o, qv_obj_iter_buf_t *iter_buf) {
    // The iterator is built inside the caller's buffer with no allocation, so it is valid only as
    // long as that buffer is. All fields are set here, as the buffer's earlier contents are
    // unknown.
    generic_subscript_it_t *it = (generic_subscript_it_t *)iter_buf;
    it->base.type = &qv_type_polymorph_iter;
    it->iternext = generic_subscript_iternext;
    it->obj = o;
    it->cur = 0;
    return QV_OBJ_FROM_PTR(it);
}

// ---- buffers ------------------------------------------------------------------------------

bool qv_get_buffer(qv_obj_t o, qv_buffer_info_t *bufinfo, qv_uint_t flags) {
    const qv_obj_type_t *type = qv_obj_get_type(o);
    // The slot returns 0 for success and sees only the access bits: flags of 5 (read plus raise)
    // reach it as 1. A type without the slot and a slot that refuses the access are treated alike.
    if (QV_OBJ_TYPE_HAS_SLOT(type, buffer) &&
        QV_OBJ_TYPE_GET_SLOT(type, buffer)(o, bufinfo, flags & QV_BUFFER_RW) == 0) {
        return true;
    }
    if (flags & QV_BUFFER_RAISE_IF_UNSUPPORTED) {
        qv_raise_TypeError(QV_ERROR_TEXT("object with buffer protocol required"));
    }
    return false;
}

void qv_get_buffer_raise(qv_obj_t o, qv_buffer_info_t *bufinfo, qv_uint_t flags) {
    // The result can be ignored: with the raise flag set, the call either fills bufinfo or does
    // not return.
    qv_get_buffer(o, bufinfo, flags | QV_BUFFER_RAISE_IF_UNSUPPORTED);
}

qv_obj_t qv_identity(qv_obj_t self) {
    return self;
}
