// Multi-precision integer arithmetic in base 2^16 (see py/mpz.h for the
// invariants). The mpn_* helpers work on bare digit arrays; the mpz_* functions
// manage sign, length and storage around them.
#include "py/mpz.h"

#include <math.h>
#include <string.h>

#include "py/misc.h"
#include "py/port.h"

// Digit products (or digit divisions) between two runs of the background
// callbacks during a long operation: a few hundred microseconds on the board.
static constexpr size_t MPZ_BACKGROUND_WORK = 8192;

// Accumulates work and runs the background callbacks once enough was done.
static inline void mpz_account_work(size_t *work, size_t amount) {
    *work += amount;
    if (*work >= MPZ_BACKGROUND_WORK) {
        *work = 0;
        background_callback_run_all();
    }
}

// ---------------------------------------------------------------------------
// Digit-array helpers. Lengths never include leading zero digits on return.
//
// The inner loops take digits two at a time as 32-bit limbs with 64-bit
// products (UMULL/UMLAL on the board). Two little-endian 16-bit digits are one
// little-endian word, so the stored format stays 16-bit digits. A limb may
// start at any digit (odd offsets, two-digit stack arrays), so it is loaded
// and stored through memcpy, which both targets do as one unaligned access.
// The loops take four limbs a step, then single limbs, then an odd digit:
// fewer loop tests, which a register-starved 32-bit host otherwise spills.

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "a limb is two digits, low digit first");

static inline uint32_t limb_load(const mpz_dig_t *p) {
    uint32_t v;
    memcpy(&v, p, sizeof(v));
    return v;
}

static inline void limb_store(mpz_dig_t *p, uint32_t v) {
    memcpy(p, &v, sizeof(v));
}

// Runs step(at) on the limb at every even digit index below n - 1, four limbs
// a step, then single limbs; returns the index of the odd digit left (n when
// there is none).
template <typename Step> static QV_ALWAYSINLINE size_t for_each_limb(size_t n, Step step) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        step(i);
        step(i + 2);
        step(i + 4);
        step(i + 6);
    }
    for (; i + 2 <= n; i += 2) {
        step(i);
    }
    return i;
}

static size_t mpn_trim(const mpz_dig_t *d, size_t len) {
    while (len > 0 && d[len - 1] == 0) {
        --len;
    }
    return len;
}

static int mpn_cmp(const mpz_dig_t *a, size_t alen, const mpz_dig_t *b, size_t blen) {
    if (alen != blen) {
        return alen < blen ? -1 : 1;
    }
    for (size_t i = alen; i-- > 0;) {
        if (a[i] != b[i]) {
            return a[i] < b[i] ? -1 : 1;
        }
    }
    return 0;
}

// out[0 .. n) = a + b + carry over n digits each; returns the carry out (0
// or 1). out may be a or b (each limb is read before the same place is
// written).
static uint32_t mpn_add_n(mpz_dig_t *out, const mpz_dig_t *a, const mpz_dig_t *b, size_t n, uint32_t carry) {
    auto limb_step = [&](size_t at) {
        uint32_t sum;
        bool c = __builtin_add_overflow(limb_load(a + at), limb_load(b + at), &sum);
        c |= __builtin_add_overflow(sum, carry, &sum);
        limb_store(out + at, sum);
        carry = c;
    };
    size_t i = for_each_limb(n, limb_step);
    if (i < n) {
        uint32_t t = (uint32_t)a[i] + b[i] + carry;
        out[i] = (mpz_dig_t)t;
        carry = t >> MPZ_DIG_SIZE;
    }
    return carry;
}

// out[0 .. n) = a - b - borrow over n digits each; returns the borrow out (0
// or 1). out may be a or b.
static uint32_t mpn_sub_n(mpz_dig_t *out, const mpz_dig_t *a, const mpz_dig_t *b, size_t n, uint32_t borrow) {
    auto limb_step = [&](size_t at) {
        uint32_t diff;
        bool c = __builtin_sub_overflow(limb_load(a + at), limb_load(b + at), &diff);
        c |= __builtin_sub_overflow(diff, borrow, &diff);
        limb_store(out + at, diff);
        borrow = c;
    };
    size_t i = for_each_limb(n, limb_step);
    if (i < n) {
        uint32_t t = (uint32_t)a[i] - b[i] - borrow;
        out[i] = (mpz_dig_t)t;
        borrow = t >> 31;
    }
    return borrow;
}

// out[0 .. n) = a + carry (carry 0 or 1); returns the carry out. out may be a.
static uint32_t mpn_add_1(mpz_dig_t *out, const mpz_dig_t *a, size_t n, uint32_t carry) {
    size_t i = 0;
    for (; carry != 0 && i < n; ++i) {
        uint32_t t = (uint32_t)a[i] + 1;
        out[i] = (mpz_dig_t)t;
        carry = t >> MPZ_DIG_SIZE;
    }
    if (out != a && i < n) {
        memcpy(out + i, a + i, (n - i) * sizeof(mpz_dig_t));
    }
    return carry;
}

// out[0 .. n) = a - borrow (borrow 0 or 1, a >= borrow); out may be a.
static void mpn_sub_1(mpz_dig_t *out, const mpz_dig_t *a, size_t n, uint32_t borrow) {
    size_t i = 0;
    for (; borrow != 0 && i < n; ++i) {
        borrow = a[i] == 0;
        out[i] = (mpz_dig_t)(a[i] - 1);
    }
    if (out != a && i < n) {
        memcpy(out + i, a + i, (n - i) * sizeof(mpz_dig_t));
    }
}

// out = a + b with alen >= blen; out has room for alen + 1 digits and may be
// a or b.
static size_t mpn_add(mpz_dig_t *out, const mpz_dig_t *a, size_t alen, const mpz_dig_t *b, size_t blen) {
    uint32_t carry = mpn_add_n(out, a, b, blen, 0);
    carry = mpn_add_1(out + blen, a + blen, alen - blen, carry);
    if (carry != 0) {
        out[alen++] = (mpz_dig_t)carry;
    }
    return alen;
}

// out = a - b with a >= b in magnitude; out may be a or b.
static size_t mpn_sub(mpz_dig_t *out, const mpz_dig_t *a, size_t alen, const mpz_dig_t *b, size_t blen) {
    uint32_t borrow = mpn_sub_n(out, a, b, blen, 0);
    mpn_sub_1(out + blen, a + blen, alen - blen, borrow);
    return mpn_trim(out, alen);
}

