// Attribute tuples: tuples whose items are also read as named attributes
// (sys.implementation and the like). The field names follow the items.
#include "py/builtin.h"
#include "py/objtuple.h"
#include "py/runtime.h"

// Builds, prints and reads tuples that carry their own field names. The constructor allocates one
// slot more than the length and puts the pointer to the names there, and attrtuple_fields takes it
// back for printing and attribute lookup. That slot holds a raw pointer rather than an object, so
// len leaves it out. The names are not copied: the array needs an entry for each item and must
// outlive the tuple.
static const qstr *attrtuple_fields(qv_obj_tuple_t *o) {
    return (const qstr *)o->items[o->len];
}

// Takes the names separately, so it also works for a tuple without the extra slot. No items gives
// "()".
void qv_obj_attrtuple_print_helper(const qv_print_t *print, const qstr *fields, qv_obj_tuple_t *o) {
    qv_print_str(print, "(");
    for (size_t i = 0; i < o->len; ++i) {
        if (i > 0) {
            qv_print_str(print, ", ");
        }
        qv_printf(print, "%q=", fields[i]);
        qv_obj_print_helper(print, o->items[i], PRINT_REPR);
    }
    qv_print_str(print, ")");
}

static void attrtuple_print(const qv_print_t *print, qv_obj_t self_in, qv_print_kind_t kind) {
    qv_obj_tuple_t *o = QV_OBJ_TO_PTR(self_in);
    qv_obj_attrtuple_print_helper(print, attrtuple_fields(o), o);
}

static void attrtuple_attr(qv_obj_t self_in, qstr attr, qv_obj_t *dest) {
    if (dest[0] != QV_OBJ_NULL) {
        return; // read-only
    }
    qv_obj_tuple_t *o = QV_OBJ_TO_PTR(self_in);
    const qstr *fields = attrtuple_fields(o);
    for (size_t i = 0; i < o->len; ++i) {
        // Interned names make this a comparison of numbers, not of text.
        if (fields[i] == attr) {
            dest[0] = o->items[i];
            return;
        }
    }
}

qv_obj_t qv_obj_new_attrtuple(const qstr *fields, size_t n, const qv_obj_t *items) {
    qv_obj_tuple_t *o = qv_obj_malloc_var(qv_obj_tuple_t, qv_obj_t, n + 1, &qv_type_attrtuple);
    o->len = n;
    for (size_t i = 0; i < n; ++i) {
        o->items[i] = items[i];
    }
    o->items[n] = QV_OBJ_FROM_PTR(fields);
    return QV_OBJ_FROM_PTR(o);
}

QV_DEFINE_CONST_OBJ_TYPE(qv_type_attrtuple, QV_QSTR_tuple, QV_TYPE_FLAG_NONE, print, attrtuple_print, unary_op,
                         qv_obj_tuple_unary_op, binary_op, qv_obj_tuple_binary_op, attr, attrtuple_attr, subscr,
                         qv_obj_tuple_subscr, iter, qv_obj_tuple_getiter);
