// Tuples: an immutable run of object words stored inline after the length
// (the record is qv_obj_tuple_t in py/obj.h).
//
// Invariants:
// - A tuple of length 0 is always the one constant qv_const_empty_tuple_obj;
//   qv_obj_new_tuple(0, ...) returns it and never allocates.
// - Other types may share the record (named tuples, attribute tuples,
//   struct_time): their iter slot is qv_obj_tuple_getiter, which is how
//   qv_obj_get_array and qv_obj_tuple_native_or_null recognise them.
#pragma once

#include "py/obj.h"

extern const qv_obj_tuple_t qv_const_empty_tuple_obj;
#define qv_const_empty_tuple (QV_OBJ_FROM_PTR(&qv_const_empty_tuple_obj))

// items null: the slots are left null for the caller to fill before the tuple
// escapes.
qv_obj_t qv_obj_new_tuple(size_t n, const qv_obj_t *items);
// Exposes the inline items of a tuple (or of a type sharing the record).
void qv_obj_tuple_get(qv_obj_t self_in, size_t *len, qv_obj_t **items);
// Frees an exact tuple at once (a half-built result nobody else has seen).
void qv_obj_tuple_del(qv_obj_t self_in);

// The tuple record inside o: o itself for a tuple or a type sharing the
// record, the native part of an instance of a Python subclass of tuple, or
// null when o holds no tuple.
qv_obj_tuple_t *qv_obj_tuple_native_or_null(qv_obj_t o);

// Slots that types sharing the record reuse.
void qv_obj_tuple_print(const qv_print_t *print, qv_obj_t o, qv_print_kind_t kind);
qv_obj_t qv_obj_tuple_unary_op(qv_unary_op_t op, qv_obj_t self_in);
qv_obj_t qv_obj_tuple_binary_op(qv_binary_op_t op, qv_obj_t lhs, qv_obj_t rhs);
qv_obj_t qv_obj_tuple_subscr(qv_obj_t self_in, qv_obj_t index, qv_obj_t value);
// qv_obj_tuple_getiter is declared in py/obj.h.

// The count and index methods, for the method tables of such types.
extern const qv_obj_fun_builtin_fixed_t qv_obj_tuple_count_obj;
extern const qv_obj_fun_builtin_var_t qv_obj_tuple_index_obj;
extern const qv_obj_dict_t qv_obj_tuple_locals_dict;
