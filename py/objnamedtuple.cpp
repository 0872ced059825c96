// Named tuples and attribute tuples (see py/objnamedtuple.h).
#include <string.h>

#include "py/argcheck.h"
#include "py/map.h"
#include "py/objexcept.h"
#include "py/objnamedtuple.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"

// Builds record types whose instances are tuples with named items, and prints and looks up those
// items by name. new_namedtuple_type reduces its field argument to an array of names,
// qv_obj_new_namedtuple_base interns them into the type record, and the slots filled afterwards
// lead construction, printing and attribute access back here. A named tuple finds its names
// through its type, while attribute tuples share one type and each carries a pointer to its names
// behind its last item. Both kinds keep their values in ordinary tuple records, so the operator,
// subscript and iteration slots are the tuple's own.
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

// ---- named tuples -----------------------------------------------------------------------

qv_int_t qv_obj_namedtuple_find_field(const qv_obj_namedtuple_type_t *type, qstr q) {
    // Names are interned, so comparing qstr values is enough. If a name occurs twice in the type,
    // the lower index wins.
    for (size_t i = 0; i < type->n_fields; ++i) {
        if (type->fields[i] == q) {
            return (qv_int_t)i;
        }
    }
    return -1;
}

void namedtuple_print(const qv_print_t *print, qv_obj_t o, qv_print_kind_t kind) {
    (void)kind;
    qv_obj_tuple_t *self = QV_OBJ_TO_PTR(o);
    const qv_obj_namedtuple_type_t *type = (const qv_obj_namedtuple_type_t *)self->base.type;
    qv_printf(print, "%q", (qstr)type->base.name);
    qv_obj_attrtuple_print_helper(print, type->fields, self);
}

qv_obj_t namedtuple_make_new(const qv_obj_type_t *type_in, size_t n_args, size_t n_kw, const qv_obj_t *args) {
    const qv_obj_namedtuple_type_t *type = (const qv_obj_namedtuple_type_t *)type_in;
    const size_t n_fields = type->n_fields;
    if (n_args + n_kw != n_fields) {
        qv_raise_TypeError_varg(QV_ERROR_TEXT("function takes %d positional arguments but %d were given"),
                                (int)n_fields, (int)(n_args + n_kw));
    }
    // A record of the named type even with no fields: the shared empty tuple
    // has the wrong type.
    qv_obj_tuple_t *tuple = qv_obj_malloc_var(qv_obj_tuple_t, qv_obj_t, n_fields, type_in);
    tuple->len = n_fields;
    for (size_t i = 0; i < n_args; ++i) {
        tuple->items[i] = args[i];
    }
    for (size_t i = 0; i < n_kw; ++i) {
        qstr name = QV_OBJ_QSTR_VALUE(args[n_args + 2 * i]);
        qv_int_t field = qv_obj_namedtuple_find_field(type, name);
        if (field < 0) {
            qv_raise_TypeError_varg(QV_ERROR_TEXT("unexpected keyword argument '%q'"), name);
        }
        if (tuple->items[field] != QV_OBJ_NULL) {
            qv_raise_TypeError_varg(QV_ERROR_TEXT("function got multiple values for argument '%q'"), name);
        }
        tuple->items[field] = args[n_args + 2 * i + 1];
    }
    return QV_OBJ_FROM_PTR(tuple);
}

void namedtuple_attr(qv_obj_t self_in, qstr attr, qv_obj_t *dest) {
    if (dest[0] != QV_OBJ_NULL) {
        return; // fields are read-only: leaving dest unchanged reports failure
    }
    qv_obj_tuple_t *self = QV_OBJ_TO_PTR(self_in);
    qv_int_t field = qv_obj_namedtuple_find_field((const qv_obj_namedtuple_type_t *)self->base.type, attr);
    if (field >= 0) {
        dest[0] = self->items[field];
        return;
    }
    // The type has no locals of its own: tuple's methods serve it.
    qv_map_elem_t *elem = qv_map_lookup((qv_map_t *)&qv_obj_tuple_locals_dict.map, QV_OBJ_NEW_QSTR(attr), QV_MAP_LOOKUP);
    if (elem != nullptr) {
        qv_convert_member_lookup(self_in, &qv_type_tuple, elem->value, dest);
    }
}

qv_obj_namedtuple_type_t *qv_obj_new_namedtuple_base(size_t n, const qv_obj_t *fields) {
    // The names live in the same allocation, right behind the fixed part. The checked
    // multiplication refuses an n whose byte count would wrap round.
    qv_obj_namedtuple_type_t *type = (qv_obj_namedtuple_type_t *)qv_obj_malloc_helper(
        sizeof(qv_obj_namedtuple_type_t) + qv_mul_size_checked(sizeof(qstr), n), &qv_type_type);
    type->n_fields = n;
    for (size_t i = 0; i < n; ++i) {
        type->fields[i] = qv_obj_str_get_qstr(fields[i]);
    }
    return type;
}

// The field names of one string: words separated by whitespace or commas.
static qv_obj_t namedtuple_split_fields(qv_obj_t text) {
    size_t len;
    const char *data = qv_obj_str_get_data(text, &len);
    qv_obj_t names = qv_obj_new_list(0, nullptr);
    size_t i = 0;
    while (i < len) {
        // Separators are skipped one at a time, so a run of them gives no empty names, and a text
        // of separators alone gives a type without fields.
        if (unichar_isspace((byte)data[i]) || data[i] == ',') {
            i += 1;
            continue;
        }
        size_t start = i;
        // The word ends before the next separator or at the end of the text. In "x, y" the first
        // word has start 0 and i 1, the second start 3 and i 4.
        while (i < len && !unichar_isspace((byte)data[i]) && data[i] != ',') {
            i += 1;
        }
        qv_obj_list_append(names, QV_OBJ_NEW_QSTR(qstr_from_strn(data + start, i - start)));
    }
    return names;
}

