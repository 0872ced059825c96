// Float to text in single precision, verified by reading the text back.
//
// The value's decimal exponent e is found first. Then, for a growing number
// k of computed digits (from min(n, 6) up to n, n being the significant digits
// the format asks for, at most 9), the integer mantissa J = value x 10^(k-1-e)
// is rounded, laid out as the final text and read back with the number
// reader; the first text that reads back to the value (compared at the
// precision a float object keeps) wins. When it does not, J is moved toward
// the value in halving steps and the candidate nearest to the value is kept.
#include "py/formatfloat.h"

#include <math.h>
#include <string.h>

#include "py/parsenum.h"

// At most this many significant digits are ever computed; positions beyond
// are written as "0".
static const int MAX_COMPUTED_DIGITS = 9;
// Digits tried first; fewer would rarely read back to the value.
static const int FIRST_DIGITS = 6;
// The repr layout switches to the exponent form at this decimal exponent.
static const int REPR_EXPONENT_LIMIT = 16;

static uint32_t float_bits(qv_float_t f) {
    uint32_t u;
    memcpy(&u, &f, sizeof(u));
    return u;
}

// Two values are the same when a float object holds them as one word (it
// keeps the nearest value with the two lowest mantissa bits zero).
static bool same_float(qv_float_t a, qv_float_t b) {
    return qv_obj_new_float(a) == qv_obj_new_float(b);
}

enum class layout_t { EXP, FIXED, GENERAL };

struct format_spec_t {
    layout_t layout;
    int prec;             // digits after the point (EXP, FIXED) or significant digits (GENERAL)
    int exponent_limit;   // GENERAL: the exponent form from this exponent on
    bool upper;
};

// Writes the decimal digits of v (at least one) into out; returns the count.
static int put_digits(char *out, uint32_t v) {
    char tmp[10];
    int n = 0;
    do {
        tmp[n++] = (char)('0' + v % 10);
        v /= 10;
    } while (v != 0);
    for (int i = 0; i < n; ++i) {
        out[i] = tmp[n - 1 - i];
    }
    return n;
}

static char *put_exponent(char *s, int e, bool upper) {
    *s++ = upper ? 'E' : 'e';
    *s++ = e < 0 ? '-' : '+';
    unsigned ae = (unsigned)(e < 0 ? -e : e);
    if (ae >= 100) {
        *s++ = (char)('0' + ae / 100);
    }
    *s++ = (char)('0' + ae / 10 % 10);
    *s++ = (char)('0' + ae % 10);
    return s;
}

// Lays out the magnitude whose n significant digit positions start with the
// k-digit mantissa J (positions beyond k are zeros) and whose first digit has
// decimal exponent e. J may have one digit more (a rounding carry) or fewer
// (a correction step below 10^(k-1)); the digits keep their places either
// way. Returns the length written to out (not NUL-terminated).
static size_t format_mantissa(char *out, uint32_t mantissa, int k, int e, int n, const format_spec_t &spec) {
    // The digit string and the exponent of its first digit.
    char digits[12];
    int num_digits = 0;
    if (mantissa == 0) {
        e = 0;
    } else {
        num_digits = put_digits(digits, mantissa);
        e += num_digits - k;
    }
    char *s = out;
    if (spec.layout == layout_t::FIXED) {
        // Every position from the first integer digit down to 10^-prec.
        int last = e - num_digits + 1;
        for (int pos = e > 0 ? e : 0; pos >= -spec.prec; --pos) {
            if (pos == -1) {
                *s++ = '.';
            }
            *s++ = num_digits > 0 && pos <= e && pos >= last ? digits[e - pos] : '0';
        }
        return (size_t)(s - out);
    }
    // EXP and GENERAL show exactly n significant digits.
    auto digit_at = [&](int i) { return i < num_digits && i < n ? digits[i] : '0'; };
    bool exp_form = spec.layout == layout_t::EXP || e < -4 || e >= spec.exponent_limit;
    if (exp_form) {
        *s++ = digit_at(0);
        if (n > 1) {
            *s++ = '.';
            for (int i = 1; i < n; ++i) {
                *s++ = digit_at(i);
            }
        }
    } else if (e < 0) {
        *s++ = '0';
        *s++ = '.';
        for (int i = 0; i < -e - 1; ++i) {
            *s++ = '0';
        }
        for (int i = 0; i < n; ++i) {
            *s++ = digit_at(i);
        }
    } else {
        for (int i = 0; i <= e; ++i) {
            *s++ = digit_at(i);
        }
        if (n > e + 1) {
            *s++ = '.';
            for (int i = e + 1; i < n; ++i) {
                *s++ = digit_at(i);
            }
        }
    }
    if (spec.layout == layout_t::GENERAL && memchr(out, '.', (size_t)(s - out)) != nullptr) {
        // Trailing zeros after the point, and a bare point, are dropped.
        while (s[-1] == '0') {
            --s;
        }
        if (s[-1] == '.') {
            --s;
        }
    }
    if (exp_form) {
        s = put_exponent(s, e, spec.upper);
    }
    return (size_t)(s - out);
}

