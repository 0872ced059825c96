// The int type: constructors, conversions, text, operators and methods.
#include "py/objint.h"

#include <math.h>
#include <string.h>

#include "py/objfloat.h"
#include "py/parsenum.h"
#include "py/runtime.h"

// Defined with the bytes type; declared here until its header exists.
qv_obj_t qv_obj_new_bytes(const byte *data, size_t len);

// ---- representation ----------------------------------------------------------

// Digits that hold any value a float truncates to (at most 2^128).
static const size_t MPZ_NUM_DIG_FOR_FLOAT = 10;

// A fresh int object holding zero. The number is initialised here because the callers go straight
// on to fill it with an mpz_set or mpz_*_inpl call, or overwrite it whole as int_from_mpz does.
static qv_obj_int_t *int_new_obj() {
    qv_obj_int_t *o = qv_obj_malloc(qv_obj_int_t, &qv_type_int);
    mpz_init_zero(&o->mpz);
    return o;
}

// An integer word (or a bool) as an mpz: an int object's own number, or the
// value of a small integer in the caller's fixed two-digit array.
static const mpz_t *int_as_mpz(qv_obj_t o, mpz_t *tmp, mpz_dig_t *dig) {
    // For a small integer or a bool the result points into tmp and dig, so both must live as long
    // as the result is used. For an int object it is the object's own number, which callers may
    // only read and must not release. Anything that is neither small nor a bool is taken to be an
    // int object without a check.
    if (qv_obj_is_small_int(o)) {
        mpz_init_fixed_from_int(tmp, dig, MPZ_NUM_DIG_FOR_INT, (int32_t)QV_OBJ_SMALL_INT_VALUE(o));
        return tmp;
    }
    if (qv_obj_is_bool(o)) {
        mpz_init_fixed_from_int(tmp, dig, MPZ_NUM_DIG_FOR_INT, o == qv_const_true);
        return tmp;
    }
    return &((qv_obj_int_t *)QV_OBJ_TO_PTR(o))->mpz;
}

// The value of z as a small integer when it fits (z is released), else a new
// int object that takes over z's digits.
static qv_obj_t int_from_mpz(mpz_t *z) {
    int32_t v;
    if (mpz_as_int_checked(z, &v) && qv_small_int_fits(v)) {
        mpz_deinit(z);
        return QV_OBJ_NEW_SMALL_INT(v);
    }
    qv_obj_int_t *o = int_new_obj();
    // The struct copy moves the digits rather than duplicating them. After this call z belongs to
    // the object in this branch and is released in the other, so the caller must not use or deinit
    // it in either case.
    o->mpz = *z;
    return QV_OBJ_FROM_PTR(o);
}

// ---- making integers -----------------------------------------------------------

qv_obj_t qv_obj_new_int(qv_int_t value) {
    // Only values outside the small range reach the allocating constructor, which itself makes no
    // such check.
    if (qv_small_int_fits(value)) {
        return QV_OBJ_NEW_SMALL_INT(value);
    }
    return qv_obj_new_int_from_ll(value);
}

// The comparison is unsigned on purpose: a word with its top bit set would turn negative if passed
// through qv_obj_new_int, whereas here it fails the test and goes to the unsigned constructor.
qv_obj_t qv_obj_new_int_from_uint(qv_uint_t value) {
    if (value <= (qv_uint_t)QV_SMALL_INT_MAX) {
        return QV_OBJ_NEW_SMALL_INT(value);
    }
    return qv_obj_new_int_from_ull(value);
}

// Always allocates an int object, even for a value that would fit a small integer; qv_obj_new_int
// is the entry that picks the shorter form.
qv_obj_t qv_obj_new_int_from_ll(long long value) {
    qv_obj_int_t *o = int_new_obj();
    mpz_set_from_ll(&o->mpz, value);
    return QV_OBJ_FROM_PTR(o);
}

qv_obj_t qv_obj_new_int_from_ull(unsigned long long value) {
    qv_obj_int_t *o = int_new_obj();
    mpz_set_from_ull(&o->mpz, value);
    return QV_OBJ_FROM_PTR(o);
}

// NaN and infinity have no integer value and must be refused before the cast and the mpz
// conversion below.
qv_obj_t qv_obj_new_int_from_float(qv_float_t value) {
    if (isnan(value)) {
        qv_raise_ValueError(QV_ERROR_TEXT("cannot convert float NaN to integer"));
    }
    if (isinf(value)) {
        qv_raise_OverflowError_varg(QV_ERROR_TEXT("cannot convert float infinity to integer"));
    }
    // Every float in this range truncates to a small integer.
    if (value > -1073741825.0f && value < 1073741824.0f) {
        return QV_OBJ_NEW_SMALL_INT((qv_int_t)value);
    }
    // In single precision the lower bound above rounds to -1073741824, so exactly that value fails
    // the strict comparison and comes here. int_from_mpz still turns it into a small integer, as
    // it fits.
    mpz_t z;
    mpz_init_zero(&z);
    mpz_set_from_float(&z, value);
    return int_from_mpz(&z);
}

