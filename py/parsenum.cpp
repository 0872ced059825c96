// Number readers: integers of any base, floats and complex numbers.
#include "py/parsenum.h"

#include <math.h>

#include "py/lexer.h"
#include "py/runtime.h"

// Correctly rounded single-precision powers of five: 5^0 .. 5^55 (5^56 and
// above overflow) and 5^-11 .. 5^-64 (5^-65 and below round to zero; 5^-1 ..
// 5^-10 are applied as an exact division instead).
static const qv_float_t pow5_positive[] = {
    0x1p+0f, 0x1.4p+2f, 0x1.9p+4f, 0x1.f4p+6f,
    0x1.388p+9f, 0x1.86ap+11f, 0x1.e848p+13f, 0x1.312dp+16f,
    0x1.7d784p+18f, 0x1.dcd65p+20f, 0x1.2a05f2p+23f, 0x1.74876ep+25f,
    0x1.d1a94ap+27f, 0x1.2309cep+30f, 0x1.6bcc42p+32f, 0x1.c6bf52p+34f,
    0x1.1c3794p+37f, 0x1.634578p+39f, 0x1.bc16d6p+41f, 0x1.158e46p+44f,
    0x1.5af1d8p+46f, 0x1.b1ae4ep+48f, 0x1.0f0cfp+51f, 0x1.52d02cp+53f,
    0x1.a78438p+55f, 0x1.08b2a2p+58f, 0x1.4adf4cp+60f, 0x1.9d971ep+62f,
    0x1.027e72p+65f, 0x1.431e1p+67f, 0x1.93e594p+69f, 0x1.f8def8p+71f,
    0x1.3b8b5cp+74f, 0x1.8a6e32p+76f, 0x1.ed09bep+78f, 0x1.342618p+81f,
    0x1.812f9cp+83f, 0x1.e17b84p+85f, 0x1.2ced32p+88f, 0x1.78288p+90f,
    0x1.d632ap+92f, 0x1.25dfa4p+95f, 0x1.6f578cp+97f, 0x1.cb2d7p+99f,
    0x1.1efc66p+102f, 0x1.66bb8p+104f, 0x1.c06a5ep+106f, 0x1.18427cp+109f,
    0x1.5e531ap+111f, 0x1.b5e7ep+113f, 0x1.11b0ecp+116f, 0x1.561d28p+118f,
    0x1.aba472p+120f, 0x1.0b46c6p+123f, 0x1.4e1878p+125f, 0x1.a19e96p+127f,
};
static const int POW5_NEGATIVE_FIRST = 11;
static const qv_float_t pow5_negative[] = {
    0x1.5fd7fep-26f, 0x1.197998p-28f, 0x1.c25c26p-31f, 0x1.6849b8p-33f,
    0x1.203afap-35f, 0x1.cd2b2ap-38f, 0x1.70ef54p-40f, 0x1.2725dep-42f,
    0x1.d83c94p-45f, 0x1.79ca1p-47f, 0x1.2e3b4p-49f, 0x1.e39202p-52f,
    0x1.82db34p-54f, 0x1.357c2ap-56f, 0x1.ef2d1p-59f, 0x1.8c240cp-61f,
    0x1.3ce9a4p-63f, 0x1.fb0f6cp-66f, 0x1.95a5fp-68f, 0x1.4484cp-70f,
    0x1.039d66p-72f, 0x1.9f623ep-75f, 0x1.4c4e98p-77f, 0x1.09d87ap-79f,
    0x1.a95a5cp-82f, 0x1.54484ap-84f, 0x1.1039d4p-86f, 0x1.b38fbap-89f,
    0x1.5c72fcp-91f, 0x1.16c262p-93f, 0x1.be03dp-96f, 0x1.64cfdap-98f,
    0x1.1d7314p-100f, 0x1.c8b822p-103f, 0x1.6d601ap-105f, 0x1.244ce2p-107f,
    0x1.d3ae36p-110f, 0x1.7624f8p-112f, 0x1.2b50c6p-114f, 0x1.dee7a4p-117f,
    0x1.7f1fb6p-119f, 0x1.327fc6p-121f, 0x1.ea6608p-124f, 0x1.8851ap-126f,
    0x1.39dae8p-128f, 0x1.f62bp-131f, 0x1.91bcp-133f, 0x1.4164p-135f,
    0x1.012p-137f, 0x1.9b8p-140f, 0x1.4ap-142f, 0x1.08p-144f,
    0x1.cp-147f, 0x1p-149f,
};