// d = d / divisor in place (divisor non-zero); returns the remainder and
// updates *len.
static mpz_dig_t mpn_div_dig(mpz_dig_t *d, size_t *len, mpz_dig_t divisor) {
    mpz_dbl_dig_t rem = 0;
    for (size_t i = *len; i-- > 0;) {
        rem = (rem << MPZ_DIG_SIZE) | d[i];
        d[i] = (mpz_dig_t)(rem / divisor);
        rem %= divisor;
    }
    *len = mpn_trim(d, *len);
    return (mpz_dig_t)rem;
}

// d % divisor (divisor non-zero), d unchanged.
static mpz_dig_t mpn_mod_dig(const mpz_dig_t *d, size_t len, mpz_dig_t divisor) {
    mpz_dbl_dig_t rem = 0;
    for (size_t i = len; i-- > 0;) {
        rem = ((rem << MPZ_DIG_SIZE) | d[i]) % divisor;
    }
    return (mpz_dig_t)rem;
}

// d = d / divisor^2 in place (divisor non-zero) in one pass: each step takes
// the next digit of d / divisor, which come from the top down as the second
// division needs them. *low gets d % divisor, *high (d / divisor) % divisor;
// *len is updated.
static void mpn_div_dig_twice(mpz_dig_t *d, size_t *len, mpz_dig_t divisor, mpz_dig_t *low, mpz_dig_t *high) {
    mpz_dbl_dig_t rem1 = 0, rem2 = 0;
    for (size_t i = *len; i-- > 0;) {
        rem1 = (rem1 << MPZ_DIG_SIZE) | d[i];
        mpz_dbl_dig_t q1 = rem1 / divisor;
        rem1 %= divisor;
        rem2 = (rem2 << MPZ_DIG_SIZE) | q1;
        d[i] = (mpz_dig_t)(rem2 / divisor);
        rem2 %= divisor;
    }
    *len = mpn_trim(d, *len);
    *low = (mpz_dig_t)rem1;
    *high = (mpz_dig_t)rem2;
}

// out[0 .. n) = a * m + carry; returns what belongs at digit n and up (below
// 2^32, below 2^16 when m and carry are). out may be a.
static uint32_t mpn_mul_1(mpz_dig_t *out, const mpz_dig_t *a, size_t n, uint32_t m, uint32_t carry) {
    auto limb_step = [&](size_t at) {
        uint64_t p = (uint64_t)limb_load(a + at) * m + carry;
        limb_store(out + at, (uint32_t)p);
        carry = (uint32_t)(p >> 32);
    };
    size_t i = for_each_limb(n, limb_step);
    if (i < n) {
        uint64_t p = (uint64_t)a[i] * m + carry;
        out[i] = (mpz_dig_t)p;
        carry = (uint32_t)(p >> MPZ_DIG_SIZE);
    }
    return carry;
}

// out[0 .. n) += a * m; returns what belongs at digit n and up (below 2^32,
// below 2^16 when m is).
static uint32_t mpn_addmul_1(mpz_dig_t *out, const mpz_dig_t *a, size_t n, uint32_t m) {
    uint32_t carry = 0;
    // At most (2^32 - 1)^2 + 2 (2^32 - 1): fits 64 bits.
    auto limb_step = [&](size_t at) {
        uint64_t p = (uint64_t)limb_load(a + at) * m + limb_load(out + at) + carry;
        limb_store(out + at, (uint32_t)p);
        carry = (uint32_t)(p >> 32);
    };
    size_t i = for_each_limb(n, limb_step);
    if (i < n) {
        uint64_t p = (uint64_t)a[i] * m + out[i] + carry;
        out[i] = (mpz_dig_t)p;
        carry = (uint32_t)(p >> MPZ_DIG_SIZE);
    }
    return carry;
}

// out[0 .. n) -= a * m, modulo 2^(16 n); returns what is to be subtracted at
// digit n and up (below 2^32).
static uint32_t mpn_submul_1(mpz_dig_t *out, const mpz_dig_t *a, size_t n, uint32_t m) {
    uint32_t carry = 0;
    // The product's high word plus the subtraction's borrow carries on.
    auto limb_step = [&](size_t at) {
        uint64_t p = (uint64_t)limb_load(a + at) * m + carry;
        uint32_t diff;
        bool borrow = __builtin_sub_overflow(limb_load(out + at), (uint32_t)p, &diff);
        limb_store(out + at, diff);
        carry = (uint32_t)(p >> 32) + borrow;
    };
    size_t i = for_each_limb(n, limb_step);
    if (i < n) {
        uint64_t p = (uint64_t)a[i] * m + carry;
        uint32_t low = (uint32_t)p & MPZ_DIG_MASK;
        carry = (uint32_t)(p >> MPZ_DIG_SIZE) + (low > out[i]);
        out[i] = (mpz_dig_t)(out[i] - low);
    }
    return carry;
}

// out = a * b (schoolbook); out holds alen + blen digits and is neither a nor
// b. Each limb of the shorter operand is multiplied into all of the longer
// one, so that a product with a small number is a single pass.
static size_t mpn_mul(mpz_dig_t *out, const mpz_dig_t *a, size_t alen, const mpz_dig_t *b, size_t blen) {
    if (alen < blen) {
        const mpz_dig_t *t = a;
        a = b;
        b = t;
        size_t tl = alen;
        alen = blen;
        blen = tl;
    }
    // Row j covers digits j .. j + alen + 1; the first row stores, the others
    // add, and each row's top limb lands on digits no earlier row reached.
    size_t work = 0;
    size_t j = 0;
    for (; j + 2 <= blen; j += 2) {
        uint32_t m = limb_load(b + j);
        uint32_t top = j == 0 ? mpn_mul_1(out, a, alen, m, 0) : mpn_addmul_1(out + j, a, alen, m);
        limb_store(out + j + alen, top);
        mpz_account_work(&work, alen);
    }
    if (j < blen) {
        // An odd top digit: its row ends one digit short, and its carry fits one.
        uint32_t top = j == 0 ? mpn_mul_1(out, a, alen, b[j], 0) : mpn_addmul_1(out + j, a, alen, b[j]);
        out[j + alen] = (mpz_dig_t)top;
    }
    return mpn_trim(out, alen + blen);
}

