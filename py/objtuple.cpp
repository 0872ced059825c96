// tuple (see py/objtuple.h).
#include <string.h>

#include "py/argcheck.h"
#include "py/objexcept.h"
#include "py/objlist.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/sequence.h"
#include "py/stackctrl.h"

// From the class machinery, declared here until its header is in the tree.
qv_obj_t qv_obj_cast_to_native_base(qv_obj_t self_in, const qv_obj_type_t *native_type);

// Implements an immutable sequence whose items lie in the same allocation as its header. Slots and
// methods first turn their operand into the underlying record with qv_obj_tuple_native_or_null, so
// instances of user classes based on tuple work like plain ones. Results are built by
// qv_obj_new_tuple, which gives this one constant for every length of 0; code that fills or frees
// a tuple must therefore leave the empty one alone. Operations return plain tuples, and a null
// result tells the runtime that the operation is not supported.
const qv_obj_tuple_t qv_const_empty_tuple_obj = {{&qv_type_tuple}, 0};

// ---- native interface -----------------------------------------------------------------

qv_obj_t qv_obj_new_tuple(size_t n, const qv_obj_t *items) {
    if (n == 0) {
        return qv_const_empty_tuple;
    }
    qv_obj_tuple_t *tuple = qv_obj_malloc_var(qv_obj_tuple_t, qv_obj_t, n, &qv_type_tuple);
    tuple->len = n;
    // With null items the caller must fill all n entries itself before the tuple is used, as
    // concatenation and repetition do below.
    if (items != nullptr) {
        memcpy(tuple->items, items, n * sizeof(qv_obj_t));
    }
    return QV_OBJ_FROM_PTR(tuple);
}

qv_obj_tuple_t *qv_obj_tuple_native_or_null(qv_obj_t o) {
    // Small integers and qstr words have no object header, so they are ruled out before the type
    // is looked at.
    if (!qv_obj_is_obj(o)) {
        return nullptr;
    }
    const qv_obj_type_t *type = qv_obj_get_type(o);
    // A type counts as a tuple when its iter slot is qv_obj_tuple_getiter, which also admits other
    // native types that share this layout. A type that reuses the iterator must therefore start
    // with the qv_obj_tuple_t fields.
    if (QV_OBJ_TYPE_GET_SLOT_OR_NULL(type, iter) == (const void *)qv_obj_tuple_getiter) {
        return QV_OBJ_TO_PTR(o);
    }
    if (type->flags & QV_TYPE_FLAG_USER_CLASS) {
        // For a user class instance the native part is looked up and tested again by the rule
        // above; a class with no tuple base gives null.
        qv_obj_t native = qv_obj_cast_to_native_base(o, &qv_type_tuple);
        if (native != QV_OBJ_NULL) {
            return qv_obj_tuple_native_or_null(native);
        }
    }
    return nullptr;
}

void qv_obj_tuple_get(qv_obj_t self_in, size_t *len, qv_obj_t **items) {
    qv_obj_tuple_t *self = qv_obj_tuple_native_or_null(self_in);
    // The caller must already know that the value is a tuple. The items returned are the tuple's
    // own storage, not a copy, so they must not be changed.
    QV_ASSERT(self != nullptr);
    *len = self->len;
    *items = self->items;
}

void qv_obj_tuple_del(qv_obj_t self_in) {
    QV_ASSERT(qv_obj_is_type(self_in, &qv_type_tuple));
    // The empty tuple is a static object shared by all users, so it must not reach m_free. Any
    // other tuple is freed at once, and the caller must hold the last reference.
    if (self_in != qv_const_empty_tuple) {
        m_free(QV_OBJ_TO_PTR(self_in));
    }
}

// ---- slots ----------------------------------------------------------------------------

void qv_obj_tuple_print(const qv_print_t *print, qv_obj_t o, qv_print_kind_t kind) {
    qv_obj_tuple_t *self = qv_obj_tuple_native_or_null(o);
    const char *separator = ", ";
    if (kind == PRINT_JSON) {
        // JSON has no tuples: they print as arrays.
        separator = ((const qv_print_ext_t *)print)->item_separator;
        qv_print_str(print, "[");
    } else {
        // Items always print in their repr form, even when the tuple is printed with str, so a str
        // item keeps its quotes.
        kind = PRINT_REPR;
        qv_print_str(print, "(");
    }
    for (size_t i = 0; i < self->len; ++i) {
        if (i > 0) {
            qv_print_str(print, separator);
        }
        qv_obj_print_helper(print, self->items[i], kind);
    }
    if (kind == PRINT_JSON) {
        qv_print_str(print, "]");
    } else {
        // One item needs the trailing comma: (1) would read as a plain number, (1,) is a tuple.
        // The JSON form has no such case.
        qv_print_str(print, self->len == 1 ? ",)" : ")");
    }
}