// Moves *str forward by the number of characters the conversion consumed, so the caller can see
// where the digits ended. The result is an int object even for a short number such as "7".
qv_obj_t qv_obj_new_int_from_str_len(const char **str, size_t len, bool neg, unsigned base) {
    qv_obj_int_t *o = int_new_obj();
    *str += mpz_set_from_str(&o->mpz, *str, len, neg, base);
    return QV_OBJ_FROM_PTR(o);
}

// Reads the bytes as an unsigned number and always allocates; int_from_bytes applies the sign
// itself and calls this only for values too large for a small integer.
qv_obj_t qv_obj_int_from_bytes_impl(bool big_endian, size_t len, const byte *buf) {
    qv_obj_int_t *o = int_new_obj();
    mpz_set_from_bytes(&o->mpz, big_endian, len, buf);
    return QV_OBJ_FROM_PTR(o);
}

// ---- reading integers ------------------------------------------------------------

qv_int_t qv_obj_int_get_checked(qv_obj_t o) {
    if (qv_obj_is_small_int(o)) {
        return QV_OBJ_SMALL_INT_VALUE(o);
    }
    int32_t v;
    if (!mpz_as_int_checked(&((qv_obj_int_t *)QV_OBJ_TO_PTR(o))->mpz, &v)) {
        qv_raise_OverflowError_varg(QV_ERROR_TEXT("overflow converting long int to machine word"));
    }
    return v;
}

qv_int_t qv_obj_int_get_saturated(qv_obj_t o) {
    if (qv_obj_is_small_int(o)) {
        return QV_OBJ_SMALL_INT_VALUE(o);
    }
    int32_t v;
    if (!mpz_as_int_checked(&((qv_obj_int_t *)QV_OBJ_TO_PTR(o))->mpz, &v)) {
        // The checked conversion fails only for values outside the 32-bit range, so the sign alone
        // tells which end to clamp to.
        return qv_obj_int_sign(o) < 0 ? INT32_MIN : INT32_MAX;
    }
    return v;
}

qv_int_t qv_obj_int_get_truncated(qv_obj_t o) {
    if (qv_obj_is_small_int(o)) {
        return QV_OBJ_SMALL_INT_VALUE(o);
    }
    return mpz_as_int_truncated(&((qv_obj_int_t *)QV_OBJ_TO_PTR(o))->mpz);
}

int qv_obj_int_sign(qv_obj_t o) {
    if (qv_obj_is_small_int(o)) {
        qv_int_t v = QV_OBJ_SMALL_INT_VALUE(o);
        // Each comparison is 0 or 1: for 5 this is 1 - 0 = 1, for -5 it is 0 - 1 = -1, and for 0
        // it is 0.
        return (v > 0) - (v < 0);
    }
    const mpz_t *z = &((qv_obj_int_t *)QV_OBJ_TO_PTR(o))->mpz;
    return mpz_is_zero(z) ? 0 : mpz_is_neg(z) ? -1 : 1;
}

qv_float_t qv_obj_int_as_float_impl(qv_obj_t o) {
    if (qv_obj_is_small_int(o)) {
        // A small integer can have more bits than the 24 a single-precision float keeps, so even
        // this branch may round: 16777217 becomes 16777216.
        return (qv_float_t)QV_OBJ_SMALL_INT_VALUE(o);
    }
    return mpz_as_float(&((qv_obj_int_t *)QV_OBJ_TO_PTR(o))->mpz);
}

// Returns false when the value does not fit in len bytes; int_to_bytes turns that into an
// OverflowError.
bool qv_obj_int_to_bytes_impl(qv_obj_t o, bool big_endian, bool as_signed, size_t len, byte *buf) {
    mpz_dig_t dig[MPZ_NUM_DIG_FOR_INT];
    mpz_t tmp;
    return mpz_as_bytes(int_as_mpz(o, &tmp, dig), big_endian, as_signed, len, buf);
}

// ---- text --------------------------------------------------------------------------

// floor(log2(base)): the fewest bits a digit of the base stands for.
static unsigned log2_floor(int base) {
    // For base 10 the leading-zero count is 28, giving 3; for base 16 it is 27, giving 4. The base
    // must not be 0, for which the builtin is undefined.
    return 31 - (unsigned)__builtin_clz((unsigned)base);
}

// An upper bound on the buffer, not the exact length. Dividing by the rounded-down bits per digit
// can only overestimate the digits: 32 bits in base 10 give 32 / 3 = 10 digits, and with no prefix
// or separator the result is 13. Separators are counted every three digits in base 10 and every
// four in other bases.
size_t qv_int_format_size(size_t num_bits, int base, const char *prefix, char comma) {
    QV_ASSERT(base >= 2 && base <= 36);
    size_t num_digits = num_bits / log2_floor(base);
    size_t num_commas = comma != 0 ? num_digits / (base == 10 ? 3 : 4) : 0;
    size_t prefix_len = prefix != nullptr ? strlen(prefix) : 0;
    // The sign, the terminating NUL and one digit that the division may miss.
    return num_digits + num_commas + prefix_len + 3;
}