// out = a << shift; out holds alen + shift / 16 + 1 digits and may be a (it
// is filled from the top down).
static size_t mpn_shl(mpz_dig_t *out, const mpz_dig_t *a, size_t alen, size_t shift) {
    size_t dig_shift = shift / MPZ_DIG_SIZE;
    unsigned bit_shift = shift % MPZ_DIG_SIZE;
    size_t out_len = alen + dig_shift + 1;
    out[out_len - 1] = 0;
    for (size_t i = alen; i-- > 0;) {
        mpz_dbl_dig_t v = (mpz_dbl_dig_t)a[i] << bit_shift;
        out[i + dig_shift + 1] |= (mpz_dig_t)(v >> MPZ_DIG_SIZE);
        out[i + dig_shift] = (mpz_dig_t)v;
    }
    memset(out, 0, dig_shift * sizeof(mpz_dig_t));
    return mpn_trim(out, out_len);
}

// out = a >> shift; out holds max(alen - shift / 16, 0) digits and may be a
// (it is filled from the bottom up). *lost is set when a 1 bit fell off.
static size_t mpn_shr(mpz_dig_t *out, const mpz_dig_t *a, size_t alen, size_t shift, bool *lost) {
    size_t dig_shift = shift / MPZ_DIG_SIZE;
    unsigned bit_shift = shift % MPZ_DIG_SIZE;
    bool any = false;
    for (size_t i = 0; i < dig_shift && i < alen; ++i) {
        any |= a[i] != 0;
    }
    if (dig_shift >= alen) {
        *lost = any;
        return 0;
    }
    any |= (a[dig_shift] & ((1u << bit_shift) - 1)) != 0;
    *lost = any;
    size_t out_len = alen - dig_shift;
    for (size_t i = 0; i < out_len; ++i) {
        mpz_dbl_dig_t v = a[i + dig_shift] >> bit_shift;
        if (bit_shift != 0 && i + dig_shift + 1 < alen) {
            v |= ((mpz_dbl_dig_t)a[i + dig_shift + 1] << (MPZ_DIG_SIZE - bit_shift)) & MPZ_DIG_MASK;
        }
        out[i] = (mpz_dig_t)v;
    }
    return mpn_trim(out, out_len);
}

// Number of leading zero bits of a non-zero digit.
static unsigned dig_leading_zeros(mpz_dig_t d) {
    return (unsigned)__builtin_clz((unsigned)d) - (sizeof(unsigned) * 8 - MPZ_DIG_SIZE);
}

// Digits hi, hi - 1, hi - 2 and hi - 3 of d (those below index 0 read as 0) as
// one 64-bit value, shifted left by norm; the caller makes sure digit hi
// still fits 16 bits after the shift.
static uint64_t mpn_top_shifted(const mpz_dig_t *d, size_t hi, unsigned norm) {
    uint64_t w = 0;
    for (size_t k = 0; k < 4; ++k) {
        w = (w << MPZ_DIG_SIZE) | (hi >= k ? d[hi - k] : 0u);
    }
    return w << norm;
}

// Long division of r (ulen digits, followed by a zero digit r[ulen]) by v
// (vlen >= 2 digits, top digit non-zero, ulen >= vlen), in place: on return
// r[0 .. vlen) is the remainder and q (ulen - vlen + 1 digits, not r) the
// quotient; q may be null when the quotient is not wanted.
//
// Each quotient digit is estimated as if both numbers were shifted so that the
// divisor's top bit is set, which makes the estimate from the top digits at
// most one too large once it is checked against the next digit. The shifted
// top digits are formed from the unshifted ones as needed, so neither number
// is copied: the digit times the divisor is subtracted from the unshifted
// running remainder (the quotient digit is the same), and when that borrowed
// the divisor is added back once. The remainder is then already unshifted.
static void mpn_divmod(mpz_dig_t *q, mpz_dig_t *r, size_t ulen, const mpz_dig_t *v, size_t vlen) {
    const unsigned norm = dig_leading_zeros(v[vlen - 1]);
    const uint64_t v_top_digits = mpn_top_shifted(v, vlen - 1, norm);
    const uint32_t v_top = (uint32_t)(v_top_digits >> 48);
    const uint32_t v_next = (uint32_t)(v_top_digits >> 32) & MPZ_DIG_MASK;
    const uint32_t base = (uint32_t)1 << MPZ_DIG_SIZE;
    size_t work = 0;
    for (size_t j = ulen - vlen + 1; j-- > 0;) {
        // The running remainder's digits j .. j + vlen are below v * 2^16, so
        // the shifted top digit still fits 16 bits.
        uint64_t r_top_digits = mpn_top_shifted(r, j + vlen, norm);
        uint32_t num = (uint32_t)(r_top_digits >> 32);
        uint32_t r_next = (uint32_t)(r_top_digits >> 16) & MPZ_DIG_MASK;
        uint32_t qhat = num / v_top;
        uint32_t rhat = num % v_top;
        while (qhat >= base || qhat * v_next > ((rhat << MPZ_DIG_SIZE) | r_next)) {
            --qhat;
            rhat += v_top;
            if (rhat >= base) {
                break;
            }
        }
        // A zero digit (often the first, when the quotient is short)
        // leaves the remainder as it is.
        if (qhat != 0) {
            uint32_t borrow = mpn_submul_1(r + j, v, vlen, qhat);
            int64_t top = (int64_t)r[j + vlen] - borrow;
            if (top < 0) {
                // The estimate was one too large: add the divisor back.
                --qhat;
                top += mpn_add_n(r + j, r + j, v, vlen, 0);
            }
            r[j + vlen] = (mpz_dig_t)top;
            mpz_account_work(&work, vlen);
        }
        if (q != nullptr) {
            q[j] = (mpz_dig_t)qhat;
        }
    }
}

// ---------------------------------------------------------------------------
// Storage.

void mpz_init_zero(mpz_t *z) {
    z->neg = 0;
    z->fixed_dig = 0;
    z->alloc = 0;
    z->len = 0;
    z->dig = nullptr;
}

void mpz_init_from_int(mpz_t *z, int32_t val) {
    mpz_init_zero(z);
    mpz_set_from_int(z, val);
}

