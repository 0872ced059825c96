// The math module: single-precision functions of numbers.
//
// Arguments are any numbers (qv_obj_get_float); results are floats unless
// stated. Only the domain errors of sqrt and log are checked; elsewhere the
// results are those of the single-precision library functions (NaN or
// infinity).
#include <math.h>

#include "py/objfloat.h"
#include "py/objint.h"
#include "py/runtime.h"

// Each function converts its argument objects to qv_float_t, calls the single-precision C function
// and wraps the result in an object. Four macros generate the plain cases, defining both the
// function and the function object that the globals table refers to, so a new one also needs a
// table row to be visible from Python. log, frexp, ldexp and modf are written out because they
// take an optional argument, return a pair or limit an input. math_error does not return, so the
// code after a failed check runs only for accepted values.
[[noreturn]] static void math_error() {
    qv_raise_ValueError(QV_ERROR_TEXT("math domain error"));
}

// One float in, one float out.
#define MATH_FUN_1(name, expr)                          \
    static qv_obj_t math_##name(qv_obj_t x_in) {        \
        qv_float_t x = qv_obj_get_float(x_in);          \
        return qv_obj_new_float(expr);                  \
    }                                                   \
    static QV_DEFINE_CONST_FUN_OBJ_1(math_##name##_obj, math_##name)

// Two floats in, one float out.
#define MATH_FUN_2(name, expr)                                      \
    static qv_obj_t math_##name(qv_obj_t x_in, qv_obj_t y_in) {     \
        qv_float_t x = qv_obj_get_float(x_in);                      \
        qv_float_t y = qv_obj_get_float(y_in);                      \
        return qv_obj_new_float(expr);                              \
    }                                                               \
    static QV_DEFINE_CONST_FUN_OBJ_2(math_##name##_obj, math_##name)

// One float in, an integer out (through the float-to-int conversion, so NaN
// and infinities raise).
#define MATH_FUN_1_TO_INT(name, expr)                   \
    static qv_obj_t math_##name(qv_obj_t x_in) {        \
        qv_float_t x = qv_obj_get_float(x_in);          \
        return qv_obj_new_int_from_float(expr);         \
    }                                                   \
    static QV_DEFINE_CONST_FUN_OBJ_1(math_##name##_obj, math_##name)

// One float in, a bool out.
#define MATH_FUN_1_TO_BOOL(name, expr)                  \
    static qv_obj_t math_##name(qv_obj_t x_in) {        \
        qv_float_t x = qv_obj_get_float(x_in);          \
        return qv_obj_new_bool(expr);                   \
    }                                                   \
    static QV_DEFINE_CONST_FUN_OBJ_1(math_##name##_obj, math_##name)

// A separate function, so that the check fits into the single expression MATH_FUN_1 takes. NaN
// compares false with 0 and goes on to sqrtf, which returns NaN; -0.0 passes too and stays -0.0.
static qv_float_t checked_sqrt(qv_float_t x) {
    if (x < 0) {
        math_error();
    }
    return sqrtf(x);
}

MATH_FUN_1(sqrt, checked_sqrt(x));
MATH_FUN_2(pow, powf(x, y));
MATH_FUN_1(exp, expf(x));
MATH_FUN_1(cos, cosf(x));
MATH_FUN_1(sin, sinf(x));
MATH_FUN_1(tan, tanf(x));
MATH_FUN_1(acos, acosf(x));
MATH_FUN_1(asin, asinf(x));
MATH_FUN_1(atan, atanf(x));
// The first argument is the ordinate, so atan2(1, 0) is about 1.5708 and atan2(0, 1) is 0.
MATH_FUN_2(atan2, atan2f(x, y));
// The rounding is done in floating point before the conversion to an integer. For -1.5, ceil and
// trunc give -1 while floor gives -2.
MATH_FUN_1_TO_INT(ceil, ceilf(x));
MATH_FUN_2(copysign, copysignf(x, y));
MATH_FUN_1(fabs, fabsf(x));
MATH_FUN_1_TO_INT(floor, floorf(x));
// The result takes the sign of the first argument, unlike Python's % operator: fmod(-7, 3) is -1,
// where -7 % 3 is 2.
MATH_FUN_2(fmod, fmodf(x, y));
MATH_FUN_1_TO_BOOL(isfinite, isfinite(x));
MATH_FUN_1_TO_BOOL(isinf, isinf(x));
MATH_FUN_1_TO_BOOL(isnan, isnan(x));
MATH_FUN_1_TO_INT(trunc, truncf(x));
// The factor is pi / 180 as a float, so 180 gives about 3.14159; degrees uses the inverse, 180 /
// pi.
MATH_FUN_1(radians, x * 0.017453292f);
MATH_FUN_1(degrees, x * 57.295776f);

// log(x) or log(x, base).
static qv_obj_t math_log(size_t n_args, const qv_obj_t *args) {
    qv_float_t x = qv_obj_get_float(args[0]);
    // Zero is refused along with the negative numbers, while NaN fails the comparison and comes
    // out as NaN.
    if (x <= 0) {
        math_error();
    }
    qv_float_t result = logf(x);
    if (n_args == 2) {
        qv_float_t base = qv_obj_get_float(args[1]);
        // A base of 1 has the logarithm 0, which would be the divisor below. A valid case is
        // log(8, 2): 2.0794 / 0.6931, about 3.
        if (base <= 0 || base == 1) {
            math_error();
        }
        result /= logf(base);
    }
    return qv_obj_new_float(result);
}
static QV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(math_log_obj, 1, 2, math_log);

// (mantissa, exponent) with x == mantissa * 2**exponent.
static qv_obj_t math_frexp(qv_obj_t x_in) {
    int exponent = 0;
    // For finite nonzero x the mantissa's magnitude is at least 0.5 and below 1: 8.0 gives (0.5,
    // 4), as 0.5 * 16 is 8. Zero gives a zero mantissa and exponent 0.
    qv_float_t mantissa = frexpf(qv_obj_get_float(x_in), &exponent);
    // The exponent of a finite float stays within about 150 of zero, so it fits a small integer
    // without an allocation.
    qv_obj_t pair[2] = {qv_obj_new_float(mantissa), QV_OBJ_NEW_SMALL_INT(exponent)};
    return qv_obj_new_tuple(2, pair);
}
static QV_DEFINE_CONST_FUN_OBJ_1(math_frexp_obj, math_frexp);

// Exponents beyond this saturate ldexpf anyway (the float range spans fewer
// than 300 binary orders of magnitude).
static const qv_float_t LDEXP_EXPONENT_LIMIT = 1000;

static qv_obj_t math_ldexp(qv_obj_t x_in, qv_obj_t exp_in) {
    qv_float_t x = qv_obj_get_float(x_in);
    // The exponent is taken as a float and truncated.
    qv_float_t e = qv_obj_get_float(exp_in);
    // NaN has to be replaced before the clamp. fmaxf returns its other operand when one is NaN, so
    // NaN would turn into -1000 and scale x down to zero; an exponent of 0 leaves x unchanged.
    if (isnan(e)) {
        e = 0;
    }
    // The clamp keeps the cast to int defined for infinities and huge exponents: 1e10 becomes
    // 1000, which still overflows a finite nonzero x to infinity. Within the limits the cast drops
    // the fraction, so 2.9 counts as 2 and -2.9 as -2.
    e = fminf(fmaxf(e, -LDEXP_EXPONENT_LIMIT), LDEXP_EXPONENT_LIMIT);
    return qv_obj_new_float(ldexpf(x, (int)e));
}
static QV_DEFINE_CONST_FUN_OBJ_2(math_ldexp_obj, math_ldexp);

// (fractional part, integral part).
static qv_obj_t math_modf(qv_obj_t x_in) {
    qv_float_t integral;
    // Both parts carry the sign of x: -2.5 gives (-0.5, -2.0). The integral part stays a float, so
    // infinities and large values need no integer conversion.
    qv_float_t fractional = modff(qv_obj_get_float(x_in), &integral);
    qv_obj_t pair[2] = {qv_obj_new_float(fractional), qv_obj_new_float(integral)};
    return qv_obj_new_tuple(2, pair);
}
static QV_DEFINE_CONST_FUN_OBJ_1(math_modf_obj, math_modf);

static const qv_rom_map_elem_t math_globals_table[] = {
    {QV_ROM_QSTR(QV_QSTR___name__), QV_ROM_QSTR(QV_QSTR_math)},
    {QV_ROM_QSTR(QV_QSTR_e), qv_obj_new_float(2.71828182845904523536f)},
    {QV_ROM_QSTR(QV_QSTR_pi), qv_obj_new_float(3.14159265358979323846f)},
    {QV_ROM_QSTR(QV_QSTR_sqrt), QV_ROM_PTR(&math_sqrt_obj)},
    {QV_ROM_QSTR(QV_QSTR_pow), QV_ROM_PTR(&math_pow_obj)},
    {QV_ROM_QSTR(QV_QSTR_exp), QV_ROM_PTR(&math_exp_obj)},
    {QV_ROM_QSTR(QV_QSTR_log), QV_ROM_PTR(&math_log_obj)},
    {QV_ROM_QSTR(QV_QSTR_cos), QV_ROM_PTR(&math_cos_obj)},
    {QV_ROM_QSTR(QV_QSTR_sin), QV_ROM_PTR(&math_sin_obj)},
    {QV_ROM_QSTR(QV_QSTR_tan), QV_ROM_PTR(&math_tan_obj)},
    {QV_ROM_QSTR(QV_QSTR_acos), QV_ROM_PTR(&math_acos_obj)},
    {QV_ROM_QSTR(QV_QSTR_asin), QV_ROM_PTR(&math_asin_obj)},
    {QV_ROM_QSTR(QV_QSTR_atan), QV_ROM_PTR(&math_atan_obj)},
    {QV_ROM_QSTR(QV_QSTR_atan2), QV_ROM_PTR(&math_atan2_obj)},
    {QV_ROM_QSTR(QV_QSTR_ceil), QV_ROM_PTR(&math_ceil_obj)},
    {QV_ROM_QSTR(QV_QSTR_copysign), QV_ROM_PTR(&math_copysign_obj)},
    {QV_ROM_QSTR(QV_QSTR_fabs), QV_ROM_PTR(&math_fabs_obj)},
    {QV_ROM_QSTR(QV_QSTR_floor), QV_ROM_PTR(&math_floor_obj)},
    {QV_ROM_QSTR(QV_QSTR_fmod), QV_ROM_PTR(&math_fmod_obj)},
    {QV_ROM_QSTR(QV_QSTR_frexp), QV_ROM_PTR(&math_frexp_obj)},
    {QV_ROM_QSTR(QV_QSTR_ldexp), QV_ROM_PTR(&math_ldexp_obj)},
    {QV_ROM_QSTR(QV_QSTR_modf), QV_ROM_PTR(&math_modf_obj)},
    {QV_ROM_QSTR(QV_QSTR_isfinite), QV_ROM_PTR(&math_isfinite_obj)},
    {QV_ROM_QSTR(QV_QSTR_isinf), QV_ROM_PTR(&math_isinf_obj)},
    {QV_ROM_QSTR(QV_QSTR_isnan), QV_ROM_PTR(&math_isnan_obj)},
    {QV_ROM_QSTR(QV_QSTR_trunc), QV_ROM_PTR(&math_trunc_obj)},
    {QV_ROM_QSTR(QV_QSTR_radians), QV_ROM_PTR(&math_radians_obj)},
    {QV_ROM_QSTR(QV_QSTR_degrees), QV_ROM_PTR(&math_degrees_obj)},
};
static QV_DEFINE_CONST_DICT(math_globals, math_globals_table);

QV_DEFINE_CONST_MODULE(qv_module_math, math_globals);