// The caller offers a buffer through *buf and *buf_size. If it is too small, a new one is
// allocated and both are updated; the old buffer is not freed. The caller therefore compares the
// pointer afterwards, as int_print does, to know whether it has something to free. The returned
// pointer is where the text starts, and *fmt_size is its length.
char *qv_obj_int_formatted(char **buf, size_t *buf_size, size_t *fmt_size, qv_obj_t o, int base,
                           const char *prefix, char base_char, char comma) {
    mpz_dig_t dig[MPZ_NUM_DIG_FOR_INT];
    mpz_t tmp;
    const mpz_t *z = int_as_mpz(o, &tmp, dig);
    // A small integer has no digit array of its own to measure, so 32 bits stand in as a bound
    // that covers every one of them.
    size_t num_bits = qv_obj_is_obj(o) ? mpz_max_num_bits(z) : 32;
    size_t needed = qv_int_format_size(num_bits, base, prefix, comma);
    if (needed > *buf_size) {
        *buf = m_new(char, needed);
        *buf_size = needed;
    }
    *fmt_size = mpz_as_str_inpl(z, (unsigned)base, prefix, base_char, comma, *buf);
    return *buf;
}

static void int_print(const qv_print_t *print, qv_obj_t self_in, qv_print_kind_t kind) {
    char stack_buf[16]; // any small integer
    char *buf = stack_buf;
    size_t buf_size = sizeof(stack_buf);
    size_t len;
    // A small integer needs at most 13 bytes by qv_int_format_size, so it stays in the 16-byte
    // stack buffer. A larger number may replace buf with a heap block, which is released after
    // printing.
    char *str = qv_obj_int_formatted(&buf, &buf_size, &len, self_in, 10, nullptr, 'a', 0);
    print->print_strn(print->data, str, len);
    if (buf != stack_buf) {
        m_free(buf);
    }
}

// ---- operators ---------------------------------------------------------------------

qv_obj_t qv_obj_int_unary_op(qv_unary_op_t op, qv_obj_t o) {
    // Small integers are handled in the machine word without building an mpz. They are narrower
    // than the word, so the negations below cannot overflow it.
    if (qv_obj_is_small_int(o)) {
        qv_int_t v = QV_OBJ_SMALL_INT_VALUE(o);
        switch (op) {
            case QV_UNARY_OP_POSITIVE:
            case QV_UNARY_OP_INT_MAYBE:
            case QV_UNARY_OP_HASH:
                return o;
            case QV_UNARY_OP_BOOL:
                return qv_obj_new_bool(v != 0);
            case QV_UNARY_OP_NEGATIVE:
                // This goes through qv_obj_new_int because the small range is not symmetric:
                // negating -1073741824 gives 1073741824, which is one past the largest small
                // integer and needs an int object.
                return qv_obj_new_int(-v);
            case QV_UNARY_OP_INVERT:
                return qv_obj_new_int(~v);
            case QV_UNARY_OP_ABS:
                return v < 0 ? qv_obj_new_int(-v) : o;
            default:
                return QV_OBJ_NULL;
        }
    }
    const mpz_t *z = &((qv_obj_int_t *)QV_OBJ_TO_PTR(o))->mpz;
    qv_obj_int_t *result;
    switch (op) {
        case QV_UNARY_OP_POSITIVE:
        case QV_UNARY_OP_INT_MAYBE:
            return o;
        case QV_UNARY_OP_BOOL:
            return qv_obj_new_bool(!mpz_is_zero(z));
        case QV_UNARY_OP_HASH:
            // Equal numbers must hash alike. A small integer hashes to itself, so an int object
            // that holds a value in that range has to yield the same word, which truncation leaves
            // unchanged.
            return QV_OBJ_NEW_SMALL_INT(mpz_as_int_truncated(z));
        case QV_UNARY_OP_NEGATIVE:
            // Negation, inversion and absolute value write to a new object, since ints are
            // immutable and z is the operand's own number. The result stays an int object and is
            // not reduced to a small integer.
            result = int_new_obj();
            mpz_neg_inpl(&result->mpz, z);
            return QV_OBJ_FROM_PTR(result);
        case QV_UNARY_OP_INVERT:
            result = int_new_obj();
            mpz_not_inpl(&result->mpz, z);
            return QV_OBJ_FROM_PTR(result);
        case QV_UNARY_OP_ABS:
            if (!mpz_is_neg(z)) {
                return o;
            }
            result = int_new_obj();
            mpz_abs_inpl(&result->mpz, z);
            return QV_OBJ_FROM_PTR(result);
        default:
            // Null tells the caller that the operation is not supported here; it is not an error
            // raised by this function.
            return QV_OBJ_NULL;
    }
}

