// Argument checking for built-in functions and constructors.
//
// Two tools:
// - the signature word of a variable-arity built-in (QV_OBJ_FUN_MAKE_SIG in
//   py/obj.h: minimum << 17 | maximum << 1 | takes keywords), checked by
//   qv_arg_check_num_sig;
// - a constant table of allowed arguments, one qv_arg_t per argument in
//   positional order, bound by qv_arg_parse_all into an array of values on the
//   caller's stack (nothing is allocated):
//
//     enum { ARG_baudrate, ARG_timeout };
//     static const qv_arg_t allowed_args[] = {
//         {QV_QSTR_baudrate, QV_ARG_REQUIRED | QV_ARG_INT, {.u_int = 0}},
//         {QV_QSTR_timeout, QV_ARG_KW_ONLY | QV_ARG_OBJ, {.u_obj = qv_const_none}},
//     };
//     qv_arg_val_t args[QV_ARRAY_SIZE(allowed_args)];
//     qv_arg_parse_all(n_args, pos_args, kw_args, QV_ARRAY_SIZE(allowed_args), allowed_args, args);
//
// Every error is a TypeError, ValueError or IndexError whose compressed
// message names the argument at fault (%q).
#pragma once

#include "py/obj.h"

enum : uint16_t {
    QV_ARG_BOOL = 0x001,
    QV_ARG_INT = 0x002,
    QV_ARG_OBJ = 0x003,
    QV_ARG_KIND_MASK = 0x0FF,
    QV_ARG_REQUIRED = 0x100,
    QV_ARG_KW_ONLY = 0x200,
};

union qv_arg_val_t {
    bool u_bool;
    qv_int_t u_int;
    qv_obj_t u_obj;
    qv_obj_t u_rom_obj; // a constant object word, for defaults in tables
};

struct qv_arg_t {
    uint16_t qst;   // the argument's name
    uint16_t flags; // kind | QV_ARG_REQUIRED | QV_ARG_KW_ONLY
    qv_arg_val_t defval;
};

// Raises TypeError unless n_args positional and n_kw keyword arguments fit sig.
void qv_arg_check_num_sig(size_t n_args, size_t n_kw, uint32_t sig);

// Binds pos[0 .. n_pos - 1] and the keyword map kws (qstr keys; may be null)
// to allowed[], writing one value per allowed argument into out_vals.
void qv_arg_parse_all(size_t n_pos, const qv_obj_t *pos, qv_map_t *kws, size_t n_allowed, const qv_arg_t *allowed,
                      qv_arg_val_t *out_vals);
// The same for args = n_pos positional values followed by n_kw (name, value)
// pairs.
void qv_arg_parse_all_kw_array(size_t n_pos, size_t n_kw, const qv_obj_t *args, size_t n_allowed,
                               const qv_arg_t *allowed, qv_arg_val_t *out_vals);

// Validators: each returns its input when valid and raises naming arg_name.
qv_int_t qv_arg_validate_int_min(qv_int_t i, qv_int_t min, qstr arg_name);
qv_int_t qv_arg_validate_int_range(qv_int_t i, qv_int_t min, qv_int_t max, qstr arg_name);
qv_int_t qv_arg_validate_index_range(qv_int_t i, qv_int_t min, qv_int_t max, qstr arg_name); // IndexError
qv_int_t qv_arg_validate_length_min(qv_int_t length, qv_int_t min, qstr arg_name);
qv_int_t qv_arg_validate_length(qv_int_t length, qv_int_t required, qstr arg_name);
// obj is a pointer object of exactly type (not for bool, int, str, NoneType).
qv_obj_t qv_arg_validate_type(qv_obj_t obj, const qv_obj_type_t *type, qstr arg_name);
qv_obj_t qv_arg_validate_type_or_none(qv_obj_t obj, const qv_obj_type_t *type, qstr arg_name);
qv_int_t qv_arg_validate_type_int(qv_obj_t obj, qstr arg_name);
qv_float_t qv_arg_validate_type_float(qv_obj_t obj, qstr arg_name);
// QV_OBJ_NULL gives default_for_null; otherwise a float >= 0.
qv_float_t qv_arg_validate_obj_float_non_negative(qv_obj_t obj, qstr arg_name, qv_float_t default_for_null);

[[noreturn]] void qv_arg_error_invalid(qstr arg_name);
[[noreturn]] void qv_arg_error_unimpl_kw();
