// Multi-precision integers: the arithmetic behind every Python int that does
// not fit a small integer.
//
// Invariants of an mpz_t:
//   - the magnitude is dig[0 .. len-1], least significant digit first, in
//     base 2^16; the most significant digit in use is never zero, so zero has
//     len == 0;
//   - neg is the sign; zero is never negative;
//   - alloc digits are allocated at dig; a number whose fixed_dig bit is set
//     uses a caller-provided array (usually on the machine stack) that is never
//     reallocated or freed, so it must be big enough for every result stored
//     in it.
//
// Every operation that writes a result is called *_inpl(dest, operands...);
// dest may be the same record as any operand. Digit arrays come from the GC
// heap as unscanned blocks; growth may raise MemoryError through the
// allocator. Long operations (multiplication, division, text conversion) run
// the supervisor's background callbacks now and then so that USB and other
// housekeeping keep going.
#pragma once

#include <stddef.h>
#include <stdint.h>

typedef uint16_t mpz_dig_t;
typedef uint32_t mpz_dbl_dig_t;

#define MPZ_DIG_SIZE (16)
#define MPZ_DIG_MASK (0xFFFFu)

// Digits needed to hold any 32-bit or 64-bit machine value.
#define MPZ_NUM_DIG_FOR_INT (2)
#define MPZ_NUM_DIG_FOR_LL (4)

typedef struct _mpz_t {
    size_t neg : 1;
    size_t fixed_dig : 1;
    size_t alloc : 30;
    size_t len;
    mpz_dig_t *dig;
} mpz_t;

// Life cycle.
void mpz_init_zero(mpz_t *z);
void mpz_init_from_int(mpz_t *z, int32_t val);
// A number over a caller-provided array of alloc digits (fixed_dig set).
void mpz_init_fixed_from_int(mpz_t *z, mpz_dig_t *dig, size_t alloc, int32_t val);
void mpz_init_fixed_from_ll(mpz_t *z, mpz_dig_t *dig, size_t alloc, int64_t val);
void mpz_deinit(mpz_t *z);
// Makes sure at least need digits are allocated (never fewer than 2).
void mpz_need_dig(mpz_t *z, size_t need);

// Setting a value.
void mpz_set(mpz_t *dest, const mpz_t *src);
void mpz_set_from_int(mpz_t *z, int32_t val);
void mpz_set_from_ll(mpz_t *z, int64_t val);
void mpz_set_from_ull(mpz_t *z, uint64_t val);
// Exact: a finite float's integral part (truncated toward zero). The caller
// rejects NaN and infinities.
void mpz_set_from_float(mpz_t *z, float f);
// Digits of base 2..36 (letters of either case, "_" skipped); stops at the
// first character that is not a digit of the base and returns how many
// characters were used.
size_t mpz_set_from_str(mpz_t *z, const char *str, size_t len, bool neg, unsigned base);
// Unsigned number from bytes, 8 bits at a time.
void mpz_set_from_bytes(mpz_t *z, bool big_endian, size_t len, const uint8_t *buf);

// Predicates and comparison.
static inline bool mpz_is_zero(const mpz_t *z) {
    return z->len == 0;
}
static inline bool mpz_is_neg(const mpz_t *z) {
    return z->neg != 0;
}
static inline bool mpz_is_odd(const mpz_t *z) {
    return z->len > 0 && (z->dig[0] & 1) != 0;
}
// Negative, zero or positive as z1 <, ==, > z2.
int mpz_cmp(const mpz_t *z1, const mpz_t *z2);

// Arithmetic.
void mpz_abs_inpl(mpz_t *dest, const mpz_t *z);
void mpz_neg_inpl(mpz_t *dest, const mpz_t *z);
void mpz_not_inpl(mpz_t *dest, const mpz_t *z);
void mpz_shl_inpl(mpz_t *dest, const mpz_t *lhs, size_t shift);
// Rounds toward minus infinity (-5 >> 1 is -3).
void mpz_shr_inpl(mpz_t *dest, const mpz_t *lhs, size_t shift);
void mpz_add_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
void mpz_sub_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
void mpz_mul_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
// Exponent 0 gives 1; a zero base or a negative exponent gives 0.
void mpz_pow_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
// (lhs ** rhs) % mod with floor semantics; mod must be non-zero and rhs
// non-negative.
void mpz_pow3_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs, const mpz_t *mod);
// Bitwise operations as on infinite two's complement.
void mpz_and_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
void mpz_or_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
void mpz_xor_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
// Floor division: the remainder takes the sign of the divisor. rhs must not
// be zero; quo and rem must be different records (either may be an operand).
// rem holds the running remainder, so a fixed-digit rem needs room for the
// dividend's digits and one more.
void mpz_divmod_inpl(mpz_t *quo, mpz_t *rem, const mpz_t *lhs, const mpz_t *rhs);
// The remainder alone (of the same floor division), without the quotient's
// digits.
void mpz_mod_inpl(mpz_t *rem, const mpz_t *lhs, const mpz_t *rhs);

// Conversions out.
// The low 32 bits of the magnitude, negated for a negative number (as a
// machine word); this is also the hash of the number.
int32_t mpz_as_int_truncated(const mpz_t *z);
bool mpz_as_int_checked(const mpz_t *z, int32_t *value);
bool mpz_as_uint_checked(const mpz_t *z, uint32_t *value);
bool mpz_as_ll_checked(const mpz_t *z, int64_t *value);
// Nearest single-precision value (ties to even); infinity beyond the range.
float mpz_as_float(const mpz_t *z);
// The same for z x 2^scale; sticky says that the true value is a little more
// than that in magnitude (it had bits below z's last one), which matters only
// when z has at least two more bits than the result keeps.
float mpz_as_float_scaled(const mpz_t *z, long scale, bool sticky);
// Two's complement of the value into len bytes; returns whether it fitted.
bool mpz_as_bytes(const mpz_t *z, bool big_endian, bool as_signed, size_t len, uint8_t *buf);
// Number of bits of the magnitude (0 for zero).
size_t mpz_bit_length(const mpz_t *z);
// An upper bound of the bits of the magnitude, for sizing text buffers.
static inline size_t mpz_max_num_bits(const mpz_t *z) {
    return z->len * MPZ_DIG_SIZE;
}
// Text of z in base 2..36 written to str, NUL-terminated; digits above 9
// start at base_char ('a' or 'A'); prefix (may be null) goes after the sign;
// comma (0 for none) separates groups of 3 digits in base 10 and of 4 in
// other bases. str must hold qv_int_format_size(mpz_max_num_bits(z), ...)
// bytes (py/objint.h). Returns the length.
size_t mpz_as_str_inpl(const mpz_t *z, unsigned base, const char *prefix, char base_char, char comma, char *str);