void mpz_init_fixed_from_int(mpz_t *z, mpz_dig_t *dig, size_t alloc, int32_t val) {
    // Every small operand of an arithmetic operation comes through here, so
    // the value is stored directly.
    QV_ASSERT(alloc >= MPZ_NUM_DIG_FOR_INT);
    uint32_t mag = val < 0 ? 0u - (uint32_t)val : (uint32_t)val;
    z->neg = val < 0;
    z->fixed_dig = 1;
    z->alloc = alloc;
    z->len = mag > MPZ_DIG_MASK ? 2 : mag != 0 ? 1 : 0;
    z->dig = dig;
    dig[0] = (mpz_dig_t)mag;
    dig[1] = (mpz_dig_t)(mag >> MPZ_DIG_SIZE);
}

void mpz_init_fixed_from_ll(mpz_t *z, mpz_dig_t *dig, size_t alloc, int64_t val) {
    mpz_init_fixed_from_int(z, dig, alloc, 0);
    mpz_set_from_ll(z, val);
}

void mpz_deinit(mpz_t *z) {
    if (!z->fixed_dig && z->dig != nullptr) {
        m_free(z->dig);
    }
    z->dig = nullptr;
    z->alloc = 0;
    z->len = 0;
}

void mpz_need_dig(mpz_t *z, size_t need) {
    if (need < 2) {
        need = 2;
    }
    if (z->dig != nullptr && z->alloc >= need) {
        return;
    }
    QV_ASSERT(!z->fixed_dig);
    // The digits hold no pointers, so the collector need not scan them.
    if (z->dig == nullptr) {
        z->dig = (mpz_dig_t *)m_malloc_without_collect(need * sizeof(mpz_dig_t));
    } else {
        z->dig = (mpz_dig_t *)m_realloc(z->dig, need * sizeof(mpz_dig_t));
    }
    z->alloc = need;
}

// Makes dest take over src's digits (src is left empty); copies when dest
// cannot take a heap array.
static void mpz_move(mpz_t *dest, mpz_t *src) {
    if (dest->fixed_dig || src->fixed_dig) {
        mpz_set(dest, src);
        mpz_deinit(src);
        return;
    }
    if (dest->dig != nullptr) {
        m_free(dest->dig);
    }
    *dest = *src;
    mpz_init_zero(src);
}

// ---------------------------------------------------------------------------
// Setting values.

void mpz_set(mpz_t *dest, const mpz_t *src) {
    if (dest == src) {
        return;
    }
    mpz_need_dig(dest, src->len);
    if (src->len > 0) {
        memcpy(dest->dig, src->dig, src->len * sizeof(mpz_dig_t));
    }
    dest->len = src->len;
    dest->neg = src->neg;
}

static void mpz_set_magnitude_u64(mpz_t *z, uint64_t mag, bool neg) {
    size_t n;
    if (mag <= 0xFFFFFFFFu) {
        // Machine words, the common case, without 64-bit shifts.
        n = mag > MPZ_DIG_MASK ? 2 : mag != 0 ? 1 : 0;
    } else {
        n = (mag >> 48) != 0 ? 4 : 3;
    }
    mpz_need_dig(z, n);
    for (size_t i = 0; i < n; ++i) {
        z->dig[i] = (mpz_dig_t)(mag >> (i * MPZ_DIG_SIZE));
    }
    z->len = n;
    z->neg = neg && n > 0;
}

void mpz_set_from_int(mpz_t *z, int32_t val) {
    uint32_t mag = val < 0 ? 0u - (uint32_t)val : (uint32_t)val;
    mpz_set_magnitude_u64(z, mag, val < 0);
}

void mpz_set_from_ll(mpz_t *z, int64_t val) {
    uint64_t mag = val < 0 ? 0u - (uint64_t)val : (uint64_t)val;
    mpz_set_magnitude_u64(z, mag, val < 0);
}

void mpz_set_from_ull(mpz_t *z, uint64_t val) {
    mpz_set_magnitude_u64(z, val, false);
}

void mpz_set_from_float(mpz_t *z, float f) {
    uint32_t bits;
    memcpy(&bits, &f, sizeof(bits));
    bool neg = (bits >> 31) != 0;
    int exp = (int)((bits >> 23) & 0xFF);
    QV_ASSERT(exp != 0xFF);
    if (exp < 127) {
        // |f| < 1, including zeros and subnormals.
        mpz_set_magnitude_u64(z, 0, false);
        return;
    }
    uint32_t mant = (bits & 0x7FFFFF) | 0x800000;
    int shift = exp - 150; // value = mant * 2^shift
    if (shift <= 0) {
        mpz_set_magnitude_u64(z, mant >> -shift, neg);
    } else {
        mpz_set_magnitude_u64(z, mant, neg);
        mpz_shl_inpl(z, z, (size_t)shift);
    }
}

// Value of a digit character in bases up to 36, or 36 for anything else.
static unsigned digit_value(char c) {
    if (c >= '0' && c <= '9') {
        return (unsigned)(c - '0');
    }
    char lower = (char)(c | 0x20);
    if (lower >= 'a' && lower <= 'z') {
        return (unsigned)(lower - 'a' + 10);
    }
    return 36;
}

// The largest power base^k up to limit, and k.
static uint32_t chunk_for_base(unsigned base, uint32_t limit, unsigned *num_chars) {
    uint64_t chunk = base;
    unsigned k = 1;
    while (chunk * base <= limit) {
        chunk *= base;
        ++k;
    }
    *num_chars = k;
    return (uint32_t)chunk;
}