// lhs / rhs correctly rounded to single precision, however large the
// operands: the quotient is taken with enough bits (and a sticky bit for the
// remainder) to round once.
static qv_float_t int_true_divide(const mpz_t *lhs, const mpz_t *rhs) {
    // The caller has already refused a zero rhs, so rhs_bits is at least 1 and neither division
    // below has a zero divisor.
    size_t lhs_bits = mpz_bit_length(lhs), rhs_bits = mpz_bit_length(rhs);
    if (lhs_bits <= 24 && rhs_bits <= 24) {
        // Both exact as floats: one correctly rounded division.
        return mpz_as_float(lhs) / mpz_as_float(rhs);
    }
    if (lhs_bits == 0) {
        // The zero keeps the sign a float division would give: 0 divided by a negative number is
        // -0.0.
        return mpz_is_neg(rhs) ? -0.0f : 0.0f;
    }
    // Scale so that the quotient has at least 26 bits: 24, a rounding bit and
    // one more.
    long shift = 26 - (long)lhs_bits + (long)rhs_bits;
    // Example of the shift: 2^29 has 30 bits and 3 has 2, so shift is 26 - 30 + 2 = -2. The
    // divisor becomes 12 and the quotient 44739242, which has 26 bits, with remainder 8. Scaling
    // by 2^2 afterwards restores the magnitude.
    mpz_t num, den, quo, rem;
    mpz_init_zero(&num);
    mpz_init_zero(&den);
    mpz_init_zero(&quo);
    mpz_init_zero(&rem);
    // The division works on absolute copies. The operands may be the numbers of live int objects
    // and must not be shifted in place, and the sign is put back only at the end, so rounding sees
    // a plain magnitude.
    mpz_abs_inpl(&num, lhs);
    mpz_abs_inpl(&den, rhs);
    if (shift > 0) {
        mpz_shl_inpl(&num, &num, (size_t)shift);
    } else {
        mpz_shl_inpl(&den, &den, (size_t)-shift);
    }
    mpz_divmod_inpl(&quo, &rem, &num, &den);
    // A nonzero remainder means the true quotient lies slightly above quo. Without that flag, a
    // value just above the midpoint between two floats would look like an exact tie and could
    // round the wrong way.
    qv_float_t q = mpz_as_float_scaled(&quo, -shift, !mpz_is_zero(&rem));
    mpz_deinit(&num);
    mpz_deinit(&den);
    mpz_deinit(&quo);
    mpz_deinit(&rem);
    return mpz_is_neg(lhs) != mpz_is_neg(rhs) ? -q : q;
}

// A shift count: not negative, and for a left shift small enough to allocate.
static size_t int_shift_count(qv_binary_op_t op, const mpz_t *lhs, const mpz_t *rhs) {
    if (mpz_is_neg(rhs)) {
        qv_raise_ValueError(QV_ERROR_TEXT("negative shift count"));
    }
    uint32_t count;
    if (mpz_as_uint_checked(rhs, &count)) {
        return count;
    }
    // Only a left shift of a nonzero number fails for a count beyond 32 bits. In the other cases a
    // count one past the bit length has the same effect as the huge one, and for a zero lhs that
    // count is 1.
    if (op == QV_BINARY_OP_RSHIFT || op == QV_BINARY_OP_INPLACE_RSHIFT || mpz_is_zero(lhs)) {
        // Everything is shifted out (or there is nothing to shift).
        return mpz_bit_length(lhs) + 1;
    }
    qv_raise_OverflowError_varg(QV_ERROR_TEXT("overflow converting long int to machine word"));
}

// int * sequence is the sequence repeated.
static bool is_repeatable_sequence(qv_obj_t o) {
    return qv_obj_is_str(o) || qv_obj_is_type(o, &qv_type_bytes) || qv_obj_is_type(o, &qv_type_tuple) ||
           qv_obj_is_type(o, &qv_type_list);
}