static qv_obj_t tuple_make_new(const qv_obj_type_t *type, size_t n_args, size_t n_kw, const qv_obj_t *args) {
    (void)type;
    qv_arg_check_num_sig(n_args, n_kw, QV_OBJ_FUN_MAKE_SIG(0, 1, false));
    if (n_args == 0) {
        return qv_const_empty_tuple;
    }
    qv_obj_t iterable = args[0];
    // An immutable tuple can be handed back as it is. The test is for the exact type, so a
    // subclass instance is copied into a plain tuple by the loop below.
    if (qv_obj_is_type(iterable, &qv_type_tuple)) {
        return iterable;
    }
    if (qv_obj_is_type(iterable, &qv_type_list)) {
        size_t len;
        qv_obj_t *items;
        qv_obj_list_get(iterable, &len, &items);
        return qv_obj_new_tuple(len, items);
    }
    // Gather into a temporary array that doubles, then copy it into the tuple.
    size_t alloc = 4;
    size_t len = 0;
    qv_obj_t *items = m_new(qv_obj_t, alloc);
    qv_obj_iter_buf_t iter_buf;
    qv_obj_t iter = qv_getiter(iterable, &iter_buf);
    qv_obj_t item;
    while ((item = qv_iternext(iter)) != QV_OBJ_NULL) {
        // The room is checked before the store. Nine items grow the array at the fifth (4 to 8)
        // and at the ninth (8 to 16); the tuple made afterwards has exactly 9 entries.
        if (len == alloc) {
            items = m_renew(qv_obj_t, items, alloc, alloc * 2);
            alloc *= 2;
        }
        items[len++] = item;
    }
    qv_obj_t tuple = qv_obj_new_tuple(len, items);
    m_del(qv_obj_t, items, alloc);
    return tuple;
}

qv_obj_t qv_obj_tuple_unary_op(qv_unary_op_t op, qv_obj_t self_in) {
    qv_obj_tuple_t *self = qv_obj_tuple_native_or_null(self_in);
    switch (op) {
        case QV_UNARY_OP_BOOL:
            return qv_obj_new_bool(self->len != 0);
        case QV_UNARY_OP_LEN:
            return QV_OBJ_NEW_SMALL_INT(self->len);
        case QV_UNARY_OP_HASH: {
            qv_cstack_check(); // nested tuples hash through here again
            // Wrapping unsigned sum, seeded so that () does not hash to 0.
            qv_uint_t hash = (qv_uint_t)&qv_const_empty_tuple_obj;
            for (size_t i = 0; i < self->len; ++i) {
                // Addition ignores order, so (1, 2) and (2, 1) share a hash and only comparison
                // tells them apart. Equal tuples get equal hashes as long as their items do.
                hash += (qv_uint_t)QV_OBJ_SMALL_INT_VALUE(qv_unary_op(QV_UNARY_OP_HASH, self->items[i]));
            }
            return QV_OBJ_NEW_SMALL_INT(hash);
        }
        default:
            return QV_OBJ_NULL;
    }
}

qv_obj_t qv_obj_tuple_binary_op(qv_binary_op_t op, qv_obj_t lhs, qv_obj_t rhs) {
    qv_obj_tuple_t *self = qv_obj_tuple_native_or_null(lhs);
    switch (op) {
        case QV_BINARY_OP_ADD:
        case QV_BINARY_OP_INPLACE_ADD: {
            qv_obj_tuple_t *other = qv_obj_tuple_native_or_null(rhs);
            if (other == nullptr) {
                // Only a tuple can be added to a tuple; a list on the right is refused here.
                return QV_OBJ_NULL;
            }
            // The in-place form also builds a new tuple, since other references to the left
            // operand must not see a change.
            qv_obj_tuple_t *sum = QV_OBJ_TO_PTR(qv_obj_new_tuple(self->len + other->len, nullptr));
            // Both operands were empty, so this is the shared constant and there is nothing to
            // copy.
            if (sum->len == 0) {
                return QV_OBJ_FROM_PTR(sum);
            }
            memcpy(sum->items, self->items, self->len * sizeof(qv_obj_t));
            memcpy(sum->items + self->len, other->items, other->len * sizeof(qv_obj_t));
            return QV_OBJ_FROM_PTR(sum);
        }
        case QV_BINARY_OP_MULTIPLY:
        case QV_BINARY_OP_INPLACE_MULTIPLY:
        case QV_BINARY_OP_REVERSE_MULTIPLY: {
            qv_int_t times;
            if (!qv_obj_get_int_maybe(rhs, &times)) {
                return QV_OBJ_NULL;
            }
            // Catches zero and negative counts before the cast to size_t, where -1 would become a
            // huge count, and keeps the shared empty tuple from being written to.
            if (times <= 0 || self->len == 0) {
                return qv_const_empty_tuple;
            }
            qv_obj_tuple_t *product =
                QV_OBJ_TO_PTR(qv_obj_new_tuple(qv_seq_multiply_len(self->len, (size_t)times), nullptr));
            // Writes the items times over into the new tuple: (1, 2) * 3 fills 6 entries. The
            // tuple is lhs in the reverse form too.
            qv_seq_multiply(self->items, sizeof(qv_obj_t), self->len, (size_t)times, product->items);
            return QV_OBJ_FROM_PTR(product);
        }
        case QV_BINARY_OP_LESS:
        case QV_BINARY_OP_MORE:
        case QV_BINARY_OP_EQUAL:
        case QV_BINARY_OP_LESS_EQUAL:
        case QV_BINARY_OP_MORE_EQUAL: {
            qv_obj_tuple_t *other = qv_obj_tuple_native_or_null(rhs);
            if (other == nullptr) {
                return QV_OBJ_NULL;
            }
            return qv_obj_new_bool(qv_seq_cmp_objs(op, self->items, self->len, other->items, other->len));
        }
        default:
            return QV_OBJ_NULL;
    }
}

