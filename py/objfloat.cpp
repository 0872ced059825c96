// The float type: a single-precision value in the object word.
#include <math.h>
#include <string.h>

#include "py/formatfloat.h"
#include "py/objfloat.h"
#include "py/objint.h"
#include "py/parsenum.h"
#include "py/runtime.h"

// The hash of an infinity (its sign follows the value); NaN hashes to 0.
static const qv_int_t FLOAT_HASH_INF = 314159;

// Gives whole floats the hash of their integer value, so 2.0 hashes to 2. The fraction is dropped,
// so 2.7 shares that hash. NaN and the infinities are handled first because they have no integer
// value to truncate to.
qv_obj_t qv_float_hash(qv_float_t value) {
    if (isnan(value)) {
        return QV_OBJ_NEW_SMALL_INT(0);
    }
    if (isinf(value)) {
        return QV_OBJ_NEW_SMALL_INT(value > 0 ? FLOAT_HASH_INF : -FLOAT_HASH_INF);
    }
    // The lower literal rounds to -1073741824.0f in single precision, so that exact value takes
    // the big integer path below.
    if (value > -1073741825.0f && value < 1073741824.0f) {
        return QV_OBJ_NEW_SMALL_INT((qv_int_t)value);
    }
    // Larger values hash as the integer they truncate to.
    mpz_dig_t dig[10];
    mpz_t z;
    // The digits are borrowed from the stack array, which must outlive z.
    mpz_init_fixed_from_int(&z, dig, QV_ARRAY_SIZE(dig), 0);
    mpz_set_from_float(&z, value);
    return QV_OBJ_NEW_SMALL_INT(mpz_as_int_truncated(&z));
}

// Computes floor division and modulo in place: on return *x holds the quotient and *y the
// remainder. The divisor must not be zero; the caller in this file checks that first. For -7 and
// 2, fmodf gives -1 and div is -3; the signs differ, so the remainder becomes 1 and the quotient
// -4.
void qv_obj_float_divmod(qv_float_t *x, qv_float_t *y) {
    qv_float_t dividend = *x, divisor = *y;
    qv_float_t mod = fmodf(dividend, divisor);
    qv_float_t div = (dividend - mod) / divisor;
    if (mod == 0) {
        // A zero remainder takes the sign of the divisor, so 6 modulo -3 gives -0.0.
        mod = copysignf(0.0f, divisor);
    } else if ((mod < 0) != (divisor < 0)) {
        mod += divisor;
        div -= 1.0f;
    }
    qv_float_t floordiv;
    if (div != 0) {
        floordiv = floorf(div);
        // div should be whole, but rounding can leave it just below an integer. A div of 2.9999998
        // floors to 2, and this step lifts it back to 3.
        if (div - floordiv > 0.5f) {
            floordiv += 1.0f;
        }
    } else {
        // A zero quotient keeps the sign of the true division, so -0.0 divided by 2 yields -0.0.
        floordiv = copysignf(0.0f, dividend / divisor);
    }
    *x = floordiv;
    *y = mod;
}

// The left operand is already a float; the right one is converted here. QV_OBJ_NULL reports an
// operand or operator that is not supported, instead of raising.
qv_obj_t qv_obj_float_binary_op(qv_binary_op_t op, qv_float_t lhs_val, qv_obj_t rhs_in) {
    // Complex operands must be diverted before the conversion to a real float.
    if (qv_obj_is_type(rhs_in, &qv_type_complex)) {
        return qv_obj_complex_binary_op(op, lhs_val, 0, rhs_in);
    }
    qv_float_t rhs_val;
    if (!qv_obj_get_float_maybe(rhs_in, &rhs_val)) {
        return QV_OBJ_NULL;
    }
    switch (op) {
        case QV_BINARY_OP_LESS:
            return qv_obj_new_bool(lhs_val < rhs_val);
        case QV_BINARY_OP_MORE:
            return qv_obj_new_bool(lhs_val > rhs_val);
        case QV_BINARY_OP_EQUAL:
            return qv_obj_new_bool(lhs_val == rhs_val);
        case QV_BINARY_OP_LESS_EQUAL:
            return qv_obj_new_bool(lhs_val <= rhs_val);
        case QV_BINARY_OP_MORE_EQUAL:
            return qv_obj_new_bool(lhs_val >= rhs_val);
        case QV_BINARY_OP_ADD:
        case QV_BINARY_OP_INPLACE_ADD:
            return qv_obj_new_float(lhs_val + rhs_val);
        case QV_BINARY_OP_SUBTRACT:
        case QV_BINARY_OP_INPLACE_SUBTRACT:
            return qv_obj_new_float(lhs_val - rhs_val);
        case QV_BINARY_OP_MULTIPLY:
        case QV_BINARY_OP_INPLACE_MULTIPLY:
            return qv_obj_new_float(lhs_val * rhs_val);
        case QV_BINARY_OP_TRUE_DIVIDE:
        case QV_BINARY_OP_INPLACE_TRUE_DIVIDE:
            // The comparison also matches -0.0, so both zeros raise instead of producing an
            // infinity or NaN.
            if (rhs_val == 0) {
                qv_raise_ZeroDivisionError();
            }
            return qv_obj_new_float(lhs_val / rhs_val);
        case QV_BINARY_OP_FLOOR_DIVIDE:
        case QV_BINARY_OP_INPLACE_FLOOR_DIVIDE:
        case QV_BINARY_OP_MODULO:
        case QV_BINARY_OP_INPLACE_MODULO:
        case QV_BINARY_OP_DIVMOD: {
            if (rhs_val == 0) {
                qv_raise_ZeroDivisionError();
            }
            // The local operands double as outputs: afterwards lhs_val is the quotient and rhs_val
            // the remainder.
            qv_obj_float_divmod(&lhs_val, &rhs_val);
            if (op == QV_BINARY_OP_DIVMOD) {
                qv_obj_t pair[2] = {qv_obj_new_float(lhs_val), qv_obj_new_float(rhs_val)};
                return qv_obj_new_tuple(2, pair);
            }
            bool floor_divide = op == QV_BINARY_OP_FLOOR_DIVIDE || op == QV_BINARY_OP_INPLACE_FLOOR_DIVIDE;
            return qv_obj_new_float(floor_divide ? lhs_val : rhs_val);
        }
        case QV_BINARY_OP_POWER:
        case QV_BINARY_OP_INPLACE_POWER:
            // An exponent of minus infinity is let through to powf, which returns infinity for a
            // zero base.
            if (lhs_val == 0 && rhs_val < 0 && isfinite(rhs_val)) {
                qv_raise_msg(&qv_type_ZeroDivisionError, QV_ERROR_TEXT("0.0 cannot be raised to a negative power"));
            }
            // NaN needs its own test because it differs from its own floor. An infinite exponent
            // equals its floor and stays on the real path.
            if (lhs_val < 0 && !isnan(rhs_val) && rhs_val != floorf(rhs_val)) {
                // A negative base to a fractional power has a complex result.
                return qv_obj_complex_binary_op(op, lhs_val, 0, rhs_in);
            }
            return qv_obj_new_float(powf(lhs_val, rhs_val));
        default:
            return QV_OBJ_NULL;
    }
}