size_t mpz_set_from_str(mpz_t *z, const char *str, size_t len, bool neg, unsigned base) {
    QV_ASSERT(base >= 2 && base <= 36);
    // First find how far the digits go, so that the array is sized once.
    size_t used = 0;
    size_t num_digits = 0;
    while (used < len) {
        char c = str[used];
        if (c != '_') {
            if (digit_value(c) >= base) {
                break;
            }
            ++num_digits;
        }
        ++used;
    }
    unsigned bits_per_char = 1;
    while ((1u << bits_per_char) < base) {
        ++bits_per_char;
    }
    mpz_need_dig(z, num_digits * bits_per_char / MPZ_DIG_SIZE + 1);
    size_t n = 0;

    if ((base & (base - 1)) == 0) {
        // A power of two: each character is the next few bits from the
        // least significant end, one pass.
        uint32_t bits = 0;
        unsigned num_bits = 0;
        for (size_t i = used; i-- > 0;) {
            if (str[i] == '_') {
                continue;
            }
            bits |= digit_value(str[i]) << num_bits;
            num_bits += bits_per_char;
            if (num_bits >= MPZ_DIG_SIZE) {
                z->dig[n++] = (mpz_dig_t)bits;
                bits >>= MPZ_DIG_SIZE;
                num_bits -= MPZ_DIG_SIZE;
            }
        }
        if (num_bits > 0) {
            z->dig[n++] = (mpz_dig_t)bits;
        }
        z->len = mpn_trim(z->dig, n);
        z->neg = neg && z->len > 0;
        return used;
    }

    // Take the digits a chunk at a time: z = z * base^k + (next k digits),
    // with base^k the largest power that fits 32 bits. The value so far never
    // needs more digits than the whole one, so the array has room.
    unsigned chunk_chars;
    const uint32_t chunk_mul = chunk_for_base(base, 0xFFFFFFFFu, &chunk_chars);
    size_t work = 0;
    auto take = [&](uint32_t mul, uint32_t add) {
        for (uint32_t top = mpn_mul_1(z->dig, z->dig, n, mul, add); top != 0; top >>= MPZ_DIG_SIZE) {
            z->dig[n++] = (mpz_dig_t)top;
        }
    };
    uint32_t acc = 0;
    uint32_t acc_mul = 1;
    for (size_t i = 0; i < used; ++i) {
        if (str[i] == '_') {
            continue;
        }
        acc = acc * base + digit_value(str[i]);
        acc_mul *= base;
        if (acc_mul == chunk_mul) {
            take(chunk_mul, acc);
            mpz_account_work(&work, n);
            acc = 0;
            acc_mul = 1;
        }
    }
    if (acc_mul > 1) {
        take(acc_mul, acc);
    }
    z->len = mpn_trim(z->dig, n);
    z->neg = neg && z->len > 0;
    return used;
}

void mpz_set_from_bytes(mpz_t *z, bool big_endian, size_t len, const uint8_t *buf) {
    mpz_need_dig(z, (len + 1) / 2);
    size_t n = (len + 1) / 2;
    for (size_t i = 0; i < n; ++i) {
        z->dig[i] = 0;
    }
    for (size_t i = 0; i < len; ++i) {
        // i counts bytes from the least significant end.
        uint8_t b = big_endian ? buf[len - 1 - i] : buf[i];
        z->dig[i / 2] |= (mpz_dig_t)(b << (8 * (i % 2)));
    }
    z->len = mpn_trim(z->dig, n);
    z->neg = 0;
}

// ---------------------------------------------------------------------------
// Comparison and arithmetic.

int mpz_cmp(const mpz_t *z1, const mpz_t *z2) {
    if (z1->neg != z2->neg) {
        return z1->neg ? -1 : 1;
    }
    int c = mpn_cmp(z1->dig, z1->len, z2->dig, z2->len);
    return z1->neg ? -c : c;
}

void mpz_abs_inpl(mpz_t *dest, const mpz_t *z) {
    mpz_set(dest, z);
    dest->neg = 0;
}

void mpz_neg_inpl(mpz_t *dest, const mpz_t *z) {
    mpz_set(dest, z);
    dest->neg = dest->len > 0 && !z->neg;
}

// dest = magnitude of z plus one, with the given sign.
static void mpz_mag_add_one(mpz_t *dest, const mpz_t *z, bool neg) {
    static const mpz_dig_t one = 1;
    mpz_need_dig(dest, z->len + 1);
    if (z->len == 0) {
        dest->dig[0] = 1;
        dest->len = 1;
    } else {
        dest->len = mpn_add(dest->dig, z->dig, z->len, &one, 1);
    }
    dest->neg = neg;
}

void mpz_not_inpl(mpz_t *dest, const mpz_t *z) {
    // ~x == -x - 1
    if (z->neg) {
        static const mpz_dig_t one = 1;
        mpz_need_dig(dest, z->len);
        dest->len = mpn_sub(dest->dig, z->dig, z->len, &one, 1);
        dest->neg = 0;
    } else {
        mpz_mag_add_one(dest, z, true);
    }
}

void mpz_shl_inpl(mpz_t *dest, const mpz_t *lhs, size_t shift) {
    if (lhs->len == 0) {
        mpz_set_from_int(dest, 0);
        return;
    }
    mpz_need_dig(dest, lhs->len + shift / MPZ_DIG_SIZE + 1);
    dest->len = mpn_shl(dest->dig, lhs->dig, lhs->len, shift);
    dest->neg = lhs->neg;
}

void mpz_shr_inpl(mpz_t *dest, const mpz_t *lhs, size_t shift) {
    bool neg = lhs->neg;
    // Rounding a negative result toward minus infinity never needs a digit
    // more: the shifted magnitude is at most half the old one.
    mpz_need_dig(dest, lhs->len);
    bool lost;
    dest->len = mpn_shr(dest->dig, lhs->dig, lhs->len, shift, &lost);
    if (neg && lost) {
        // Round toward minus infinity.
        mpz_mag_add_one(dest, dest, true);
    } else {
        dest->neg = neg && dest->len > 0;
    }
}

// dest = (sign a) |a| + (sign b) |b|.
static void mpz_add_signed(mpz_t *dest, const mpz_t *a, bool a_neg, const mpz_t *b, bool b_neg) {
    if (mpn_cmp(a->dig, a->len, b->dig, b->len) < 0) {
        const mpz_t *t = a;
        a = b;
        b = t;
        bool tn = a_neg;
        a_neg = b_neg;
        b_neg = tn;
    }
    mpz_need_dig(dest, a->len + 1);
    if (a_neg == b_neg) {
        dest->len = mpn_add(dest->dig, a->dig, a->len, b->dig, b->len);
    } else {
        dest->len = mpn_sub(dest->dig, a->dig, a->len, b->dig, b->len);
    }
    dest->neg = a_neg && dest->len > 0;
}

void mpz_add_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    mpz_add_signed(dest, lhs, lhs->neg, rhs, rhs->neg);
}