qv_float_t qv_decimal_exp(int dec_exp, qv_float_t num) {
    if (num == 0 || dec_exp == 0) {
        return num;
    }
    // The factor 2^dec_exp is exact while the result stays in range and
    // saturates to infinity or zero beyond it.
    num = ldexpf(num, dec_exp);
    if (dec_exp > 0) {
        if (dec_exp >= (int)QV_ARRAY_SIZE(pow5_positive)) {
            return num * INFINITY;
        }
        return num * pow5_positive[dec_exp];
    }
    if (dec_exp >= -(POW5_NEGATIVE_FIRST - 1)) {
        return num / pow5_positive[-dec_exp];
    }
    int index = -dec_exp - POW5_NEGATIVE_FIRST;
    if (index >= (int)QV_ARRAY_SIZE(pow5_negative)) {
        return num * 0.0f;
    }
    return num * pow5_negative[index];
}

// The value of a digit in bases up to 36, or 36 for any other character.
static unsigned digit_value(byte c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    byte lower = c | 0x20;
    if (lower >= 'a' && lower <= 'z') {
        return lower - 'a' + 10;
    }
    return 36;
}

static const char *skip_space(const char *p, const char *top) {
    while (p < top && unichar_isspace((byte)*p)) {
        ++p;
    }
    return p;
}

// Raises exc, turned into a SyntaxError at the current token's line when the
// text came from source code.
[[noreturn]] static void raise_number_error(qv_obj_t exc, qv_lexer_t *lex) {
    if (lex != nullptr) {
        qv_obj_exception_t *native = qv_obj_exception_get_native(exc);
        native->base.type = &qv_type_SyntaxError;
        qv_obj_exception_add_traceback(exc, lex->source_name, lex->tok_line, QV_QSTRnull);
    }
    nlr_jump(QV_OBJ_TO_PTR(exc));
}

size_t qv_parse_num_base(const char *str, size_t len, int *base) {
    if (len >= 2 && str[0] == '0') {
        byte letter = (byte)str[1] | 0x20;
        struct prefix_t {
            byte letter;
            int base;
        };
        static const prefix_t prefixes[] = {{'x', 16}, {'o', 8}, {'b', 2}};
        for (const prefix_t &prefix : prefixes) {
            if (letter == prefix.letter && (*base == 0 || *base == prefix.base)) {
                *base = prefix.base;
                return 2;
            }
        }
    }
    if (*base == 0) {
        // Without a prefix a leading 0 allows only zeros ("0777" is an error).
        *base = len >= 2 && str[0] == '0' ? 1 : 10;
    }
    return 0;
}

qv_obj_t qv_parse_num_integer(const char *str, size_t len, int base, qv_lexer_t *lex) {
    if (base != 0) {
        qv_arg_validate_int_range(base, 2, 36, QV_QSTR_base);
    }
    const char *p = str, *top = str + len;
    p = skip_space(p, top);
    bool neg = false;
    if (p < top && (*p == '+' || *p == '-')) {
        neg = *p == '-';
        ++p;
    }
    p += qv_parse_num_base(p, (size_t)(top - p), &base);

    const char *digits = p;
    bool any_digit = false;
    qv_int_t value = 0;
    qv_obj_t result = QV_OBJ_NULL;
    // Up to this value another digit of any kind keeps a small integer, so
    // that the exact test (a division) is needed only near the limit.
    const qv_int_t safe_value = (QV_SMALL_INT_MAX - (base - 1)) / base;
    for (; p < top; ++p) {
        if (*p == '_') {
            continue;
        }
        unsigned d = digit_value((byte)*p);
        if (d >= (unsigned)base) {
            break;
        }
        any_digit = true;
        if (value > safe_value && value > (QV_SMALL_INT_MAX - (qv_int_t)d) / base) {
            // Too big for a small integer: the whole digit string goes to the
            // big-integer reader.
            const char *s = digits;
            result = qv_obj_new_int_from_str_len(&s, (size_t)(top - digits), neg, (unsigned)base);
            p = s;
            break;
        }
        value = value * base + (qv_int_t)d;
    }
    if (result == QV_OBJ_NULL) {
        result = QV_OBJ_NEW_SMALL_INT(neg ? -value : value);
    }
    p = skip_space(p, top);
    if (!any_digit || p != top) {
        raise_number_error(qv_obj_new_exception_msg_varg(&qv_type_ValueError,
                                                         QV_ERROR_TEXT("invalid syntax for integer with base %d"),
                                                         base == 1 ? 0 : base),
                           lex);
    }
    return result;
}

// Mantissas grow while below this, so that mantissa * 10 + 9 fits 32 bits.
static const uint32_t MANTISSA_LIMIT = 0x19999998;
// The exponent value stops growing above this, so that it fits a machine word.
static const int32_t EXPONENT_LIMIT = 107374180;

// Takes one more digit into the mantissa, or into the exponent once the
// mantissa is full (integer digits then count as a power of ten; fraction
// digits no longer matter).
static void take_digit(uint32_t *mantissa, int32_t *dec_exp, unsigned digit, bool in_fraction) {
    if (*mantissa < MANTISSA_LIMIT) {
        *mantissa = *mantissa * 10 + digit;
        if (in_fraction) {
            --*dec_exp;
        }
    } else if (!in_fraction) {
        ++*dec_exp;
    }
}