// The lhs must be a small integer, a bool or an int object; the rhs may be anything. Float and
// complex operands are passed to their own handlers with lhs converted, and a null result means
// the pair is not supported.
qv_obj_t qv_obj_int_binary_op(qv_binary_op_t op, qv_obj_t lhs_in, qv_obj_t rhs_in) {
    mpz_dig_t lhs_dig[MPZ_NUM_DIG_FOR_INT], rhs_dig[MPZ_NUM_DIG_FOR_INT];
    mpz_t lhs_tmp, rhs_tmp;
    const mpz_t *lhs = int_as_mpz(lhs_in, &lhs_tmp, lhs_dig);
    if (!qv_obj_is_int(rhs_in) && !qv_obj_is_bool(rhs_in)) {
        if (qv_obj_is_float(rhs_in)) {
            return qv_obj_float_binary_op(op, mpz_as_float(lhs), rhs_in);
        }
        if (qv_obj_is_type(rhs_in, &qv_type_complex)) {
            return qv_obj_complex_binary_op(op, mpz_as_float(lhs), 0, rhs_in);
        }
        if ((op == QV_BINARY_OP_MULTIPLY || op == QV_BINARY_OP_INPLACE_MULTIPLY) && is_repeatable_sequence(rhs_in)) {
            // The operands are swapped so that the sequence's own handler does the repetition. An
            // in-place multiply becomes a plain one, because the target is the integer: n *=
            // some_list must build a new list and leave some_list unchanged.
            return qv_binary_op(QV_BINARY_OP_MULTIPLY, rhs_in, lhs_in);
        }
        return QV_OBJ_NULL;
    }
    const mpz_t *rhs = int_as_mpz(rhs_in, &rhs_tmp, rhs_dig);

    // Comparisons are settled first, since they need no result number.
    switch (op) {
        case QV_BINARY_OP_LESS:
            return qv_obj_new_bool(mpz_cmp(lhs, rhs) < 0);
        case QV_BINARY_OP_MORE:
            return qv_obj_new_bool(mpz_cmp(lhs, rhs) > 0);
        case QV_BINARY_OP_EQUAL:
            return qv_obj_new_bool(mpz_cmp(lhs, rhs) == 0);
        case QV_BINARY_OP_LESS_EQUAL:
            return qv_obj_new_bool(mpz_cmp(lhs, rhs) <= 0);
        case QV_BINARY_OP_MORE_EQUAL:
            return qv_obj_new_bool(mpz_cmp(lhs, rhs) >= 0);
        default:
            break;
    }

    // Second pass: division by zero, true division and negative exponents are dealt with before
    // result is set up, so those exits have nothing to release.
    switch (op) {
        case QV_BINARY_OP_TRUE_DIVIDE:
        case QV_BINARY_OP_INPLACE_TRUE_DIVIDE:
            if (mpz_is_zero(rhs)) {
                qv_raise_ZeroDivisionError();
            }
            return qv_obj_new_float(int_true_divide(lhs, rhs));
        case QV_BINARY_OP_POWER:
        case QV_BINARY_OP_INPLACE_POWER:
            // For example 2 ** -1 is computed as 2.0 ** -1.0 and gives 0.5, so the integer power
            // below only sees exponents of zero or more.
            if (mpz_is_neg(rhs)) {
                // A negative exponent gives a float power.
                return qv_obj_float_binary_op(op, mpz_as_float(lhs), qv_obj_new_float(mpz_as_float(rhs)));
            }
            break;
        case QV_BINARY_OP_FLOOR_DIVIDE:
        case QV_BINARY_OP_INPLACE_FLOOR_DIVIDE:
        case QV_BINARY_OP_MODULO:
        case QV_BINARY_OP_INPLACE_MODULO:
        case QV_BINARY_OP_DIVMOD:
            if (mpz_is_zero(rhs)) {
                qv_raise_ZeroDivisionError();
            }
            break;
        default:
            break;
    }

    // Only the floor-division and divmod cases initialise other, and each of them also disposes of
    // it; it must not be touched anywhere else.
    mpz_t result, other;
    mpz_init_zero(&result);
    switch (op) {
        case QV_BINARY_OP_OR:
        case QV_BINARY_OP_INPLACE_OR:
            mpz_or_inpl(&result, lhs, rhs);
            break;
        case QV_BINARY_OP_XOR:
        case QV_BINARY_OP_INPLACE_XOR:
            mpz_xor_inpl(&result, lhs, rhs);
            break;
        case QV_BINARY_OP_AND:
        case QV_BINARY_OP_INPLACE_AND:
            mpz_and_inpl(&result, lhs, rhs);
            break;
        case QV_BINARY_OP_LSHIFT:
        case QV_BINARY_OP_INPLACE_LSHIFT:
            mpz_shl_inpl(&result, lhs, int_shift_count(op, lhs, rhs));
            break;
        case QV_BINARY_OP_RSHIFT:
        case QV_BINARY_OP_INPLACE_RSHIFT:
            mpz_shr_inpl(&result, lhs, int_shift_count(op, lhs, rhs));
            break;
        case QV_BINARY_OP_ADD:
        case QV_BINARY_OP_INPLACE_ADD:
            mpz_add_inpl(&result, lhs, rhs);
            break;
        case QV_BINARY_OP_SUBTRACT:
        case QV_BINARY_OP_INPLACE_SUBTRACT:
            mpz_sub_inpl(&result, lhs, rhs);
            break;
        case QV_BINARY_OP_MULTIPLY:
        case QV_BINARY_OP_INPLACE_MULTIPLY:
            mpz_mul_inpl(&result, lhs, rhs);
            break;
        case QV_BINARY_OP_POWER:
        case QV_BINARY_OP_INPLACE_POWER:
            mpz_pow_inpl(&result, lhs, rhs);
            break;
        case QV_BINARY_OP_FLOOR_DIVIDE:
        case QV_BINARY_OP_INPLACE_FLOOR_DIVIDE:
            mpz_init_zero(&other);
            // The division yields both parts at once; floor division keeps the quotient and
            // releases the remainder.
            mpz_divmod_inpl(&result, &other, lhs, rhs);
            mpz_deinit(&other);
            break;
        case QV_BINARY_OP_MODULO:
        case QV_BINARY_OP_INPLACE_MODULO:
            mpz_mod_inpl(&result, lhs, rhs);
            break;
        case QV_BINARY_OP_DIVMOD: {
            mpz_init_zero(&other);
            mpz_divmod_inpl(&result, &other, lhs, rhs);
            qv_obj_t pair[2];
            // int_from_mpz takes over both numbers, so this case returns directly and must not
            // reach the conversion of result after the switch. divmod(17, 5) gives the pair (3,
            // 2).
            pair[0] = int_from_mpz(&result);
            pair[1] = int_from_mpz(&other);
            return qv_obj_new_tuple(2, pair);
        }
        default:
            mpz_deinit(&result);
            return QV_OBJ_NULL;
    }
    // Results shrink back to small integers where they fit: 10^10 // 10^9 works on large operands
    // but returns the small integer 10.
    return int_from_mpz(&result);
}