void mpz_sub_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    mpz_add_signed(dest, lhs, lhs->neg, rhs, !rhs->neg);
}

void mpz_mul_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    if (lhs->len == 0 || rhs->len == 0) {
        mpz_set_from_int(dest, 0);
        return;
    }
    bool neg = lhs->neg != rhs->neg;
    if (dest == lhs || dest == rhs) {
        mpz_t result;
        mpz_init_zero(&result);
        mpz_need_dig(&result, lhs->len + rhs->len);
        result.len = mpn_mul(result.dig, lhs->dig, lhs->len, rhs->dig, rhs->len);
        result.neg = neg;
        mpz_move(dest, &result);
        return;
    }
    mpz_need_dig(dest, lhs->len + rhs->len);
    dest->len = mpn_mul(dest->dig, lhs->dig, lhs->len, rhs->dig, rhs->len);
    dest->neg = neg;
}

void mpz_pow_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    if (rhs->len == 0) {
        mpz_set_from_int(dest, 1);
        return;
    }
    if (lhs->len == 0 || rhs->neg) {
        mpz_set_from_int(dest, 0);
        return;
    }
    // Square-and-multiply from the low bit of the exponent. The exponent is
    // only read, and only until the result is stored, so it may alias dest.
    mpz_t x, result;
    mpz_init_zero(&x);
    mpz_set(&x, lhs);
    mpz_init_from_int(&result, 1);
    size_t bits = mpz_bit_length(rhs);
    for (size_t i = 0; i < bits; ++i) {
        if ((rhs->dig[i / MPZ_DIG_SIZE] >> (i % MPZ_DIG_SIZE)) & 1) {
            mpz_mul_inpl(&result, &result, &x);
        }
        if (i + 1 < bits) {
            mpz_mul_inpl(&x, &x, &x);
        }
    }
    mpz_deinit(&x);
    mpz_move(dest, &result);
}

void mpz_pow3_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs, const mpz_t *mod) {
    QV_ASSERT(mod->len > 0 && !rhs->neg);
    mpz_t x, result;
    mpz_init_zero(&x);
    mpz_init_from_int(&result, 1);
    mpz_mod_inpl(&x, lhs, mod);
    mpz_mod_inpl(&result, &result, mod);
    size_t bits = mpz_bit_length(rhs);
    for (size_t i = 0; i < bits; ++i) {
        if ((rhs->dig[i / MPZ_DIG_SIZE] >> (i % MPZ_DIG_SIZE)) & 1) {
            mpz_mul_inpl(&result, &result, &x);
            mpz_mod_inpl(&result, &result, mod);
        }
        if (i + 1 < bits) {
            mpz_mul_inpl(&x, &x, &x);
            mpz_mod_inpl(&x, &x, mod);
        }
    }
    mpz_deinit(&x);
    mpz_move(dest, &result);
}

enum class mpz_bitwise_op { AND, OR, XOR };

// Bitwise operation on infinite two's complement: a negative operand's digits
// are complemented with a running carry (giving its two's complement digit by
// digit), combined, and a negative result is converted back the same way.
// One digit beyond the longer operand holds the sign extension, which the
// conversion back may need (-1 ^ 0xFFFF is -0x10000).
static void mpz_bitwise(mpz_t *dest, const mpz_t *a, const mpz_t *b, mpz_bitwise_op op) {
    bool res_neg;
    switch (op) {
        case mpz_bitwise_op::AND:
            res_neg = a->neg && b->neg;
            break;
        case mpz_bitwise_op::OR:
            res_neg = a->neg || b->neg;
            break;
        default:
            res_neg = a->neg != b->neg;
            break;
    }
    bool a_neg = a->neg, b_neg = b->neg;
    size_t a_len = a->len, b_len = b->len;
    size_t n = (a_len > b_len ? a_len : b_len) + 1;
    // dest may be a or b: each index is read before it is written.
    mpz_need_dig(dest, n);
    const mpz_dig_t *ad = a->dig, *bd = b->dig;
    mpz_dbl_dig_t a_carry = a_neg, b_carry = b_neg, r_carry = res_neg;
    for (size_t i = 0; i < n; ++i) {
        mpz_dbl_dig_t da = i < a_len ? ad[i] : 0;
        mpz_dbl_dig_t db = i < b_len ? bd[i] : 0;
        if (a_neg) {
            da = (~da & MPZ_DIG_MASK) + a_carry;
            a_carry = da >> MPZ_DIG_SIZE;
        }
        if (b_neg) {
            db = (~db & MPZ_DIG_MASK) + b_carry;
            b_carry = db >> MPZ_DIG_SIZE;
        }
        mpz_dbl_dig_t r;
        switch (op) {
            case mpz_bitwise_op::AND:
                r = da & db;
                break;
            case mpz_bitwise_op::OR:
                r = da | db;
                break;
            default:
                r = da ^ db;
                break;
        }
        r &= MPZ_DIG_MASK;
        if (res_neg) {
            r = (~r & MPZ_DIG_MASK) + r_carry;
            r_carry = r >> MPZ_DIG_SIZE;
        }
        dest->dig[i] = (mpz_dig_t)r;
    }
    dest->len = mpn_trim(dest->dig, n);
    dest->neg = res_neg && dest->len > 0;
}

void mpz_and_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    mpz_bitwise(dest, lhs, rhs, mpz_bitwise_op::AND);
}

void mpz_or_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    mpz_bitwise(dest, lhs, rhs, mpz_bitwise_op::OR);
}

void mpz_xor_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    mpz_bitwise(dest, lhs, rhs, mpz_bitwise_op::XOR);
}