qv_obj_t new_namedtuple_type(qstr name, qv_obj_t fields) {
    // A str is tested for first because it is split into words, not taken as a sequence of
    // characters. Iterables other than list and tuple are gathered into a list, so that
    // qv_obj_get_array can serve them.
    if (qv_obj_is_str(fields)) {
        fields = namedtuple_split_fields(fields);
    } else if (!qv_obj_is_type(fields, &qv_type_tuple) && !qv_obj_is_type(fields, &qv_type_list)) {
        qv_obj_t names = qv_obj_new_list(0, nullptr);
        qv_obj_iter_buf_t iter_buf;
        qv_obj_t iter = qv_getiter(fields, &iter_buf);
        qv_obj_t item;
        while ((item = qv_iternext(iter)) != QV_OBJ_NULL) {
            qv_obj_list_append(names, item);
        }
        fields = names;
    }
    size_t n;
    qv_obj_t *items;
    qv_obj_get_array(fields, &n, &items);
    qv_obj_namedtuple_type_t *type = qv_obj_new_namedtuple_base(n, items);
    // Up to here the record holds only its names; it cannot make or print values until the slots
    // below are set.
    qv_obj_full_type_t *t = (qv_obj_full_type_t *)type;
    t->base.type = &qv_type_type;
    t->flags = QV_TYPE_FLAG_EQ_ANY_TYPE;
    t->name = (uint16_t)name;
    // The last argument is the position in the record's slots array, which has eight places. Each
    // position from 0 to 7 is used once, so a further slot needs a longer array in the header.
    QV_OBJ_TYPE_SET_SLOT(t, make_new, namedtuple_make_new, 0);
    QV_OBJ_TYPE_SET_SLOT(t, print, namedtuple_print, 1);
    QV_OBJ_TYPE_SET_SLOT(t, unary_op, qv_obj_tuple_unary_op, 2);
    QV_OBJ_TYPE_SET_SLOT(t, binary_op, qv_obj_tuple_binary_op, 3);
    QV_OBJ_TYPE_SET_SLOT(t, attr, namedtuple_attr, 4);
    QV_OBJ_TYPE_SET_SLOT(t, subscr, qv_obj_tuple_subscr, 5);
    QV_OBJ_TYPE_SET_SLOT(t, iter, qv_obj_tuple_getiter, 6);
    QV_OBJ_TYPE_SET_SLOT(t, parent, &qv_type_tuple, 7);
    return QV_OBJ_FROM_PTR(type);
}

// ---- attribute tuples -------------------------------------------------------------------

// The names live right after the items.
static const qstr *attrtuple_fields(const qv_obj_tuple_t *self) {
    const qstr *fields;
    // items[len] is one past the last real item. memcpy reads the pointer out of a slot declared
    // as an object without accessing it through the wrong type.
    memcpy(&fields, &self->items[self->len], sizeof(fields));
    return fields;
}

static void attrtuple_print(const qv_print_t *print, qv_obj_t o, qv_print_kind_t kind) {
    (void)kind;
    qv_obj_tuple_t *self = QV_OBJ_TO_PTR(o);
    qv_obj_attrtuple_print_helper(print, attrtuple_fields(self), self);
}

static void attrtuple_attr(qv_obj_t self_in, qstr attr, qv_obj_t *dest) {
    if (dest[0] != QV_OBJ_NULL) {
        return; // read-only
    }
    qv_obj_tuple_t *self = QV_OBJ_TO_PTR(self_in);
    const qstr *fields = attrtuple_fields(self);
    for (size_t i = 0; i < self->len; ++i) {
        if (fields[i] == attr) {
            dest[0] = self->items[i];
            return;
        }
    }
}

qv_obj_t qv_obj_new_attrtuple(const qstr *fields, size_t n, const qv_obj_t *items) {
    // One extra slot is allocated for the names pointer while len stays n, so code bounded by len
    // does not see it. For n = 2 the items take slots 0 and 1 and the pointer slot 2.
    qv_obj_tuple_t *tuple = qv_obj_malloc_var(qv_obj_tuple_t, qv_obj_t, n + 1, &qv_type_attrtuple);
    tuple->len = n;
    memcpy(tuple->items, items, n * sizeof(qv_obj_t));
    memcpy(&tuple->items[n], &fields, sizeof(fields));
    return QV_OBJ_FROM_PTR(tuple);
}

// Tuples laid out at compile time by QV_DEFINE_ATTRTUPLE use this type too, so both must keep the
// same layout: header, len, items, names pointer.
QV_DEFINE_CONST_OBJ_TYPE(qv_type_attrtuple, QV_QSTR_tuple, QV_TYPE_FLAG_NONE, print, attrtuple_print, unary_op,
                         qv_obj_tuple_unary_op, binary_op, qv_obj_tuple_binary_op, attr, attrtuple_attr, subscr,
                         qv_obj_tuple_subscr, iter, qv_obj_tuple_getiter, parent, &qv_type_tuple);