// The three-argument pow: pow(3, 4, 5) is 81 mod 5 = 1. Unlike the two-argument power there is no
// float fallback, so a negative exponent is an error. All three arguments must already be integers
// or bools, as int_as_mpz does not check.
qv_obj_t qv_obj_int_pow3(qv_obj_t base, qv_obj_t exponent, qv_obj_t modulus) {
    mpz_dig_t base_dig[MPZ_NUM_DIG_FOR_INT], exp_dig[MPZ_NUM_DIG_FOR_INT], mod_dig[MPZ_NUM_DIG_FOR_INT];
    mpz_t base_tmp, exp_tmp, mod_tmp;
    const mpz_t *b = int_as_mpz(base, &base_tmp, base_dig);
    const mpz_t *e = int_as_mpz(exponent, &exp_tmp, exp_dig);
    const mpz_t *m = int_as_mpz(modulus, &mod_tmp, mod_dig);
    if (mpz_is_neg(e)) {
        qv_raise_ValueError(QV_ERROR_TEXT("pow() 2nd argument cannot be negative when 3rd argument specified"));
    }
    if (mpz_is_zero(m)) {
        qv_raise_ValueError(QV_ERROR_TEXT("pow() 3rd argument cannot be 0"));
    }
    mpz_t result;
    mpz_init_zero(&result);
    mpz_pow3_inpl(&result, b, e, m);
    return int_from_mpz(&result);
}

// ---- construction and methods ------------------------------------------------------

static qv_obj_t int_make_new(const qv_obj_type_t *type, size_t n_args, size_t n_kw, const qv_obj_t *args) {
    qv_arg_check_num_sig(n_args, n_kw, QV_OBJ_FUN_MAKE_SIG(0, 2, true));
    // The base may also come as a keyword (the value never does).
    qv_obj_t base = n_args == 2 ? args[1] : QV_OBJ_NULL;
    // Keyword arguments follow the positional ones as name and value pairs. For int("ff",
    // base=16), n_args is 1, args[1] is the name and args[2] the value 16. A base given both by
    // position and by keyword is refused, because base is then already set.
    for (size_t k = 0; k < n_kw; ++k) {
        if (args[n_args + 2 * k] != QV_OBJ_NEW_QSTR(QV_QSTR_base) || base != QV_OBJ_NULL) {
            qv_raise_TypeError(QV_ERROR_TEXT("int() takes x and base only, base as a keyword"));
        }
        base = args[n_args + 2 * k + 1];
    }
    if (n_args == 0) {
        if (base != QV_OBJ_NULL) {
            qv_raise_TypeError(QV_ERROR_TEXT("int() missing string argument"));
        }
        return QV_OBJ_NEW_SMALL_INT(0);
    }
    qv_obj_t x = args[0];
    qv_buffer_info_t bufinfo;
    // An explicit base makes sense only for text, so int(5, 10) is a TypeError even though int(5)
    // is fine.
    if (base != QV_OBJ_NULL) {
        if (!qv_obj_is_str(x) && !qv_obj_is_type(x, &qv_type_bytes)) {
            qv_raise_TypeError(QV_ERROR_TEXT("can't convert non-string with explicit base"));
        }
        qv_get_buffer_raise(x, &bufinfo, QV_BUFFER_READ);
        return qv_parse_num_integer((const char *)bufinfo.buf, bufinfo.len, (int)qv_obj_get_int(base), nullptr);
    }
    // Integers are immutable, so the argument itself can be returned without a copy.
    if (qv_obj_is_int(x)) {
        return x;
    }
    if (qv_obj_is_str(x)) {
        // Text, the common case: a str has no integer of its own, so its
        // characters are read directly.
        const byte *text;
        size_t len;
        // A string is either interned, with its characters found through the qstr number, or an
        // object carrying its own data pointer and length.
        if (qv_obj_is_qstr(x)) {
            text = qstr_data(QV_OBJ_QSTR_VALUE(x), &len);
        } else {
            const qv_obj_str_t *str = (const qv_obj_str_t *)QV_OBJ_TO_PTR(x);
            text = str->data;
            len = str->len;
        }
        return qv_parse_num_integer((const char *)text, len, 10, nullptr);
    }
    // This asks the type of x for an integer of its own. Null only means that it offers none, and
    // the conversion goes on to try a buffer holding decimal text and then a float.
    qv_obj_t result = qv_unary_op(QV_UNARY_OP_INT_MAYBE, x);
    if (result != QV_OBJ_NULL) {
        return result;
    }
    if (qv_get_buffer(x, &bufinfo, QV_BUFFER_READ)) {
        return qv_parse_num_integer((const char *)bufinfo.buf, bufinfo.len, 10, nullptr);
    }
    if (qv_obj_is_float(x)) {
        return qv_obj_new_int_from_float(qv_obj_float_get(x));
    }
    qv_raise_TypeError_int_conversion(x);
}

