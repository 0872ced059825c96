// The complex type: two single-precision parts on the heap.
#include <math.h>

#include "py/formatfloat.h"
#include "py/objfloat.h"
#include "py/parsenum.h"
#include "py/runtime.h"

// Builds, prints and combines complex numbers held as two floats. An operator enters through
// complex_binary_op, which unpacks the left object for qv_obj_complex_binary_op; that converts the
// right operand, works on local copies and packs the outcome in a new object. Powers with a small
// whole exponent go to complex_power_int, the others through polar form. No operation here changes
// an existing complex object, so one can be shared. A null return means that the operation is not
// handled.
qv_obj_t qv_obj_new_complex(qv_float_t real, qv_float_t imag) {
    qv_obj_complex_t *o = qv_obj_malloc(qv_obj_complex_t, &qv_type_complex);
    o->real = real;
    o->imag = imag;
    return QV_OBJ_FROM_PTR(o);
}

void qv_obj_complex_get(qv_obj_t self_in, qv_float_t *real, qv_float_t *imag) {
    const qv_obj_complex_t *self = QV_OBJ_TO_PTR(self_in);
    *real = self->real;
    *imag = self->imag;
}

// A zero real part is left out along with the brackets, as in 2j. Otherwise both parts are written
// inside brackets, and the '+' passed for the second makes the formatter write its sign, without
// which the two numbers would run together.
static void complex_print(const qv_print_t *print, qv_obj_t self_in, qv_print_kind_t kind) {
    const qv_obj_complex_t *self = QV_OBJ_TO_PTR(self_in);
    char buf[32];
    if (self->real == 0) {
        int len = qv_format_float(self->imag, buf, sizeof(buf), 'g', QV_FORMAT_FLOAT_REPR_PREC, 0);
        print->print_strn(print->data, buf, (size_t)len);
        print->print_strn(print->data, "j", 1);
        return;
    }
    print->print_strn(print->data, "(", 1);
    int len = qv_format_float(self->real, buf, sizeof(buf), 'g', QV_FORMAT_FLOAT_REPR_PREC, 0);
    print->print_strn(print->data, buf, (size_t)len);
    len = qv_format_float(self->imag, buf, sizeof(buf), 'g', QV_FORMAT_FLOAT_REPR_PREC, '+');
    print->print_strn(print->data, buf, (size_t)len);
    print->print_strn(print->data, "j)", 2);
}

static qv_obj_t complex_make_new(const qv_obj_type_t *type, size_t n_args, size_t n_kw, const qv_obj_t *args) {
    qv_arg_check_num_sig(n_args, n_kw, QV_OBJ_FUN_MAKE_SIG(0, 2, false));
    if (n_args == 0) {
        return qv_obj_new_complex(0, 0);
    }
    if (n_args == 1) {
        qv_obj_t x = args[0];
        if (qv_obj_is_str(x)) {
            size_t len;
            const char *text = qv_obj_str_get_data(x, &len);
            return qv_parse_num_decimal(text, len, true, true, nullptr);
        }
        // The same object can be returned because its parts do not change after construction.
        if (qv_obj_is_type(x, &qv_type_complex)) {
            return x;
        }
        qv_float_t real, imag;
        qv_obj_get_complex(x, &real, &imag);
        return qv_obj_new_complex(real, imag);
    }
    // complex(a, b) is a + b * 1j, where either may itself be complex.
    qv_float_t a_real, a_imag, b_real, b_imag;
    qv_obj_get_complex(args[0], &a_real, &a_imag);
    qv_obj_get_complex(args[1], &b_real, &b_imag);
    // Multiplying b by 1j turns its imaginary part into a negative real one: a = 1+2j and b = 3+4j
    // give (1-4) + (2+3)j, which is -3+5j.
    return qv_obj_new_complex(a_real - b_imag, a_imag + b_real);
}