static qv_float_t read_back(const char *text, size_t len) {
    qv_float_t value = 0;
    qv_parse_float_internal(text, len, &value);
    return value;
}

// True when value x 10^d lies exactly halfway between two integers, that is
// when 2 x value x 10^d is an odd integer. With value = m x 2^b (m odd after
// removing its trailing zeros t): for d >= 0 that is b + d + 1 + t == 0; for
// d < 0 additionally 5^-d must divide m.
static bool is_exact_half(qv_float_t value, int d) {
    uint32_t bits = float_bits(value);
    int exp_field = (int)((bits >> 23) & 0xFF);
    uint32_t m = bits & 0x7FFFFF;
    int b = exp_field == 0 ? -149 : exp_field - 150;
    if (exp_field != 0) {
        m |= 0x800000;
    }
    if (m == 0) {
        return false;
    }
    int t = __builtin_ctz(m);
    if (b + d + 1 + t != 0) {
        return false;
    }
    for (int i = d; i < 0; ++i) {
        if (m % 5 != 0) {
            return false;
        }
        m /= 5;
    }
    return true;
}

// The k-digit integer mantissa of value for the first digit at exponent e,
// rounded. For 7 digits or more the value is scaled by fewer powers of ten
// (and the result multiplied back) so that the scaled value stays within
// single-precision integer accuracy. An exact tie (*tie set) rounds to the
// even mantissa, as correct rounding wants; the read-back distances of the
// search could not tell it.
static uint32_t scale_mantissa(qv_float_t value, int k, int e, bool *tie) {
    int d = k - 1 - e;
    *tie = false;
    if (k >= 7 && d >= 2) {
        if (k == 7 || d == 2) {
            return (uint32_t)(qv_decimal_exp(d - 1, value) + 0.5f) * 10;
        }
        return (uint32_t)(qv_decimal_exp(d - 2, value) + 0.5f) * 100;
    }
    uint32_t mantissa = (uint32_t)(qv_decimal_exp(d, value) + 0.5f);
    if (is_exact_half(value, d)) {
        *tie = true;
        mantissa &= ~1u;
    }
    return mantissa;
}

// Between two candidates at the same distance from the value, one whose last
// digit is 0 replaces the earlier one (it gives the shorter text).
static bool better_tie(uint32_t candidate) {
    return candidate % 10 == 0;
}

