// Print sinks, padding, number printing and qv_printf (see py/print.h).
#include "py/print.h"

#include <string.h>

#include "py/qstr.h"
#include "py/messages.h"

#include "py/formatfloat.h"
#include "py/objint.h"

namespace {

// Pad characters are written this many at a time.
constexpr int PAD_CHUNK = 16;
// The longest form encode_utf8 writes; write_pad sizes its buffers by it, so the two have to
// agree.
constexpr size_t MAX_UTF8_LEN = 4;

// Writes one to four bytes at out and returns how many, without a NUL, so out needs room for
// MAX_UTF8_LEN bytes. The first byte's high bits give the length and each later byte carries six
// bits: 0x20AC takes the three-byte branch and becomes E2 82 AC.
size_t encode_utf8(unichar c, char *out) {
    if (c < 0x80) {
        out[0] = (char)c;
        return 1;
    }
    if (c < 0x800) {
        out[0] = (char)(0xC0 | (c >> 6));
        out[1] = (char)(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = (char)(0xE0 | (c >> 12));
        out[1] = (char)(0x80 | ((c >> 6) & 0x3F));
        out[2] = (char)(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = (char)(0xF0 | ((c >> 18) & 0x07));
    out[1] = (char)(0x80 | ((c >> 12) & 0x3F));
    out[2] = (char)(0x80 | ((c >> 6) & 0x3F));
    out[3] = (char)(0x80 | (c & 0x3F));
    return 4;
}

// Writes `count` pad characters whose rightmost one ends `end_pos` characters
// before the end of the field. With a grouping separator and zero fill, the
// character at position p from the right is the separator when p % (group + 1)
// == group, so the pad continues the digits' own grouping.
int write_pad(const qv_print_t *print, int count, unichar fill, char separator, int group, int end_pos) {
    char encoded[MAX_UTF8_LEN];
    size_t enc_len = encode_utf8(fill, encoded);
    int written = 0;
    // Positions count from the right of the whole field, starting at 0. For "1,234" zero-filled to
    // 9, count is 4 and end_pos 5, so pos runs 8, 7, 6, 5; only 7 % 4 == 3 gives a separator, and
    // the result is "0,001,234".
    int pos = end_pos + count - 1; // position of the leftmost pad character
    while (count > 0) {
        // Sized for a full chunk of four-byte characters, so the loop below needs no bounds check.
        char chunk[PAD_CHUNK * MAX_UTF8_LEN];
        size_t n = 0;
        int in_chunk = count < PAD_CHUNK ? count : PAD_CHUNK;
        for (int i = 0; i < in_chunk; ++i, --pos) {
            if (separator != 0) {
                // A separator is passed only along with zero fill, which is why the literal '0'
                // can stand in for the encoded fill here.
                chunk[n++] = pos % (group + 1) == group ? separator : '0';
            } else {
                memcpy(chunk + n, encoded, enc_len);
                n += enc_len;
            }
        }
        print->print_strn(print->data, chunk, n);
        // Counts bytes handed to the sink, so a non-ASCII fill adds more than one for each pad
        // character.
        written += (int)n;
        count -= in_chunk;
    }
    return written;
}

// Signed or unsigned machine integers for %d %u %x %X %p.
int print_machine_int(const qv_print_t *print, uint32_t magnitude, bool negative, unsigned base, char base_char,
                      unsigned flags, unichar fill, int width) {
    // No terminator is stored. The callers use base 10 or 16, so the longest text is ten digits
    // and a sign.
    char buf[16];
    char *p = buf + sizeof(buf);
    // Digits come out least significant first, so the buffer is filled from its end. Testing after
    // the first digit makes zero print as "0".
    do {
        unsigned digit = magnitude % base;
        *--p = (char)(digit < 10 ? '0' + digit : base_char + digit - 10);
        magnitude /= base;
    } while (magnitude != 0);
    // A minus wins over a requested plus, and a plus over a space; 0 means no sign character at
    // all.
    char sign = negative ? '-' : (flags & QV_PF_SHOW_SIGN) ? '+' : (flags & QV_PF_SPACE_SIGN) ? ' ' : 0;
    int len = 0;
    if (sign != 0) {
        // With zero padding the sign has to leave before the zeros. For %05d and -42, '-' goes out
        // first, width drops to 4 and the digits are padded to "0042", giving "-0042".
        if (flags & QV_PF_PAD_AFTER_SIGN) {
            print->print_strn(print->data, &sign, 1);
            len = 1;
            width--;
        } else {
            *--p = sign;
        }
    }
    return len + qv_print_strn(print, p, buf + sizeof(buf) - p, flags, fill, width);
}

// qv_obj_int_formatted for any integer, with the small ones done here.
char *int_formatted(char **buf, size_t *buf_size, size_t *fmt_size, qv_obj_t x, unsigned base, const char *prefix,
                    char base_char, char separator) {
    if (qv_obj_is_small_int(x) && *buf_size >= QV_SMALL_INT_TEXT_MAX) {
        // The text is built against the end of the caller's buffer, with one byte kept for the
        // NUL. The returned start therefore usually differs from *buf, and a caller must keep *buf
        // for the question of freeing.
        char *end = *buf + QV_SMALL_INT_TEXT_MAX - 1;
        *end = '\0';
        char *start = qv_format_small_int(end, QV_OBJ_SMALL_INT_VALUE(x), base, prefix, base_char, separator);
        *fmt_size = (size_t)(end - start);
        return start;
    }
    // The big-integer formatter gets buf and buf_size by address, so the caller has to check
    // afterwards whether *buf still is its own buffer.
    return qv_obj_int_formatted(buf, buf_size, fmt_size, x, (int)base, prefix, base_char, separator);
}

} // namespace

// Writes backwards from end and returns the first character. Nothing is stored at end itself, so a
// caller who wants a NUL places it there; the space before end must hold digits, separators,
// prefix and sign.
char *qv_format_small_int(char *end, qv_int_t value, unsigned base, const char *prefix, char base_char, char separator) {
    // Small integers are most of what is printed, and need no big-integer work.
    char *p = end;
    // Negating as unsigned gives the right magnitude even for the most negative 32-bit value,
    // where a signed negation would overflow.
    uint32_t magnitude = value < 0 ? 0u - (uint32_t)value : (uint32_t)value;
    if (base == 10 && separator == 0) {
        // The common case, with a constant divisor.
        do {
            *--p = (char)('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
    } else {
        // The same group sizes that qv_print_strn picks through QV_PF_GROUP_BY_FOUR; they must
        // match, or zero padding would break the digits' grouping.
        unsigned group = base == 10 ? 3 : 4;
        unsigned in_group = 0;
        do {
            // The separator is written only once another digit is known to follow, so 123456
            // becomes "123,456" with no leading comma.
            if (separator != 0 && in_group == group) {
                *--p = separator;
                in_group = 0;
            }
            unsigned digit = magnitude % base;
            *--p = (char)(digit < 10 ? '0' + digit : base_char + (digit - 10));
            magnitude /= base;
            ++in_group;
        } while (magnitude != 0);
    }
    // The prefix goes in before the sign because the text grows leftwards: -255 in base 16 with
    // prefix "0x" reads "-0xff".
    if (prefix != nullptr) {
        size_t n = strlen(prefix);
        p -= n;
        memcpy(p, prefix, n);
    }
    if (value < 0) {
        *--p = '-';
    }
    return p;
}

int qv_print_str(const qv_print_t *print, const char *str) {
    size_t len = strlen(str);
    if (len != 0) {
        print->print_strn(print->data, str, len);
    }
    return (int)len;
}

// Pads str to width and returns the bytes written. Text longer than width is written whole, never
// cut. A fill of 0 stands for a space, and the separator in flags matters only for zero fill,
// where the padding has to continue the digits' grouping.
int qv_print_strn(const qv_print_t *print, const char *str, size_t len, unsigned flags, unichar fill, int width) {
    int pad = width - (int)len;
    char separator = 0;
    int group = (flags & QV_PF_GROUP_BY_FOUR) ? 4 : 3;
    if (fill == '0') {
        separator = QV_PF_SEPARATOR(flags);
        // A field may not begin with a separator.
        if (separator != 0 && pad > 0 && width % (group + 1) == 0) {
            // When width is a multiple of group + 1, the leftmost position would be a separator.
            // "1,234" in width 8 would become ",001,234", so the field grows by one to
            // "0,001,234".
            pad++;
        }
    } else if (fill == '\0') {
        fill = ' ';
    }
    int left = 0, right = 0;
    if (pad > 0) {
        if (flags & QV_PF_CENTER_ADJUST) {
            // An odd amount leaves the extra character on the right: a pad of 5 splits into 2 and
            // 3.
            left = pad / 2;
            right = pad - left;
        } else if (flags & QV_PF_LEFT_ADJUST) {
            right = pad;
        } else {
            left = pad;
        }
    }
    int written = 0;
    if (left > 0) {
        // The left pad ends where the text begins, which is len plus the right pad away from the
        // end of the field.
        written += write_pad(print, left, fill, separator, group, (int)len + right);
    }
    if (len != 0) {
        print->print_strn(print->data, str, len);
        written += (int)len;
    }
    if (right > 0) {
        written += write_pad(print, right, fill, separator, group, 0);
    }
    return written;
}

int qv_print_float(const qv_print_t *print, char fmt, unsigned flags, unichar fill, float f, int width, int prec) {
    // Room for the formatter's text plus ".0" and "%".
    char buf[33];
    char sign = (flags & QV_PF_SHOW_SIGN) ? '+' : (flags & QV_PF_SPACE_SIGN) ? ' ' : 0;
    int len = qv_format_float(f, buf, sizeof(buf) - 3, fmt, prec, sign);
    char *s = buf;
    // The search for 'n' catches both inf and nan, and 'e' an exponent; these texts stay as they
    // are, while "3" becomes "3.0".
    if ((flags & QV_PF_ALWAYS_DECIMAL) && strchr(buf, '.') == nullptr && strchr(buf, 'e') == nullptr &&
        strchr(buf, 'n') == nullptr) {
        buf[len++] = '.';
        buf[len++] = '0';
    }
    if (flags & QV_PF_ADD_PERCENT) {
        buf[len++] = '%';
    }
    buf[len] = '\0';
    int written = 0;
    // The sign is written ahead of the padding and taken off the width: "-1.5" zero-filled to 7
    // becomes "-" and then "0001.5".
    if ((flags & QV_PF_PAD_AFTER_SIGN) && (*s == '-' || *s == '+' || *s == ' ')) {
        print->print_strn(print->data, s, 1);
        written = 1;
        s++;
        len--;
        width--;
    }
    return written + qv_print_strn(print, s, len, flags, fill, width);
}

int qv_print_qv_int(const qv_print_t *print, qv_obj_t x, unsigned base, char base_char, unsigned flags, unichar fill,
                    int width, int prec) {
    // A prec of 0 or 1 asks for nothing extra, since every integer has at least one digit. Base 10
    // has no prefix, so QV_PF_SHOW_PREFIX need not be tested.
    if (qv_obj_is_small_int(x) && base == 10 && prec <= 1 && QV_PF_SEPARATOR(flags) == 0 &&
        !(flags & (QV_PF_SHOW_SIGN | QV_PF_SPACE_SIGN | QV_PF_PAD_AFTER_SIGN))) {
        // The common case: the digits, padded as they stand.
        char buf[QV_SMALL_INT_TEXT_MAX];
        char *end = buf + sizeof(buf);
        char *start = qv_format_small_int(end, QV_OBJ_SMALL_INT_VALUE(x), 10, nullptr, base_char, 0);
        return qv_print_strn(print, start, (size_t)(end - start), flags, fill, width);
    }
    if (!qv_obj_is_int(x)) {
        // bool and other integer-convertible objects.
        x = qv_obj_new_int(qv_obj_get_int(x));
    }
    // Tells qv_print_strn to place separators in zero padding every four digits, as the formatter
    // does for bases other than 10.
    if (base != 10) {
        flags |= QV_PF_GROUP_BY_FOUR;
    }
    // With zero fill and no alignment, precision is just another minimum width, so the larger of
    // the two is kept. Clearing prec skips the separate precision handling further down.
    if (!(flags & (QV_PF_LEFT_ADJUST | QV_PF_CENTER_ADJUST)) && fill == '0') {
        if (prec > width) {
            width = prec;
        }
        prec = 0;
    }
    bool negative = qv_obj_is_small_int(x) ? QV_OBJ_SMALL_INT_VALUE(x) < 0 : qv_obj_int_sign(x) < 0;

    // Exactly enough for a sign, two prefix characters and the NUL.
    char prefix_buf[4];
    char *prefix = prefix_buf;
    // A negative number gets no sign here because the formatter writes the '-' itself.
    if (!negative) {
        if (flags & QV_PF_SHOW_SIGN) {
            *prefix++ = '+';
        } else if (flags & QV_PF_SPACE_SIGN) {
            *prefix++ = ' ';
        }
    }
    if (flags & QV_PF_SHOW_PREFIX) {
        // Adding the letter's distance from 'a' to base_char makes the prefix follow the case of
        // the digits: 'A' gives "0B", "0O" or "0X".
        if (base == 2) {
            *prefix++ = '0';
            *prefix++ = (char)(base_char + 'b' - 'a');
        } else if (base == 8) {
            *prefix++ = '0';
            if (flags & QV_PF_SHOW_OCTAL_LETTER) {
                *prefix++ = (char)(base_char + 'o' - 'a');
            }
        } else if (base == 16) {
            *prefix++ = '0';
            *prefix++ = (char)(base_char + 'x' - 'a');
        }
    }
    *prefix = '\0';
    int prefix_len = (int)(prefix - prefix_buf);

    // Precision zeros belong between the prefix and the digits, so sign and prefix have to be
    // written separately.
    if (prec > 1) {
        flags |= QV_PF_PAD_AFTER_SIGN;
    }
    char stack_buf[QV_SMALL_INT_TEXT_MAX];
    char *buf = stack_buf;
    size_t buf_size = sizeof(stack_buf);
    size_t fmt_size = 0;
    char sign = 0;
    char *str;
    char separator = QV_PF_SEPARATOR(flags);
    if (flags & QV_PF_PAD_AFTER_SIGN) {
        // Sign and prefix go before the padding; the digits alone are padded.
        str = int_formatted(&buf, &buf_size, &fmt_size, x, base, nullptr, base_char, separator);
        // The formatter put the minus in front of the digits; it is moved to sign so that zeros
        // can go between them. Only str advances, buf keeps the start of the block.
        if (*str == '-') {
            sign = *str++;
            fmt_size--;
        }
    } else {
        str = int_formatted(&buf, &buf_size, &fmt_size, x, base, prefix_buf, base_char, separator);
    }

    int spaces_before = 0, spaces_after = 0;
    // For -42 with prec 5 and width 10, prec_width is 5 plus 1 for the sign, so four spaces go
    // first, then '-', then "00042".
    if (prec > 1) {
        // The number is zero-padded to prec digits, then aligned in width.
        int prec_width = (int)fmt_size < prec ? prec : (int)fmt_size;
        prec_width += prefix_len + (sign != 0 ? 1 : 0);
        if (prec_width < width) {
            if (flags & QV_PF_LEFT_ADJUST) {
                spaces_after = width - prec_width;
            } else {
                spaces_before = width - prec_width;
            }
        }
        fill = '0';
        // Left alignment is now carried by spaces_after; leaving the flag set would put the zeros
        // to the right of the digits.
        flags &= ~(unsigned)QV_PF_LEFT_ADJUST;
    }

    int len = 0;
    if (spaces_before > 0) {
        len += qv_print_strn(print, "", 0, 0, ' ', spaces_before);
    }
    // Whatever is written here is taken off the width, so the digits fill only what remains: 255
    // in base 16 with a prefix, zero-filled to 8, is "0x" and then "0000ff".
    if (flags & QV_PF_PAD_AFTER_SIGN) {
        if (sign != 0) {
            len += qv_print_strn(print, &sign, 1, 0, ' ', 1);
            width--;
        }
        if (prefix_len != 0) {
            len += qv_print_strn(print, prefix_buf, prefix_len, 0, ' ', 1);
            width -= prefix_len;
        }
    }
    if (prec > 1) {
        // Replaces the reduced width, as the spaces outside the number are already accounted for.
        width = prec;
    }
    len += qv_print_strn(print, str, fmt_size, flags, fill, width);
    if (spaces_after > 0) {
        len += qv_print_strn(print, "", 0, 0, ' ', spaces_after);
    }
    // Compares buf and not str, because str usually points somewhere inside the buffer.
    if (buf != stack_buf) {
        m_free(buf);
    }
    return len;
}

int qv_printf(const qv_print_t *print, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = qv_vprintf(print, fmt, ap);
    va_end(ap);
    return n;
}

// Sends each run of literal text in one call, then parses flags, width, precision and an optional
// 'l' before the conversion letter. The result counts bytes sent. Arguments are fetched in order
// with the type the letter implies, so a mismatch also spoils the conversions after it.
int qv_vprintf(const qv_print_t *print, const char *fmt, va_list args) {
    int chrs = 0;
    while (*fmt != '\0') {
        const char *f = fmt;
        while (*f != '\0' && *f != '%') {
            ++f;
        }
        if (f > fmt) {
            print->print_strn(print->data, fmt, f - fmt);
            chrs += (int)(f - fmt);
            fmt = f;
        }
        if (*fmt == '\0') {
            break;
        }
        ++fmt; // the '%'

        unsigned flags = 0;
        unichar fill = ' ';
        // Flags may come in any order and may repeat; the first other character ends them.
        for (;; ++fmt) {
            if (*fmt == '-') {
                flags |= QV_PF_LEFT_ADJUST;
            } else if (*fmt == '+') {
                flags |= QV_PF_SHOW_SIGN;
            } else if (*fmt == ' ') {
                flags |= QV_PF_SPACE_SIGN;
            } else if (*fmt == '0') {
                flags |= QV_PF_PAD_AFTER_SIGN;
                fill = '0';
            } else {
                break;
            }
        }
        // Runs after all flags are read, so '-' beats '0' whichever came first.
        if (flags & QV_PF_LEFT_ADJUST) {
            // Left adjustment pads on the right, with spaces.
            flags &= ~(unsigned)QV_PF_PAD_AFTER_SIGN;
            fill = ' ';
        }
        int width = 0;
        for (; '0' <= *fmt && *fmt <= '9'; ++fmt) {
            width = width * 10 + (*fmt - '0');
        }
        // -1 means that no precision was given. A lone "." means 0, and so does a negative value
        // passed for "*".
        int prec = -1;
        if (*fmt == '.') {
            ++fmt;
            if (*fmt == '*') {
                ++fmt;
                prec = va_arg(args, int);
            } else {
                prec = 0;
                for (; '0' <= *fmt && *fmt <= '9'; ++fmt) {
                    prec = prec * 10 + (*fmt - '0');
                }
            }
            if (prec < 0) {
                prec = 0;
            }
        }
        // The 'l' is accepted but changes nothing: the argument is still fetched as int or
        // unsigned, so a long must be no wider than those.
        if (*fmt == 'l') {
            ++fmt;
        }
        // A format that ends inside a conversion stops here, with nothing printed for it.
        if (*fmt == '\0') {
            break;
        }

        switch (*fmt) {
            case '%':
                print->print_strn(print->data, "%", 1);
                chrs += 1;
                break;
            case 'b':
                if (va_arg(args, int)) {
                    chrs += qv_print_strn(print, "true", 4, flags, fill, width);
                } else {
                    chrs += qv_print_strn(print, "false", 5, flags, fill, width);
                }
                break;
            case 'c': {
                char c = (char)va_arg(args, int);
                chrs += qv_print_strn(print, &c, 1, flags, fill, width);
                break;
            }
            case 's': {
                const char *s = va_arg(args, const char *);
                if (s == nullptr) {
                    s = "(null)";
                }
                // The length is measured before precision cuts it, so the string needs its NUL
                // even when a precision is given.
                size_t len = strlen(s);
                if (prec >= 0 && (size_t)prec < len) {
                    len = prec;
                }
                chrs += qv_print_strn(print, s, len, flags, fill, width);
                break;
            }
            case 'q': {
                qstr q = va_arg(args, qstr);
                size_t len;
                // The length comes from the qstr pool and not from strlen, so text with a NUL
                // inside prints in full.
                const char *s = (const char *)qstr_data(q, &len);
                if (prec >= 0 && (size_t)prec < len) {
                    len = prec;
                }
                chrs += qv_print_strn(print, s, len, flags, fill, width);
                break;
            }
            case 'S': {
                qv_rom_error_text_t msg = va_arg(args, qv_rom_error_text_t);
                char buf[256]; // the longest message and its NUL
                decompress(msg, buf);
                // The text's stored length is used, so the decompressed buffer is not scanned for
                // its end.
                size_t len = msg->data;
                if (prec >= 0 && (size_t)prec < len) {
                    len = prec;
                }
                chrs += qv_print_strn(print, buf, len, flags, fill, width);
                break;
            }
            case 'd': {
                int v = va_arg(args, int);
                // Unsigned negation keeps INT_MIN correct. A precision is parsed for the integer
                // conversions but has no effect on them.
                uint32_t magnitude = v < 0 ? 0u - (uint32_t)v : (uint32_t)v;
                chrs += print_machine_int(print, magnitude, v < 0, 10, 'a', flags, fill, width);
                break;
            }
            case 'u':
                chrs += print_machine_int(print, va_arg(args, unsigned), false, 10, 'a', flags, fill, width);
                break;
            case 'x':
            case 'X':
                chrs += print_machine_int(print, va_arg(args, unsigned), false, 16, *fmt == 'x' ? 'a' : 'A', flags,
                                          fill, width);
                break;
            case 'p':
            case 'P': {
                uintptr_t p = (uintptr_t)va_arg(args, void *);
                // "0x" precedes any padding and uses two columns of the width: %010p of 0x1234
                // pads the digits to 8 and prints "0x00001234".
                print->print_strn(print->data, "0x", 2);
                chrs += 2 + print_machine_int(print, (uint32_t)p, false, 16, *fmt == 'p' ? 'a' : 'A', flags, fill,
                                              width > 2 ? width - 2 : 0);
                break;
            }
            case 'e':
            case 'E':
            case 'f':
            case 'F':
            case 'g':
            case 'G':
                // A float passed through "..." arrives as a double, so it is fetched as one and
                // narrowed again.
                chrs += qv_print_float(print, *fmt, flags, fill, (float)va_arg(args, double), width, prec);
                break;
            default:
                // Formats are written by us; an unknown letter is a bug.
                QV_ASSERT(!"unknown conversion in qv_printf");
                // Reached only if QV_ASSERT lets execution go on. The letter is printed as it
                // stands and no argument is consumed.
                print->print_strn(print->data, fmt, 1);
                chrs += 1;
                break;
        }
        ++fmt;
    }
    return chrs;
}

int qv_vcprintf(const qv_print_t *print, qv_rom_error_text_t fmt, va_list args) {
    // Holds the whole decompressed format with its NUL, before any conversion is expanded; the
    // output itself goes straight to the sink and has no such limit.
    char buf[256];
    decompress(fmt, buf);
    return qv_vprintf(print, buf, args);
}

int qv_cprintf(const qv_print_t *print, qv_rom_error_text_t fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = qv_vcprintf(print, fmt, ap);
    va_end(ap);
    return n;
}
