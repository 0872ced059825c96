// Integers: small integers in the object word, big ones as qv_obj_int_t.
//
// A value v with -2^30 <= v < 2^30 is a small integer (py/obj.h). Anything
// larger is an int object holding an mpz (py/mpz.h). Arithmetic returns a
// small integer whenever the result fits, with these exceptions, which always
// make an int object: unary minus, ~ and abs() of an int object, and the
// constructors qv_obj_new_int_from_ll, _from_ull, _from_str_len and
// qv_obj_int_from_bytes_impl (their callers use them for values that may not
// fit). Equality, ordering and hashing treat both forms alike, so an int
// object may hold a value that would fit a small integer.
//
// Division and modulo floor toward minus infinity; the remainder takes the
// sign of the divisor.
#pragma once

#include "py/mpz.h"
#include "py/obj.h"

struct qv_obj_int_t {
    qv_obj_base_t base;
    mpz_t mpz;
};

// ---- making integers -------------------------------------------------------

// Small when the value fits, else an int object.
qv_obj_t qv_obj_new_int(qv_int_t value);
qv_obj_t qv_obj_new_int_from_uint(qv_uint_t value);
// Always an int object.
qv_obj_t qv_obj_new_int_from_ll(long long value);
qv_obj_t qv_obj_new_int_from_ull(unsigned long long value);
// Truncates toward zero; NaN raises ValueError and infinities OverflowError.
qv_obj_t qv_obj_new_int_from_float(qv_float_t value);
// Digits of base 2..36 ("_" skipped) at *str; *str is advanced past the
// characters used. Always an int object.
qv_obj_t qv_obj_new_int_from_str_len(const char **str, size_t len, bool neg, unsigned base);
// Unsigned, from len bytes. Always an int object.
qv_obj_t qv_obj_int_from_bytes_impl(bool big_endian, size_t len, const byte *buf);

// ---- reading integers (o is a small integer or an int object) --------------

// The value as a signed 32-bit machine integer; OverflowError when it does not
// fit.
qv_int_t qv_obj_int_get_checked(qv_obj_t o);
// The value clamped to the signed 32-bit range.
qv_int_t qv_obj_int_get_saturated(qv_obj_t o);
// The low 32 bits of the magnitude, negated for negative numbers.
qv_int_t qv_obj_int_get_truncated(qv_obj_t o);
// -1, 0 or 1.
int qv_obj_int_sign(qv_obj_t o);
qv_float_t qv_obj_int_as_float_impl(qv_obj_t o);
// Writes the two's complement of o into len bytes; returns false when the
// value does not fit (nothing is raised).
bool qv_obj_int_to_bytes_impl(qv_obj_t o, bool big_endian, bool as_signed, size_t len, byte *buf);

// ---- text ------------------------------------------------------------------

// Bytes of buffer that qv_obj_int_formatted needs for a number of num_bits bits.
size_t qv_int_format_size(size_t num_bits, int base, const char *prefix, char comma);
// The text of integer o in base 2..36 (letters from base_char, 'a' or 'A';
// prefix after the sign; comma, 0 for none, between groups of 3 digits in base
// 10 and of 4 in other bases), NUL-terminated. *buf of *buf_size bytes is the
// caller's buffer; when it is too small a new one is allocated with m_new and
// *buf and *buf_size describe it afterwards (the caller frees it when *buf
// changed). *fmt_size receives the length; the result points to the first
// character.
char *qv_obj_int_formatted(char **buf, size_t *buf_size, size_t *fmt_size, qv_obj_t o, int base,
                           const char *prefix, char base_char, char comma);

// ---- operators -------------------------------------------------------------

// The slots of int. lhs of binary_op is an integer (small or object); the
// runtime also calls it once a small-integer result has overflowed.
qv_obj_t qv_obj_int_unary_op(qv_unary_op_t op, qv_obj_t o);
qv_obj_t qv_obj_int_binary_op(qv_binary_op_t op, qv_obj_t lhs, qv_obj_t rhs);
// (base ** exponent) % modulus for integers; exponent must not be negative
// (ValueError) and modulus not zero (ZeroDivisionError).
qv_obj_t qv_obj_int_pow3(qv_obj_t base, qv_obj_t exponent, qv_obj_t modulus);

// Helpers of the runtime's small-integer fast path.

// Floor division (the quotient rounds toward minus infinity); d != 0.
inline qv_int_t qv_small_int_floor_divide(qv_int_t n, qv_int_t d) {
    if (n < 0 && d >= 0) {
        n = n + 1 - d;
    } else if (d < 0 && n >= 0) {
        n = n - d - 1;
    }
    return n / d;
}
// Modulo with the sign of the divisor; b != 0.
inline qv_int_t qv_small_int_modulo(qv_int_t a, qv_int_t b) {
    qv_int_t r = a % b;
    if (r != 0 && ((r < 0) != (b < 0))) {
        r += b;
    }
    return r;
}
// True when x * y does not fit a signed 32-bit word (then the operation is
// redone on int objects); otherwise *product is the product.
inline bool qv_small_int_mul_overflow(qv_int_t x, qv_int_t y, qv_int_t *product) {
    int64_t p = (int64_t)x * (int64_t)y;
    *product = (qv_int_t)p;
    return p != (int64_t)(qv_int_t)p;
}