qv_obj_t qv_obj_tuple_subscr(qv_obj_t self_in, qv_obj_t index, qv_obj_t value) {
    // The sentinel marks a load; any other value is a store or a delete.
    if (value != QV_OBJ_SENTINEL) {
        return QV_OBJ_NULL; // immutable: the runtime reports it
    }
    qv_obj_tuple_t *self = qv_obj_tuple_native_or_null(self_in);
    if (qv_obj_is_type(index, &qv_type_slice)) {
        qv_bound_slice_t slice;
        if (!qv_seq_get_fast_slice_indexes(self->len, index, &slice)) {
            qv_raise_NotImplementedError(QV_ERROR_TEXT("only slices with step=1 (aka None) are supported"));
        }
        // The bounds are item positions with stop excluded: in (10, 20, 30, 40), [1:3] has start 1
        // and stop 3 and copies 2 items from the second on. An empty range gives the shared empty
        // tuple.
        return qv_obj_new_tuple((size_t)(slice.stop - slice.start), self->items + slice.start);
    }
    size_t i = qv_get_index(self->base.type, self->len, index, false);
    return self->items[i];
}

// ---- iteration --------------------------------------------------------------------------

struct tuple_it_t {
    qv_obj_base_t base;
    qv_iternext_fun_t iternext;
    // The underlying tuple, found once when the iterator is made; this pointer also keeps it alive
    // during the loop.
    qv_obj_tuple_t *tuple;
    size_t cur;
};
static_assert(sizeof(tuple_it_t) <= sizeof(qv_obj_iter_buf_t), "fits the caller's iteration buffer");

static qv_obj_t tuple_it_iternext(qv_obj_t self_in) {
    tuple_it_t *it = QV_OBJ_TO_PTR(self_in);
    // The length cannot change while iterating, and cur stops at it, so calls after the end keep
    // returning null.
    if (it->cur >= it->tuple->len) {
        return QV_OBJ_NULL;
    }
    return it->tuple->items[it->cur++];
}

qv_obj_t qv_obj_tuple_getiter(qv_obj_t o, qv_obj_iter_buf_t *iter_buf) {
    // With a caller's buffer no heap is used, but the iterator is then valid only as long as that
    // buffer; without one it is allocated.
    tuple_it_t *it = iter_buf != nullptr ? (tuple_it_t *)iter_buf : m_new_obj(tuple_it_t);
    it->base.type = &qv_type_polymorph_iter;
    it->iternext = tuple_it_iternext;
    it->tuple = qv_obj_tuple_native_or_null(o);
    it->cur = 0;
    return QV_OBJ_FROM_PTR(it);
}

// ---- methods --------------------------------------------------------------------------

static qv_obj_t tuple_count(qv_obj_t self_in, qv_obj_t value) {
    qv_obj_tuple_t *self = qv_obj_tuple_native_or_null(self_in);
    return qv_seq_count_obj(self->items, self->len, value);
}
QV_DEFINE_CONST_FUN_OBJ_2(qv_obj_tuple_count_obj, tuple_count);

static qv_obj_t tuple_index(size_t n_args, const qv_obj_t *args) {
    qv_obj_tuple_t *self = qv_obj_tuple_native_or_null(args[0]);
    // args is passed on whole, so the optional start and stop after the value are handled by the
    // shared sequence code.
    return qv_seq_index_obj(self->items, self->len, n_args, args);
}
QV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(qv_obj_tuple_index_obj, 2, 4, tuple_index);

static const qv_rom_map_elem_t tuple_locals_table[] = {
    {QV_ROM_QSTR(QV_QSTR_count), QV_ROM_PTR(&qv_obj_tuple_count_obj)},
    {QV_ROM_QSTR(QV_QSTR_index), QV_ROM_PTR(&qv_obj_tuple_index_obj)},
};
QV_DEFINE_CONST_DICT(qv_obj_tuple_locals_dict, tuple_locals_table);

// The print, operator, subscript and iteration slots are not static, so other native types can
// reuse them; the iter slot is what makes such a type count as a tuple.
QV_DEFINE_CONST_OBJ_TYPE(qv_type_tuple, QV_QSTR_tuple, QV_TYPE_FLAG_JSON_PRINTABLE, make_new, tuple_make_new, print,
                         qv_obj_tuple_print, unary_op, qv_obj_tuple_unary_op, binary_op, qv_obj_tuple_binary_op,
                         subscr, qv_obj_tuple_subscr, iter, qv_obj_tuple_getiter, locals_dict,
                         &qv_obj_tuple_locals_dict);
