// Character classes of ASCII and the UTF-8 helpers (declared in py/misc.h),
// shared by the lexer and the string types.
#include "py/misc.h"

namespace {

// Bits of the class table.
constexpr uint8_t FL_PRINT = 0x01; // punctuation, letters, digits and the six spaces
constexpr uint8_t FL_SPACE = 0x02; // tab, LF, VT, FF, CR, space
constexpr uint8_t FL_DIGIT = 0x04;
constexpr uint8_t FL_ALPHA = 0x08;
constexpr uint8_t FL_UPPER = 0x10;
constexpr uint8_t FL_LOWER = 0x20;
constexpr uint8_t FL_XDIGIT = 0x40;

constexpr uint8_t class_of(unsigned c) {
    uint8_t bits = 0;
    if ((c >= 0x09 && c <= 0x0D) || c == ' ') {
        bits |= FL_SPACE | FL_PRINT;
    } else if (c > ' ' && c < 0x7F) {
        bits |= FL_PRINT;
    }
    if (c >= '0' && c <= '9') {
        bits |= FL_DIGIT | FL_XDIGIT;
    }
    if (c >= 'A' && c <= 'Z') {
        bits |= FL_ALPHA | FL_UPPER;
    }
    if (c >= 'a' && c <= 'z') {
        bits |= FL_ALPHA | FL_LOWER;
    }
    if ((c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')) {
        bits |= FL_XDIGIT;
    }
    return bits;
}

struct attr_table_t {
    uint8_t bits[128];
};

constexpr attr_table_t make_attr_table() {
    attr_table_t table{};
    for (unsigned c = 0; c < 128; ++c) {
        table.bits[c] = class_of(c);
    }
    return table;
}

constexpr attr_table_t attr = make_attr_table();

static_assert(attr.bits['\t'] == (FL_SPACE | FL_PRINT) && attr.bits[0x7F] == 0 && attr.bits[0x08] == 0);
static_assert(attr.bits['f'] == (FL_PRINT | FL_ALPHA | FL_LOWER | FL_XDIGIT));

inline bool has_class(unichar c, uint8_t bit) {
    return c < 128 && (attr.bits[c] & bit) != 0;
}

} // namespace

bool unichar_isspace(unichar c) {
    return has_class(c, FL_SPACE);
}

bool unichar_isalpha(unichar c) {
    return has_class(c, FL_ALPHA);
}

bool unichar_isprint(unichar c) {
    return has_class(c, FL_PRINT);
}

bool unichar_isdigit(unichar c) {
    return has_class(c, FL_DIGIT);
}

bool unichar_isxdigit(unichar c) {
    return has_class(c, FL_XDIGIT);
}

bool unichar_isident(unichar c) {
    return has_class(c, FL_ALPHA | FL_DIGIT) || c == '_';
}

bool unichar_isupper(unichar c) {
    return has_class(c, FL_UPPER);
}

bool unichar_islower(unichar c) {
    return has_class(c, FL_LOWER);
}

unichar unichar_tolower(unichar c) {
    return unichar_isupper(c) ? c + 32 : c;
}

unichar unichar_toupper(unichar c) {
    return unichar_islower(c) ? c - 32 : c;
}

qv_uint_t unichar_xdigit_value(unichar c) {
    // Digits come before letters in ASCII; folding to lower case maps A-F on a-f.
    qv_uint_t n = c - '0';
    if (n > 9) {
        n = (unichar_tolower(c) - 'a') + 10;
    }
    return n;
}

unichar utf8_get_char(const byte *s) {
    unichar ch = *s++;
    if (!utf8_is_nonascii((byte)ch)) {
        return ch;
    }
    // Clear the lead byte's run of one-bits (and the zero after it) by
    // shifting a mask right while the bit below it is set.
    unichar mask = 0x40;
    while (ch & mask) {
        mask >>= 1;
    }
    ch &= mask - 1;
    while (utf8_is_continuation(*s)) {
        ch = (ch << 6) | (*s++ & 0x3F);
    }
    return ch;
}

const byte *utf8_next_char(const byte *s) {
    ++s;
    while (utf8_is_continuation(*s)) {
        ++s;
    }
    return s;
}

size_t utf8_ptr_to_index(const byte *s, const byte *p) {
    size_t index = 0;
    for (; s < p; ++s) {
        if (!utf8_is_continuation(*s)) {
            ++index;
        }
    }
    return index;
}

size_t utf8_charlen(const byte *str, size_t len) {
    size_t count = 0;
    for (size_t i = 0; i < len; ++i) {
        if (!utf8_is_continuation(str[i])) {
            ++count;
        }
    }
    return count;
}

bool utf8_check(const byte *p, size_t len) {
    size_t need = 0; // continuation bytes still expected
    for (size_t i = 0; i < len; ++i) {
        byte c = p[i];
        if (need > 0) {
            if (!utf8_is_continuation(c)) {
                return false;
            }
            --need;
        } else if (c >= 0x80) {
            if (c < 0xC0 || c > 0xF7) {
                return false; // a stray continuation byte, or no such lead byte
            }
            need = c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
        }
    }
    return need == 0;
}