static qv_obj_t complex_unary_op(qv_unary_op_t op, qv_obj_t self_in) {
    const qv_obj_complex_t *self = QV_OBJ_TO_PTR(self_in);
    switch (op) {
        case QV_UNARY_OP_POSITIVE:
            return self_in;
        case QV_UNARY_OP_NEGATIVE:
            return qv_obj_new_complex(-self->real, -self->imag);
        case QV_UNARY_OP_BOOL:
            return qv_obj_new_bool(self->real != 0 || self->imag != 0);
        case QV_UNARY_OP_HASH:
            // So that a complex with no imaginary part hashes as its real part.
            return QV_OBJ_NEW_SMALL_INT(QV_OBJ_SMALL_INT_VALUE(qv_float_hash(self->real)) ^
                                        QV_OBJ_SMALL_INT_VALUE(qv_float_hash(self->imag)));
        case QV_UNARY_OP_ABS:
            // hypotf gets the length without overflowing on the squares of large parts; 3+4j gives
            // 5.
            return qv_obj_new_float(hypotf(self->real, self->imag));
        default:
            return QV_OBJ_NULL;
    }
}

// (real + imag j) ** n for a whole number n, by repeated squaring: exact
// where the parts stay small integers, as people expect of (1+2j)**2.
static void complex_power_int(qv_float_t *real, qv_float_t *imag, long n) {
    qv_float_t base_re = *real, base_im = *imag;
    qv_float_t re = 1, im = 0;
    // The base runs through z, z**2, z**4 and so on, and is multiplied into the result where k has
    // a bit set. For (1+2j)**2 the first round only squares the base to -3+4j, and the second
    // multiplies it in. The caller limits n to 100 either way, so negating it cannot overflow.
    for (unsigned long k = (unsigned long)(n < 0 ? -n : n); k != 0; k >>= 1) {
        if (k & 1) {
            qv_float_t t = re * base_re - im * base_im;
            im = re * base_im + im * base_re;
            re = t;
        }
        qv_float_t t = base_re * base_re - base_im * base_im;
        base_im = 2 * base_re * base_im;
        base_re = t;
    }
    // A negative power is the reciprocal of the positive one: the conjugate divided by the squared
    // length. The caller has already dealt with a zero base.
    if (n < 0) {
        qv_float_t d = re * re + im * im;
        re = re / d;
        im = -im / d;
    }
    *real = re;
    *imag = im;
}

// Whole-number exponents up to this are done by repeated squaring.
static const qv_float_t COMPLEX_INT_POWER_LIMIT = 100;