// Floor division for mpz_divmod_inpl and mpz_mod_inpl; quo is null when only
// the remainder is wanted, which spares the quotient's digits.
static void mpz_divmod_or_mod(mpz_t *quo, mpz_t *rem, const mpz_t *lhs, const mpz_t *rhs) {
    QV_ASSERT(rhs->len > 0);
    QV_ASSERT(quo != rem);
    bool lhs_neg = lhs->neg, rhs_neg = rhs->neg;

    // The divisor is read while the outputs are written and after (for the
    // floor correction), so it is copied when it is an output. The dividend
    // is read only before the first output is written (the remainder starts
    // as a copy of it, or is it), so it needs no copy.
    mpz_t rhs_copy;
    mpz_init_zero(&rhs_copy);
    if (rhs == quo || rhs == rem) {
        mpz_set(&rhs_copy, rhs);
        rhs = &rhs_copy;
    }

    int c = mpn_cmp(lhs->dig, lhs->len, rhs->dig, rhs->len);
    if (c < 0) {
        mpz_set(rem, lhs);
        if (quo != nullptr) {
            mpz_set_from_int(quo, 0);
        }
    } else if (c == 0) {
        if (quo != nullptr) {
            mpz_set_from_int(quo, 1);
        }
        mpz_set_from_int(rem, 0);
    } else if (rhs->len == 1) {
        mpz_dig_t r;
        if (quo != nullptr) {
            mpz_set(quo, lhs);
            size_t qlen = quo->len;
            r = mpn_div_dig(quo->dig, &qlen, rhs->dig[0]);
            quo->len = qlen;
        } else {
            r = mpn_mod_dig(lhs->dig, lhs->len, rhs->dig[0]);
        }
        mpz_set_from_int(rem, r);
    } else {
        size_t ulen = lhs->len, vlen = rhs->len;
        // The remainder's digits hold the running remainder, from the
        // dividend and one more zero digit down to the final remainder.
        mpz_need_dig(rem, ulen + 1);
        if (rem != lhs) {
            memcpy(rem->dig, lhs->dig, ulen * sizeof(mpz_dig_t));
        }
        rem->dig[ulen] = 0;
        if (quo != nullptr) {
            mpz_need_dig(quo, ulen - vlen + 1);
        }
        mpn_divmod(quo != nullptr ? quo->dig : nullptr, rem->dig, ulen, rhs->dig, vlen);
        if (quo != nullptr) {
            quo->len = mpn_trim(quo->dig, ulen - vlen + 1);
        }
        rem->len = mpn_trim(rem->dig, vlen);
    }
    // Signs of the truncating division, then the floor correction: when the
    // signs differ and something remains, the quotient goes one further from
    // zero and the remainder becomes divisor - remainder, with the divisor's
    // sign.
    bool correct = lhs_neg != rhs_neg && rem->len > 0;
    rem->neg = 0;
    if (correct) {
        mpz_need_dig(rem, rhs->len);
        rem->len = mpn_sub(rem->dig, rhs->dig, rhs->len, rem->dig, rem->len);
    }
    rem->neg = rhs_neg && rem->len > 0;
    if (quo != nullptr) {
        quo->neg = 0;
        if (correct) {
            mpz_mag_add_one(quo, quo, false);
        }
        quo->neg = lhs_neg != rhs_neg && quo->len > 0;
    }

    mpz_deinit(&rhs_copy);
}

void mpz_divmod_inpl(mpz_t *quo, mpz_t *rem, const mpz_t *lhs, const mpz_t *rhs) {
    mpz_divmod_or_mod(quo, rem, lhs, rhs);
}

void mpz_mod_inpl(mpz_t *rem, const mpz_t *lhs, const mpz_t *rhs) {
    mpz_divmod_or_mod(nullptr, rem, lhs, rhs);
}

// ---------------------------------------------------------------------------
// Conversions out.

int32_t mpz_as_int_truncated(const mpz_t *z) {
    uint32_t low = 0;
    if (z->len > 0) {
        low = z->dig[0];
    }
    if (z->len > 1) {
        low |= (uint32_t)z->dig[1] << MPZ_DIG_SIZE;
    }
    if (z->neg) {
        low = 0u - low;
    }
    return (int32_t)low;
}

// The magnitude if it fits 64 bits.
static bool mpz_magnitude_u64(const mpz_t *z, uint64_t *mag) {
    if (z->len > MPZ_NUM_DIG_FOR_LL) {
        return false;
    }
    uint64_t m = 0;
    for (size_t i = z->len; i-- > 0;) {
        m = (m << MPZ_DIG_SIZE) | z->dig[i];
    }
    *mag = m;
    return true;
}

bool mpz_as_int_checked(const mpz_t *z, int32_t *value) {
    uint64_t mag;
    if (!mpz_magnitude_u64(z, &mag)) {
        return false;
    }
    if (z->neg ? mag > 0x80000000u : mag > 0x7FFFFFFFu) {
        return false;
    }
    *value = z->neg ? (int32_t)(0u - (uint32_t)mag) : (int32_t)mag;
    return true;
}

bool mpz_as_uint_checked(const mpz_t *z, uint32_t *value) {
    uint64_t mag;
    if (z->neg || !mpz_magnitude_u64(z, &mag) || mag > 0xFFFFFFFFu) {
        return false;
    }
    *value = (uint32_t)mag;
    return true;
}

bool mpz_as_ll_checked(const mpz_t *z, int64_t *value) {
    uint64_t mag;
    if (!mpz_magnitude_u64(z, &mag)) {
        return false;
    }
    if (z->neg ? mag > 0x8000000000000000u : mag > 0x7FFFFFFFFFFFFFFFu) {
        return false;
    }
    *value = z->neg ? (int64_t)(0u - mag) : (int64_t)mag;
    return true;
}

size_t mpz_bit_length(const mpz_t *z) {
    if (z->len == 0) {
        return 0;
    }
    return z->len * MPZ_DIG_SIZE - dig_leading_zeros(z->dig[z->len - 1]);
}

// Bits pos .. pos + 31 of the magnitude (bits past the top read as 0).
static uint32_t mpz_bits_at(const mpz_t *z, size_t pos) {
    uint64_t window = 0;
    size_t first = pos / MPZ_DIG_SIZE;
    for (size_t k = 3; k-- > 0;) {
        size_t i = first + k;
        window = (window << MPZ_DIG_SIZE) | (i < z->len ? z->dig[i] : 0);
    }
    return (uint32_t)(window >> (pos % MPZ_DIG_SIZE));
}