static qv_obj_t float_unary_op(qv_unary_op_t op, qv_obj_t o) {
    qv_float_t value = qv_obj_float_get(o);
    switch (op) {
        case QV_UNARY_OP_POSITIVE:
            return o;
        case QV_UNARY_OP_NEGATIVE:
            return qv_obj_new_float(-value);
        case QV_UNARY_OP_ABS:
            // signbit also catches -0.0, which a test for value < 0 would miss.
            return signbit(value) ? qv_obj_new_float(-value) : o;
        case QV_UNARY_OP_BOOL:
            return qv_obj_new_bool(value != 0);
        case QV_UNARY_OP_HASH:
            return qv_float_hash(value);
        default:
            return QV_OBJ_NULL;
    }
}

static qv_obj_t float_binary_op(qv_binary_op_t op, qv_obj_t lhs_in, qv_obj_t rhs_in) {
    return qv_obj_float_binary_op(op, qv_obj_float_get(lhs_in), rhs_in);
}

static void float_print(const qv_print_t *print, qv_obj_t o, qv_print_kind_t kind) {
    char buf[32];
    // Two bytes are held back for the ".0" that may be appended.
    int len = qv_format_float(qv_obj_float_get(o), buf, sizeof(buf) - 2, 'g', QV_FORMAT_FLOAT_REPR_PREC, 0);
    // Always show that it is a float: "1" becomes "1.0" (but not "1e+16",
    // "inf" or "nan").
    if (strpbrk(buf, ".en") == nullptr) {
        buf[len++] = '.';
        buf[len++] = '0';
    }
    print->print_strn(print->data, buf, (size_t)len);
}

// Accepts at most one argument. A float is returned as the same object, buffer contents such as
// text are parsed as a decimal number, and other objects go through the numeric conversion.
static qv_obj_t float_make_new(const qv_obj_type_t *type, size_t n_args, size_t n_kw, const qv_obj_t *args) {
    qv_arg_check_num_sig(n_args, n_kw, QV_OBJ_FUN_MAKE_SIG(0, 1, false));
    if (n_args == 0) {
        return qv_obj_new_float(0);
    }
    qv_obj_t x = args[0];
    if (qv_obj_is_float(x)) {
        return x;
    }
    qv_buffer_info_t bufinfo;
    if (qv_get_buffer(x, &bufinfo, QV_BUFFER_READ)) {
        return qv_parse_num_decimal((const char *)bufinfo.buf, bufinfo.len, false, false, nullptr);
    }
    return qv_obj_new_float(qv_obj_get_float(x));
}

// The irreflexive flag is needed because NaN is not equal to itself, so identity alone cannot
// prove equality.
QV_DEFINE_CONST_OBJ_TYPE(qv_type_float, QV_QSTR_float,
                         QV_TYPE_FLAG_EQ_IRREFLEXIVE | QV_TYPE_FLAG_EQ_ANY_TYPE | QV_TYPE_FLAG_JSON_PRINTABLE, make_new,
                         float_make_new, print, float_print, unary_op, float_unary_op, binary_op, float_binary_op);