static qv_obj_t int_bit_length(qv_obj_t self_in) {
    mpz_dig_t dig[MPZ_NUM_DIG_FOR_INT];
    mpz_t tmp;
    // The result is 0 for zero and 3 for 5, the position of the highest set bit counted from one.
    return QV_OBJ_NEW_SMALL_INT(mpz_bit_length(int_as_mpz(self_in, &tmp, dig)));
}
static QV_DEFINE_CONST_FUN_OBJ_1(int_bit_length_obj, int_bit_length);

// True for "big", false for "little"; anything else is a ValueError naming
// byteorder.
static bool int_byteorder_is_big(qv_obj_t byteorder) {
    if (qv_obj_equal(byteorder, QV_OBJ_NEW_QSTR(QV_QSTR_big))) {
        return true;
    }
    if (!qv_obj_equal(byteorder, QV_OBJ_NEW_QSTR(QV_QSTR_little))) {
        qv_arg_error_invalid(QV_QSTR_byteorder);
    }
    return false;
}

static qv_obj_t int_from_bytes(size_t n_args, const qv_obj_t *args, qv_map_t *kw_args) {
    enum { ARG_bytes, ARG_byteorder, ARG_signed };
    static const qv_arg_t allowed_args[] = {
        {QV_QSTR_bytes, QV_ARG_REQUIRED | QV_ARG_OBJ, {.u_obj = QV_OBJ_NULL}},
        {QV_QSTR_byteorder, QV_ARG_OBJ, {.u_rom_obj = QV_ROM_QSTR(QV_QSTR_big)}},
        {QV_QSTR_signed, QV_ARG_KW_ONLY | QV_ARG_BOOL, {.u_bool = false}},
    };
    qv_arg_val_t vals[QV_ARRAY_SIZE(allowed_args)];
    // args[0] is the class.
    qv_arg_parse_all(n_args - 1, args + 1, kw_args, QV_ARRAY_SIZE(allowed_args), allowed_args, vals);
    bool big_endian = int_byteorder_is_big(vals[ARG_byteorder].u_obj);
    qv_obj_t source = vals[ARG_bytes].u_obj;
    if (qv_obj_is_str(source)) {
        qv_raise_TypeError(QV_ERROR_TEXT("cannot convert 'str' object to bytes"));
    }
    qv_buffer_info_t bufinfo;
    if (!qv_get_buffer(source, &bufinfo, QV_BUFFER_READ)) {
        // Any iterable of byte values, as bytes(iterable) takes it.
        source = QV_OBJ_TYPE_GET_SLOT(&qv_type_bytes, make_new)(&qv_type_bytes, 1, 0, &source);
        // source now names the new bytes object, and bufinfo points at that object's data for the
        // rest of the function.
        qv_get_buffer_raise(source, &bufinfo, QV_BUFFER_READ);
    }
    const byte *buf = (const byte *)bufinfo.buf;
    qv_obj_t result = QV_OBJ_NULL;
    // Small values are read into a machine word; once another byte could
    // overflow a small integer the whole buffer goes to the big-integer path.
    qv_int_t value = 0;
    // Bytes are taken from the most significant end in either order. For the two bytes 1, 2 this
    // gives 1 * 256 + 2 = 258 when big and 2 * 256 + 1 = 513 when little. Empty input skips the
    // loop and gives 0.
    for (size_t i = 0; i < bufinfo.len; ++i) {
        // 0x3FFFFF is the largest value that can take one more byte: shifted by 8 with 0xFF added
        // it is 0x3FFFFFFF, the largest small integer. The test runs before the shift, so value
        // never overflows.
        if (value > 0x3FFFFF) {
            result = qv_obj_int_from_bytes_impl(big_endian, bufinfo.len, buf);
            break;
        }
        value = (value << 8) | buf[big_endian ? i : bufinfo.len - 1 - i];
    }
    if (result == QV_OBJ_NULL) {
        result = QV_OBJ_NEW_SMALL_INT(value);
    }
    // Signed: two's complement, negative when the top bit is set.
    if (vals[ARG_signed].u_bool && bufinfo.len != 0 && (buf[big_endian ? 0 : bufinfo.len - 1] & 0x80) != 0) {
        // Subtracting 2^(8 * length) turns the unsigned reading into the signed one: the single
        // byte 0xFF reads as 255, and 255 - 256 = -1. The bit count is multiplied with an overflow
        // check because the length comes from the input.
        qv_obj_t span = qv_binary_op(QV_BINARY_OP_LSHIFT, QV_OBJ_NEW_SMALL_INT(1),
                                     qv_obj_new_int_from_uint((qv_uint_t)qv_mul_size_checked(bufinfo.len, 8)));
        result = qv_binary_op(QV_BINARY_OP_SUBTRACT, result, span);
    }
    return result;
}
static QV_DEFINE_CONST_FUN_OBJ_KW(int_from_bytes_fun_obj, 2, int_from_bytes);
static QV_DEFINE_CONST_CLASSMETHOD_OBJ(int_from_bytes_obj, &int_from_bytes_fun_obj);