// The left operand comes as two parts, so a caller whose left value is not a complex object can
// use this too. A right operand that cannot be converted gives null rather than an exception.
qv_obj_t qv_obj_complex_binary_op(qv_binary_op_t op, qv_float_t lhs_real, qv_float_t lhs_imag, qv_obj_t rhs_in) {
    qv_float_t rhs_real, rhs_imag;
    if (!qv_obj_get_complex_maybe(rhs_in, &rhs_real, &rhs_imag)) {
        return QV_OBJ_NULL;
    }
    switch (op) {
        case QV_BINARY_OP_EQUAL:
            // A NaN in either part makes this false, even for a number compared with itself.
            return qv_obj_new_bool(lhs_real == rhs_real && lhs_imag == rhs_imag);
        case QV_BINARY_OP_ADD:
        case QV_BINARY_OP_INPLACE_ADD:
            lhs_real += rhs_real;
            lhs_imag += rhs_imag;
            break;
        case QV_BINARY_OP_SUBTRACT:
        case QV_BINARY_OP_INPLACE_SUBTRACT:
            lhs_real -= rhs_real;
            lhs_imag -= rhs_imag;
            break;
        case QV_BINARY_OP_MULTIPLY:
        case QV_BINARY_OP_INPLACE_MULTIPLY: {
            // Kept aside because the next line still needs the old real part. (1+2j) * (3+4j)
            // gives 3-8 = -5 and 4+6 = 10.
            qv_float_t re = lhs_real * rhs_real - lhs_imag * rhs_imag;
            lhs_imag = lhs_real * rhs_imag + lhs_imag * rhs_real;
            lhs_real = re;
            break;
        }
        case QV_BINARY_OP_TRUE_DIVIDE:
        case QV_BINARY_OP_INPLACE_TRUE_DIVIDE: {
            if (rhs_real == 0 && rhs_imag == 0) {
                qv_raise_msg(&qv_type_ZeroDivisionError, QV_ERROR_TEXT("complex division by zero"));
            }
            // Scaled by the larger part of the divisor, so that squaring it
            // cannot overflow.
            qv_float_t re, im;
            // For (1+2j) / (3+4j) the imaginary part of the divisor is larger, so ratio is 0.75
            // and denom 6.25, giving 2.75/6.25 = 0.44 and 0.5/6.25 = 0.08. Dividing by the larger
            // part also keeps the ratio within -1 to 1 and avoids a zero divisor when one part is
            // zero.
            if (fabsf(rhs_real) >= fabsf(rhs_imag)) {
                qv_float_t ratio = rhs_imag / rhs_real;
                qv_float_t denom = rhs_real + rhs_imag * ratio;
                re = (lhs_real + lhs_imag * ratio) / denom;
                im = (lhs_imag - lhs_real * ratio) / denom;
            } else {
                qv_float_t ratio = rhs_real / rhs_imag;
                qv_float_t denom = rhs_real * ratio + rhs_imag;
                re = (lhs_real * ratio + lhs_imag) / denom;
                im = (lhs_imag * ratio - lhs_real) / denom;
            }
            lhs_real = re;
            lhs_imag = im;
            break;
        }
        case QV_BINARY_OP_POWER:
        case QV_BINARY_OP_INPLACE_POWER:
            // The order of the cases matters. A zero exponent comes first, so that 0**0 is 1, and
            // a zero base must be settled before the later branches, which would divide by its
            // zero length or take its logarithm.
            if (rhs_real == 0 && rhs_imag == 0) {
                lhs_real = 1;
                lhs_imag = 0;
            } else if (lhs_real == 0 && lhs_imag == 0) {
                if (rhs_imag != 0 || rhs_real < 0) {
                    qv_raise_msg(&qv_type_ZeroDivisionError,
                                 QV_ERROR_TEXT("0.0 cannot be raised to a negative or complex power"));
                }
                lhs_imag = 0;
            } else if (rhs_imag == 0 && rhs_real == floorf(rhs_real) &&
                       fabsf(rhs_real) <= COMPLEX_INT_POWER_LIMIT) {
                // The cast loses nothing, since the exponent is known to be whole and small.
                complex_power_int(&lhs_real, &lhs_imag, (long)rhs_real);
            } else {
                // In polar form: |z|^w and the angle, with the imaginary part
                // of the exponent scaling the length and turning the angle.
                qv_float_t length = hypotf(lhs_real, lhs_imag);
                // atan2f uses the signs of both parts to find the right quadrant, so -1 and 1 get
                // different angles.
                qv_float_t angle = atan2f(lhs_imag, lhs_real);
                qv_float_t new_length = powf(length, rhs_real);
                qv_float_t new_angle = angle * rhs_real;
                // For 1j**1j the length is 1 and the angle pi/2. Dividing by exp(pi/2) leaves
                // about 0.208, and log(1) adds no turn, so the result is real.
                if (rhs_imag != 0) {
                    new_length /= expf(angle * rhs_imag);
                    new_angle += rhs_imag * logf(length);
                }
                lhs_real = new_length * cosf(new_angle);
                lhs_imag = new_length * sinf(new_angle);
            }
            break;
        default:
            return QV_OBJ_NULL;
    }
    // In-place operators end here as well and yield a new object, leaving the left operand as it
    // was.
    return qv_obj_new_complex(lhs_real, lhs_imag);
}

static qv_obj_t complex_binary_op(qv_binary_op_t op, qv_obj_t lhs_in, qv_obj_t rhs_in) {
    const qv_obj_complex_t *lhs = QV_OBJ_TO_PTR(lhs_in);
    return qv_obj_complex_binary_op(op, lhs->real, lhs->imag, rhs_in);
}

static void complex_attr(qv_obj_t self_in, qstr attr, qv_obj_t *dest) {
    if (dest[0] != QV_OBJ_NULL) {
        return; // the parts cannot be set or deleted
    }
    const qv_obj_complex_t *self = QV_OBJ_TO_PTR(self_in);
    // Any other name leaves dest untouched, which tells the caller that there is no such
    // attribute.
    if (attr == QV_QSTR_real) {
        dest[0] = qv_obj_new_float(self->real);
    } else if (attr == QV_QSTR_imag) {
        dest[0] = qv_obj_new_float(self->imag);
    }
}

// The irreflexive flag is there because a NaN part makes a number unequal to itself, which rules
// out answering equality by identity.
QV_DEFINE_CONST_OBJ_TYPE(qv_type_complex, QV_QSTR_complex, QV_TYPE_FLAG_EQ_IRREFLEXIVE | QV_TYPE_FLAG_EQ_ANY_TYPE,
                         make_new, complex_make_new, print, complex_print, unary_op, complex_unary_op, binary_op,
                         complex_binary_op, attr, complex_attr);
