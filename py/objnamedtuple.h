// Named tuples and attribute tuples: tuples whose items also have names.
//
// - A named-tuple type is built at run time (collections.namedtuple): a type
//   header, its 8 slots, then the field names. Its values are tuple records
//   whose header is that type, so every tuple operation applies to them.
// - An attribute tuple (type qv_type_attrtuple, printed name "tuple") is a
//   tuple record whose last item is followed by a pointer to its field
//   names; native modules use it for small records (sys.implementation).
#pragma once

#include "py/obj.h"

struct qv_obj_namedtuple_type_t {
    qv_obj_empty_type_t base;
    const void *slots[8];
    size_t n_fields;
    qstr fields[];
};

// A type for n fields, names interned from fields[] (str objects), slots not
// yet filled.
qv_obj_namedtuple_type_t *qv_obj_new_namedtuple_base(size_t n, const qv_obj_t *fields);
// The complete type named name; fields is one str (names separated by
// whitespace or commas) or a sequence of str.
qv_obj_t new_namedtuple_type(qstr name, qv_obj_t fields);
// The make_new, print and attr slots of named tuples, for constant
// named-tuple types of native modules (time.struct_time, bitmapfilter's
// channel weights).
qv_obj_t namedtuple_make_new(const qv_obj_type_t *type_in, size_t n_args, size_t n_kw, const qv_obj_t *args);
void namedtuple_print(const qv_print_t *print, qv_obj_t o, qv_print_kind_t kind);
void namedtuple_attr(qv_obj_t self_in, qstr attr, qv_obj_t *dest);
// The index of field q, or -1.
qv_int_t qv_obj_namedtuple_find_field(const qv_obj_namedtuple_type_t *type, qstr q);

extern const qv_obj_type_t qv_type_attrtuple;
// "(" name=repr, ... ")" for the items of tuple o.
void qv_obj_attrtuple_print_helper(const qv_print_t *print, const qstr *fields, qv_obj_tuple_t *o);
// A new attribute tuple of n items with the n names at fields (kept, not
// copied: constant storage).
qv_obj_t qv_obj_new_attrtuple(const qstr *fields, size_t n, const qv_obj_t *items);
// A constant attribute tuple:
//   static const qstr impl_fields[] = {QV_QSTR_name, QV_QSTR_version};
//   static QV_DEFINE_ATTRTUPLE(impl_obj, impl_fields, 2, QV_ROM_QSTR(QV_QSTR_tarnwick), QV_ROM_PTR(&version_obj));
#define QV_DEFINE_ATTRTUPLE(obj_name, fields_array, n, ...) \
    const struct {                                          \
        qv_obj_base_t base;                                 \
        size_t len;                                         \
        qv_obj_t items[n];                                  \
        const qstr *fields;                                 \
    } obj_name = {{&qv_type_attrtuple}, (n), {__VA_ARGS__}, (fields_array)}