int qv_format_float(qv_float_t f, char *buf, size_t buf_size, char fmt, int prec, char sign) {
    QV_ASSERT(buf_size > 18);
    char *s = buf;
    bool upper = fmt >= 'A' && fmt <= 'Z';
    char kind = (char)(fmt | 0x20);
    if (!isnan(f) && signbit(f)) {
        *s++ = '-';
        f = -f;
    } else if (sign != 0) {
        *s++ = sign;
    }
    if (isinf(f) || isnan(f)) {
        memcpy(s, isinf(f) ? (upper ? "INF" : "inf") : (upper ? "NAN" : "nan"), 4);
        return (int)(s - buf) + 3;
    }
    size_t room = buf_size - 1 - (size_t)(s - buf); // bytes for the magnitude

    // The decimal exponent: an estimate from the binary exponent, corrected
    // against powers of ten.
    int e = 0;
    if (f != 0) {
        int binary_exp = (int)((float_bits(f) >> 23) & 0xFF) - 127;
        e = (int)((qv_float_t)binary_exp * 0.30103f);
        while (f >= qv_decimal_exp(e + 1, 1.0f)) {
            ++e;
        }
        while (f < qv_decimal_exp(e, 1.0f)) {
            --e;
        }
    }

    if (prec < 0) {
        prec = 6;
    }
    format_spec_t spec;
    spec.upper = upper;
    spec.exponent_limit = 0;
    int n; // significant digit positions
    if (prec == QV_FORMAT_FLOAT_REPR_PREC) {
        spec.layout = layout_t::GENERAL;
        spec.prec = MAX_COMPUTED_DIGITS;
        spec.exponent_limit = REPR_EXPONENT_LIMIT;
        n = MAX_COMPUTED_DIGITS;
    } else {
        if (kind == 'f') {
            // Integer digits, point and fraction must fit; otherwise fewer
            // fraction digits, or the general layout when even the integer
            // part is too long.
            // One integer digit more may come from a rounding carry.
            int int_digits = (e >= 0 ? e + 1 : 1) + 1;
            if ((size_t)int_digits > room) {
                kind = 'g';
            } else if ((size_t)(int_digits + (prec > 0 ? prec + 1 : 0)) > room) {
                prec = (int)room - int_digits - 1;
                if (prec < 0) {
                    prec = 0;
                }
            }
        }
        if (kind == 'e') {
            // d.ddd plus the exponent (4 characters; floats never need 3 digits).
            if ((size_t)(prec + 6) > room) {
                prec = (int)room - 6;
            }
            spec.layout = layout_t::EXP;
            spec.prec = prec;
            n = prec + 1;
        } else if (kind == 'f') {
            spec.layout = layout_t::FIXED;
            spec.prec = prec;
            n = prec + e + 1;
            if (n <= 0) {
                // The first digit lies beyond the last position: round the
                // value to one digit at that position (0 or 1).
                e = -prec;
                n = 1;
            }
        } else {
            // The plain form never takes more than the precision plus 6
            // characters ("0.000" before the digits, or the exponent).
            if ((size_t)(prec + 6) > room) {
                prec = (int)room - 6;
            }
            spec.layout = layout_t::GENERAL;
            spec.prec = prec == 0 ? 1 : prec;
            // "r": the fixed form keeps a digit after the point for ".0",
            // so it holds only numbers below 10^(prec - 1).
            spec.exponent_limit = kind == 'r' ? spec.prec - 1 : spec.prec;
            n = spec.prec;
        }
    }

    // Candidates are laid out in place; the limits above keep every one of
    // them within room.
    int computed = n < MAX_COMPUTED_DIGITS ? n : MAX_COMPUTED_DIGITS;
    uint32_t best = 0;
    int best_k = 0;
    qv_float_t best_dist = INFINITY;
    size_t len = 0;
    bool exact = false;
    for (int k = computed < FIRST_DIGITS ? computed : FIRST_DIGITS; k <= computed && !exact; ++k) {
        bool tie;
        uint32_t mantissa = scale_mantissa(f, k, e, &tie);
        len = format_mantissa(s, mantissa, k, e, n, spec);
        qv_float_t back = read_back(s, len);
        if (same_float(back, f)) {
            exact = true;
            break;
        }
        best = mantissa;
        best_k = k;
        best_dist = fabsf(back - f);
        uint32_t step = k <= FIRST_DIGITS ? 1 : 1u << (3 * k - 18);
        for (int trial = 0; trial < 12; ++trial) {
            if (back < f) {
                mantissa += step;
            } else if (mantissa >= step) {
                mantissa -= step;
            } else {
                break;
            }
            len = format_mantissa(s, mantissa, k, e, n, spec);
            back = read_back(s, len);
            if (same_float(back, f)) {
                exact = true;
                break;
            }
            qv_float_t dist = fabsf(back - f);
            if (!tie && (dist < best_dist || (dist == best_dist && better_tie(mantissa)))) {
                best = mantissa;
                best_dist = dist;
            }
            if (step == 1) {
                break;
            }
            step >>= 1;
        }
    }
    if (!exact) {
        len = format_mantissa(s, best, best_k, e, n, spec);
    }
    QV_ASSERT(len <= room);
    s[len] = '\0';
    return (int)(s - buf + len);
}