const char *qv_parse_float_internal(const char *str, size_t len, qv_float_t *result) {
    const char *p = str, *top = str + len;
    uint32_t mantissa = 0;
    int32_t dec_exp = 0;
    // Zeros are held back until a non-zero digit follows, so that trailing
    // zeros (of the integer part) become a power of ten instead of filling
    // the mantissa.
    size_t zeros_int = 0, zeros_frac = 0;
    bool in_fraction = false, any_digit = false;
    for (; p < top; ++p) {
        char c = *p;
        if (c >= '0' && c <= '9') {
            any_digit = true;
            if (c == '0') {
                ++*(in_fraction ? &zeros_frac : &zeros_int);
                continue;
            }
            for (; zeros_int > 0; --zeros_int) {
                take_digit(&mantissa, &dec_exp, 0, false);
            }
            for (; zeros_frac > 0; --zeros_frac) {
                take_digit(&mantissa, &dec_exp, 0, true);
            }
            take_digit(&mantissa, &dec_exp, (unsigned)(c - '0'), in_fraction);
        } else if (c == '.' && !in_fraction) {
            in_fraction = true;
        } else if (c != '_') {
            break;
        }
    }
    if (!any_digit) {
        return nullptr;
    }
    dec_exp += (int32_t)zeros_int;
    if (p < top && (*p | 0x20) == 'e') {
        ++p;
        bool exp_neg = false;
        if (p < top && (*p == '+' || *p == '-')) {
            exp_neg = *p == '-';
            ++p;
        }
        int32_t exp_value = 0;
        bool any_exp_digit = false;
        for (; p < top; ++p) {
            if (*p >= '0' && *p <= '9') {
                any_exp_digit = true;
                if (exp_value <= EXPONENT_LIMIT) {
                    exp_value = exp_value * 10 + (*p - '0');
                }
            } else if (*p != '_') {
                break;
            }
        }
        if (!any_exp_digit) {
            return nullptr;
        }
        dec_exp += exp_neg ? -exp_value : exp_value;
    }
    *result = qv_decimal_exp(dec_exp, (qv_float_t)mantissa);
    return p;
}

// inf, infinity or nan in any letter case at p; returns the end, or null.
static const char *parse_special(const char *p, const char *top, qv_float_t *value) {
    auto matches = [&](const char *word) {
        size_t n = 0;
        for (; word[n] != '\0'; ++n) {
            if (p + n >= top || ((byte)p[n] | 0x20) != (byte)word[n]) {
                return (size_t)0;
            }
        }
        return n;
    };
    if (size_t n = matches("infinity"); n != 0) {
        *value = INFINITY;
        return p + n;
    }
    if (size_t n = matches("inf"); n != 0) {
        *value = INFINITY;
        return p + n;
    }
    if (size_t n = matches("nan"); n != 0) {
        *value = NAN;
        return p + n;
    }
    return nullptr;
}

// One real or imaginary term: [sign] (number | inf | nan) [j], or with
// imaginary numbers allowed a lone [sign] j meaning 1j. Returns the end, or
// null when there is no term.
static const char *parse_term(const char *p, const char *top, bool allow_imag, qv_float_t *value, bool *is_imag) {
    bool neg = false;
    if (p < top && (*p == '+' || *p == '-')) {
        neg = *p == '-';
        ++p;
    }
    const char *end = parse_special(p, top, value);
    if (end == nullptr) {
        end = qv_parse_float_internal(p, (size_t)(top - p), value);
    }
    *is_imag = false;
    const char *after = end != nullptr ? end : p; // where a j would be
    if (allow_imag && after < top && (*after | 0x20) == 'j') {
        if (end == nullptr) {
            *value = 1; // a lone j
        }
        *is_imag = true;
        end = after + 1;
    }
    if (end != nullptr && neg) {
        *value = -*value;
    }
    return end;
}

qv_obj_t qv_parse_num_decimal(const char *str, size_t len, bool allow_imag, bool force_complex, qv_lexer_t *lex) {
    const char *top = str + len;
    const char *p = skip_space(str, top);
    qv_float_t real = 0, imag = 0, value;
    bool is_imag = false;
    p = parse_term(p, top, allow_imag || force_complex, &value, &is_imag);
    if (p != nullptr) {
        *(is_imag ? &imag : &real) = value;
        if (force_complex && !is_imag && p < top && (*p == '+' || *p == '-')) {
            p = parse_term(p, top, true, &imag, &is_imag);
            if (p != nullptr && !is_imag) {
                p = nullptr;
            }
        }
    }
    if (p != nullptr) {
        p = skip_space(p, top);
    }
    if (p != top) {
        raise_number_error(qv_obj_new_exception_msg(&qv_type_ValueError, QV_ERROR_TEXT("invalid syntax for number")),
                           lex);
    }
    if (force_complex || is_imag) {
        return qv_obj_new_complex(real, imag);
    }
    return qv_obj_new_float(real);
}