float mpz_as_float_scaled(const mpz_t *z, long scale, bool sticky) {
    size_t bits = mpz_bit_length(z);
    if (bits == 0) {
        return 0.0f;
    }
    // The exponent of the leading bit, and how many bits the result keeps:
    // 24, or fewer where it falls into the subnormal range.
    long top_exp = (long)bits - 1 + scale;
    float value;
    if (top_exp > 127) {
        value = INFINITY;
    } else {
        long keep = top_exp >= -126 ? 24 : 24 - (-126 - top_exp);
        if (keep < 0) {
            value = 0.0f; // below half the smallest subnormal
        } else {
            long drop = (long)bits - keep;
            uint32_t mant;
            if (drop <= 0) {
                mant = mpz_bits_at(z, 0);
            } else {
                // Round to nearest, ties to even, from the next bit and
                // whether anything below it (or the caller's sticky bit) is
                // set.
                mant = keep > 0 ? mpz_bits_at(z, (size_t)drop) & ((1u << keep) - 1) : 0;
                bool half = (mpz_bits_at(z, (size_t)drop - 1) & 1) != 0;
                size_t below = (size_t)drop - 1;
                for (size_t i = 0; i < below / MPZ_DIG_SIZE && !sticky; ++i) {
                    sticky = z->dig[i] != 0;
                }
                if (!sticky && below % MPZ_DIG_SIZE != 0) {
                    sticky = (z->dig[below / MPZ_DIG_SIZE] & ((1u << (below % MPZ_DIG_SIZE)) - 1)) != 0;
                }
                if (half && (sticky || (mant & 1) != 0)) {
                    ++mant;
                }
            }
            value = ldexpf((float)mant, (int)((drop > 0 ? drop : 0) + scale));
        }
    }
    return z->neg ? -value : value;
}

float mpz_as_float(const mpz_t *z) {
    return mpz_as_float_scaled(z, 0, false);
}

bool mpz_as_bytes(const mpz_t *z, bool big_endian, bool as_signed, size_t len, uint8_t *buf) {
    if (len == 0) {
        return z->len == 0;
    }
    const uint8_t fill = z->neg ? 0xFF : 0x00;
    bool fits = true;
    uint32_t carry = z->neg ? 1 : 0;
    size_t num_bytes = z->len * 2;
    for (size_t i = 0; i < num_bytes; ++i) {
        uint32_t b = (z->dig[i / 2] >> (8 * (i % 2))) & 0xFF;
        if (z->neg) {
            b = (~b & 0xFF) + carry;
            carry = b >> 8;
            b &= 0xFF;
        }
        if (i < len) {
            buf[big_endian ? len - 1 - i : i] = (uint8_t)b;
        } else if (b != fill) {
            fits = false;
        }
    }
    for (size_t i = num_bytes; i < len; ++i) {
        buf[big_endian ? len - 1 - i : i] = fill;
    }
    if (as_signed) {
        uint8_t top = buf[big_endian ? 0 : len - 1];
        if (((top & 0x80) != 0) != (z->neg != 0)) {
            fits = false;
        }
    }
    return fits;
}

size_t mpz_as_str_inpl(const mpz_t *z, unsigned base, const char *prefix, char base_char, char comma, char *str) {
    QV_ASSERT(base >= 2 && base <= 36);
    char *s = str;
    const unsigned group = base == 10 ? 3 : 4;
    unsigned in_group = 0;
    auto emit = [&](unsigned d) {
        if (comma != 0 && in_group == group) {
            *s++ = comma;
            in_group = 0;
        }
        *s++ = (char)(d < 10 ? '0' + d : base_char + (d - 10));
        ++in_group;
    };

    size_t n = z->len;
    if (n <= MPZ_NUM_DIG_FOR_INT) {
        // A machine word (most numbers printed) needs no digit arrays.
        uint32_t v = n == 0 ? 0 : n == 1 ? z->dig[0] : z->dig[0] | (uint32_t)z->dig[1] << MPZ_DIG_SIZE;
        if (base == 10) {
            // The compiler makes a constant divisor a multiplication.
            do {
                emit(v % 10);
                v /= 10;
            } while (v != 0);
        } else {
            do {
                emit(v % base);
                v /= base;
            } while (v != 0);
        }
    } else if ((base & (base - 1)) == 0) {
        // A power of two: each character is the next few bits, one pass.
        const unsigned bits_per_char = (unsigned)__builtin_ctz(base);
        const size_t num_chars = (mpz_bit_length(z) + bits_per_char - 1) / bits_per_char;
        uint32_t bits = 0;
        unsigned num_bits = 0;
        size_t next = 0;
        for (size_t i = 0; i < num_chars; ++i) {
            if (num_bits < bits_per_char) {
                bits |= (uint32_t)(next < n ? z->dig[next] : 0) << num_bits;
                ++next;
                num_bits += MPZ_DIG_SIZE;
            }
            emit(bits & (base - 1));
            bits >>= bits_per_char;
            num_bits -= bits_per_char;
        }
    } else {
        // Divide a copy of the magnitude by the largest power of the base
        // that fits a digit, and emit that many characters per division.
        mpz_dig_t stack_copy[MPZ_NUM_DIG_FOR_LL];
        mpz_dig_t *work = n <= MPZ_NUM_DIG_FOR_LL
            ? stack_copy
            : (mpz_dig_t *)m_malloc_without_collect(n * sizeof(mpz_dig_t));
        memcpy(work, z->dig, n * sizeof(mpz_dig_t));
        unsigned chunk_chars;
        const mpz_dig_t chunk = (mpz_dig_t)chunk_for_base(base, MPZ_DIG_MASK, &chunk_chars);
        // A full chunk while more remains; the top chunk has no leading
        // zeros.
        auto emit_chunk = [&](unsigned r, bool more) {
            for (unsigned i = 0; i < chunk_chars && (more || r > 0); ++i) {
                emit(r % base);
                r /= base;
            }
        };
        size_t work_done = 0;
        while (n > 0) {
            // Two chunks a pass over the digits.
            mpz_account_work(&work_done, 2 * n);
            mpz_dig_t low, high;
            mpn_div_dig_twice(work, &n, chunk, &low, &high);
            emit_chunk(low, n > 0 || high > 0);
            emit_chunk(high, n > 0);
        }
        if (work != stack_copy) {
            m_free(work);
        }
    }
    if (prefix != nullptr) {
        for (size_t i = strlen(prefix); i-- > 0;) {
            *s++ = prefix[i];
        }
    }
    if (z->neg) {
        *s++ = '-';
    }
    size_t len = (size_t)(s - str);
    for (size_t i = 0, j = len - 1; i < j; ++i, --j) {
        char t = str[i];
        str[i] = str[j];
        str[j] = t;
    }
    str[len] = '\0';
    return len;
}
