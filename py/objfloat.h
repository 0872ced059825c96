// Floats, complex numbers and the math module.
//
// All floating-point arithmetic is single precision. A float lives in the
// object word itself (qv_obj_new_float / qv_obj_float_get in py/obj.h, which
// keep all but the two lowest mantissa bits and store every NaN as one
// word); a complex number is a heap object with two single-precision parts.
//
// Floor division and modulo follow Python: the quotient is floored and the
// remainder takes the sign of the divisor.
#pragma once

#include "py/obj.h"

struct qv_obj_complex_t {
    qv_obj_base_t base;
    qv_float_t real;
    qv_float_t imag;
};

// ---- float -----------------------------------------------------------------

// The float binary operation with the left operand already a float; used by
// the float type and by integers whose other operand is a float. The right
// operand must convert to a float (a complex one goes to the complex
// operation); otherwise QV_OBJ_NULL (not supported).
qv_obj_t qv_obj_float_binary_op(qv_binary_op_t op, qv_float_t lhs_val, qv_obj_t rhs_in);
// Python's divmod on floats: *x becomes the floored quotient and *y the
// remainder (with the sign of the divisor). y must not be zero.
void qv_obj_float_divmod(qv_float_t *x, qv_float_t *y);
// The hash of a float as a small integer: the value truncated to an integer
// and hashed as that integer, so that equal numbers hash alike.
qv_obj_t qv_float_hash(qv_float_t value);

// ---- complex ---------------------------------------------------------------

qv_obj_t qv_obj_new_complex(qv_float_t real, qv_float_t imag);
void qv_obj_complex_get(qv_obj_t self_in, qv_float_t *real, qv_float_t *imag);
// The complex binary operation with the left operand given by its parts; the
// right operand is anything qv_obj_get_complex_maybe accepts, otherwise
// QV_OBJ_NULL.
qv_obj_t qv_obj_complex_binary_op(qv_binary_op_t op, qv_float_t lhs_real, qv_float_t lhs_imag, qv_obj_t rhs_in);

// ---- the math module (for the built-in module table) -------------------------

extern const qv_obj_module_t qv_module_math;