static qv_obj_t int_to_bytes(size_t n_args, const qv_obj_t *args, qv_map_t *kw_args) {
    enum { ARG_length, ARG_byteorder, ARG_signed };
    static const qv_arg_t allowed_args[] = {
        {QV_QSTR_length, QV_ARG_INT, {.u_int = 1}},
        {QV_QSTR_byteorder, QV_ARG_OBJ, {.u_rom_obj = QV_ROM_QSTR(QV_QSTR_big)}},
        {QV_QSTR_signed, QV_ARG_KW_ONLY | QV_ARG_BOOL, {.u_bool = false}},
    };
    qv_arg_val_t vals[QV_ARRAY_SIZE(allowed_args)];
    qv_arg_parse_all(n_args - 1, args + 1, kw_args, QV_ARRAY_SIZE(allowed_args), allowed_args, vals);
    qv_obj_t self_in = args[0];
    qv_int_t length = vals[ARG_length].u_int;
    // A negative length must be stopped here, since below it is cast to size_t and would become a
    // huge allocation.
    if (length < 0) {
        qv_raise_msg(&qv_type_ValueError, nullptr);
    }
    bool big_endian = int_byteorder_is_big(vals[ARG_byteorder].u_obj);
    bool as_signed = vals[ARG_signed].u_bool;
    // Tested ahead of the conversion so that a negative number gets an error about its sign and
    // not the one about the number of bytes.
    if (!as_signed && qv_obj_int_sign(self_in) < 0) {
        qv_raise_OverflowError_varg(QV_ERROR_TEXT("can't convert negative int to unsigned"));
    }
    byte stack_buf[8];
    // Up to 8 bytes are built on the stack; longer results use a temporary heap block that is
    // freed once the bytes object exists.
    byte *buf = (size_t)length <= sizeof(stack_buf) ? stack_buf : m_new(byte, (size_t)length);
    // Fails when the value needs more room than length allows, for example 256 in one byte.
    if (!qv_obj_int_to_bytes_impl(self_in, big_endian, as_signed, (size_t)length, buf)) {
        qv_raise_OverflowError_varg(QV_ERROR_TEXT("int doesn't fit in %d bytes"), (int)length);
    }
    qv_obj_t result = qv_obj_new_bytes(buf, (size_t)length);
    if (buf != stack_buf) {
        m_free(buf);
    }
    return result;
}
static QV_DEFINE_CONST_FUN_OBJ_KW(int_to_bytes_obj, 1, int_to_bytes);

static const qv_rom_map_elem_t int_locals_table[] = {
    {QV_ROM_QSTR(QV_QSTR_bit_length), QV_ROM_PTR(&int_bit_length_obj)},
    {QV_ROM_QSTR(QV_QSTR_from_bytes), QV_ROM_PTR(&int_from_bytes_obj)},
    {QV_ROM_QSTR(QV_QSTR_to_bytes), QV_ROM_PTR(&int_to_bytes_obj)},
};
static QV_DEFINE_CONST_DICT(int_locals_dict, int_locals_table);

QV_DEFINE_CONST_OBJ_TYPE(qv_type_int, QV_QSTR_int, QV_TYPE_FLAG_JSON_PRINTABLE, make_new, int_make_new, print, int_print,
                         unary_op, qv_obj_int_unary_op, binary_op, qv_obj_int_binary_op, locals_dict,
                         &int_locals_dict);
