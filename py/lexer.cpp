// The lexer (see py/lexer.h for the window, the token kinds and the f-string
// rewriting).
#include "py/lexer.h"

#include <string.h>

#include "py/mpstate.h"
#include "py/nlr.h"
#include "py/objexcept.h"

namespace {

// Keyword spellings, in token order (sorted by byte value).
const char *const tok_kw[] = {
#define TOKEN(name)
#define KEYWORD(name, text) text,
#define OPERATOR(name, text)
#include "py/token.def"
#undef TOKEN
#undef KEYWORD
#undef OPERATOR
};
static_assert(QV_ARRAY_SIZE(tok_kw) == QV_TOKEN_KW_COUNT, "one spelling per keyword");

// Operators and delimiters as one packed string. A plain character starts an
// operator; "e" x means "the operator so far plus x is an alternative ending,
// and the operator ends there"; "c" x means "the operator so far plus x is a
// longer operator that the pairs after it may extend". Each plain character
// and each pair takes the next entry of tok_enc_kind. "!" and "." are handled
// on their own and have no entry.
const char tok_enc[] = "()[]{},;~:e=<e=c<e=>e=c>e=*e=c*e=+e=-e=e>&e=|e=/e=c/e=%e=^e=@e==e=!.";
static_assert(sizeof(tok_enc) - 1 == 68, "the operator table has 68 characters");

const qv_token_kind_t tok_enc_kind[] = {
    QV_TOKEN_DEL_PAREN_OPEN,      QV_TOKEN_DEL_PAREN_CLOSE,    QV_TOKEN_DEL_BRACKET_OPEN,
    QV_TOKEN_DEL_BRACKET_CLOSE,   QV_TOKEN_DEL_BRACE_OPEN,     QV_TOKEN_DEL_BRACE_CLOSE,
    QV_TOKEN_DEL_COMMA,           QV_TOKEN_DEL_SEMICOLON,      QV_TOKEN_OP_TILDE,
    QV_TOKEN_DEL_COLON,           QV_TOKEN_OP_ASSIGN,          // : :=
    QV_TOKEN_OP_LESS,             QV_TOKEN_OP_LESS_EQUAL,      QV_TOKEN_OP_DBL_LESS,
    QV_TOKEN_DEL_DBL_LESS_EQUAL,                               // < <= << <<=
    QV_TOKEN_OP_MORE,             QV_TOKEN_OP_MORE_EQUAL,      QV_TOKEN_OP_DBL_MORE,
    QV_TOKEN_DEL_DBL_MORE_EQUAL,                               // > >= >> >>=
    QV_TOKEN_OP_STAR,             QV_TOKEN_DEL_STAR_EQUAL,     QV_TOKEN_OP_DBL_STAR,
    QV_TOKEN_DEL_DBL_STAR_EQUAL,                               // * *= ** **=
    QV_TOKEN_OP_PLUS,             QV_TOKEN_DEL_PLUS_EQUAL,     // + +=
    QV_TOKEN_OP_MINUS,            QV_TOKEN_DEL_MINUS_EQUAL,    QV_TOKEN_DEL_MINUS_MORE, // - -= ->
    QV_TOKEN_OP_AMPERSAND,        QV_TOKEN_DEL_AMPERSAND_EQUAL, // & &=
    QV_TOKEN_OP_PIPE,             QV_TOKEN_DEL_PIPE_EQUAL,      // | |=
    QV_TOKEN_OP_SLASH,            QV_TOKEN_DEL_SLASH_EQUAL,     QV_TOKEN_OP_DBL_SLASH,
    QV_TOKEN_DEL_DBL_SLASH_EQUAL,                               // / /= // //=
    QV_TOKEN_OP_PERCENT,          QV_TOKEN_DEL_PERCENT_EQUAL,   // % %=
    QV_TOKEN_OP_CARET,            QV_TOKEN_DEL_CARET_EQUAL,     // ^ ^=
    QV_TOKEN_OP_AT,               QV_TOKEN_DEL_AT_EQUAL,        // @ @=
    QV_TOKEN_DEL_EQUAL,           QV_TOKEN_OP_DBL_EQUAL,        // = ==
};
static_assert(QV_ARRAY_SIZE(tok_enc_kind) == 44, "one kind per operator entry");

// ---- token text ----------------------------------------------------------------------

// Makes room for n more bytes. The buffer at least doubles when it grows: a
// growable string's own step is a few bytes, so a long literal would walk
// (or copy) the whole buffer every few characters.
inline void reserve(vstr_t *vstr, size_t n) {
    if (vstr->len + n > vstr->alloc) {
        vstr_ensure_extra(vstr, vstr->len + n);
    }
}

inline void text_add_byte(vstr_t *vstr, byte b) {
    reserve(vstr, 1);
    vstr_add_byte(vstr, b);
}

inline void text_add_char(vstr_t *vstr, unichar c) {
    reserve(vstr, 4);
    vstr_add_char(vstr, c);
}

inline void text_add_strn(vstr_t *vstr, const char *str, size_t len) {
    reserve(vstr, len);
    vstr_add_strn(vstr, str, len);
}

// ---- the window ----------------------------------------------------------------------

inline bool is_end(const qv_lexer_t *lex) {
    return lex->chr0 == QV_LEXER_EOF;
}

inline bool is_char(const qv_lexer_t *lex, unichar c) {
    return lex->chr0 == c;
}

inline bool is_char_or(const qv_lexer_t *lex, unichar c1, unichar c2) {
    return lex->chr0 == c1 || lex->chr0 == c2;
}

inline bool is_quote(unichar c) {
    return c == '\'' || c == '"';
}

// A byte that may start or continue a name: a letter, "_" or any byte of a
// multi-byte UTF-8 sequence. The end marker is none of them.
inline bool is_name_start(unichar c) {
    return c == '_' || unichar_isalpha(c) || (c >= 0x80 && c <= 0xFF);
}

inline bool is_name_char(unichar c) {
    return is_name_start(c) || unichar_isdigit(c);
}

void next_char(qv_lexer_t *lex) {
    // Injected f-string arguments have no place in the source, so the position
    // stays where the injection began: line numbers after an f-string whose
    // fields span lines do not drift.
    if (lex->fstring_args_idx == 0) {
        if (lex->chr0 == '\n') {
            ++lex->line;
            lex->column = 1;
        } else if (lex->chr0 == '\t') {
            lex->column = ((lex->column + 7) & ~(size_t)7) + 1;
        } else {
            ++lex->column;
        }
    }

    lex->chr0 = lex->chr1;
    lex->chr1 = lex->chr2;

    if (lex->fstring_args_idx != 0) {
        if (lex->fstring_args_idx < lex->fstring_args.len) {
            lex->chr2 = (byte)lex->fstring_args.buf[lex->fstring_args_idx++];
        } else {
            lex->chr2 = 0;
        }
        if (lex->chr0 == 0) {
            // The injected text is used up: back to the source.
            lex->chr0 = lex->chr0_saved;
            lex->chr1 = lex->chr1_saved;
            lex->chr2 = lex->chr2_saved;
            vstr_reset(&lex->fstring_args);
            lex->fstring_args_idx = 0;
        }
    } else {
        lex->chr2 = lex->reader.readbyte(lex->reader.data);
    }

    if (lex->chr1 == '\r') {
        lex->chr1 = '\n';
        if (lex->chr2 == '\n') {
            lex->chr2 = lex->reader.readbyte(lex->reader.data);
        }
    }

    if (lex->chr2 == QV_LEXER_EOF && lex->chr1 != QV_LEXER_EOF && lex->chr1 != '\n') {
        lex->chr2 = '\n';
    }
}

// Skips spaces, comments and line continuations. Returns true when it stopped
// at a newline that ends a logical line (only with stop_at_newline, and only
// outside brackets).
bool skip_whitespace(qv_lexer_t *lex, bool stop_at_newline) {
    while (!is_end(lex)) {
        if (is_char(lex, '\n')) {
            if (stop_at_newline && lex->nested_bracket_level == 0) {
                return true;
            }
            next_char(lex);
        } else if (unichar_isspace(lex->chr0)) {
            next_char(lex);
        } else if (is_char(lex, '#')) {
            while (!is_end(lex) && !is_char(lex, '\n')) {
                next_char(lex);
            }
        } else if (is_char(lex, '\\') && lex->chr1 == '\n') {
            if (lex->chr2 == QV_LEXER_EOF) {
                break; // a continuation of nothing: the stray backslash is the error
            }
            next_char(lex);
            next_char(lex);
        } else {
            break;
        }
    }
    return false;
}

// ---- indentation -----------------------------------------------------------------------

void indent_push(qv_lexer_t *lex, size_t indent) {
    if (lex->num_indent_level >= lex->alloc_indent_level) {
        lex->indent_level = m_renew(uint16_t, lex->indent_level, lex->alloc_indent_level, lex->alloc_indent_level + 8);
        lex->alloc_indent_level += 8;
    }
    lex->indent_level[lex->num_indent_level++] = (uint16_t)indent;
}

inline size_t indent_top(const qv_lexer_t *lex) {
    return lex->indent_level[lex->num_indent_level - 1];
}

// ---- string and bytes literals -----------------------------------------------------------

struct literal_prefix_t {
    uint8_t len; // prefix letters before the quote; 0xFF when no literal starts here
    bool is_bytes;
    bool is_raw;
    bool is_fstring;
};

// Whether a literal starts at chr0, and with which prefix (u, b, f, r, br, fr,
// rb or rf, lower case only).
literal_prefix_t literal_prefix_at(const qv_lexer_t *lex) {
    literal_prefix_t p = {0xFF, false, false, false};
    unichar c0 = lex->chr0;
    unichar c1 = lex->chr1;
    if (is_quote(c0)) {
        p.len = 0;
    } else if (is_quote(c1) && (c0 == 'u' || c0 == 'b' || c0 == 'f' || c0 == 'r')) {
        p.len = 1;
        p.is_bytes = c0 == 'b';
        p.is_raw = c0 == 'r';
        p.is_fstring = c0 == 'f';
    } else if (is_quote(lex->chr2) && ((c0 == 'r' && (c1 == 'b' || c1 == 'f')) || ((c0 == 'b' || c0 == 'f') && c1 == 'r'))) {
        p.len = 2;
        p.is_raw = true;
        p.is_bytes = c0 == 'b' || c1 == 'b';
        p.is_fstring = c0 == 'f' || c1 == 'f';
    }
    return p;
}

// Reads exactly num_digits hex digits after the escape letter.
bool get_hex(qv_lexer_t *lex, size_t num_digits, unichar *result) {
    unichar value = 0;
    for (size_t i = 0; i < num_digits; ++i) {
        next_char(lex);
        if (!unichar_isxdigit(lex->chr0)) {
            return false;
        }
        value = (value << 4) | (unichar)unichar_xdigit_value(lex->chr0);
    }
    *result = value;
    return true;
}

// Appends text to a format string so that str.format reproduces it: braces
// are doubled.
void add_format_literal(vstr_t *vstr, const char *text, size_t len) {
    for (size_t i = 0; i < len; ++i) {
        text_add_byte(vstr, (byte)text[i]);
        if (text[i] == '{' || text[i] == '}') {
            text_add_byte(vstr, (byte)text[i]);
        }
    }
}

// Doubles the braces of the token text from position start on, when a plain
// literal's text turns out to be part of an f-string's format text.
void double_braces_from(vstr_t *vstr, size_t start) {
    size_t n_braces = 0;
    for (size_t i = start; i < vstr->len; ++i) {
        if (vstr->buf[i] == '{' || vstr->buf[i] == '}') {
            ++n_braces;
        }
    }
    if (n_braces == 0) {
        return;
    }
    size_t old_len = vstr->len;
    reserve(vstr, n_braces);
    vstr_add_len(vstr, n_braces);
    char *buf = vstr->buf;
    size_t dst = vstr->len;
    for (size_t src = old_len; src > start;) {
        char c = buf[--src];
        buf[--dst] = c;
        if (c == '{' || c == '}') {
            buf[--dst] = c;
        }
    }
}

// Copies an f-string replacement field's expression into fstring_args as
// "(expr)," and puts "{" into the literal's text. chr0 is the "{" on entry and
// the character after the expression on return.
bool parse_fstring_field(qv_lexer_t *lex, bool single_quoted) {
    text_add_byte(&lex->fstring_args, '(');
    size_t expr_start = lex->fstring_args.len;
    next_char(lex);
    qv_int_t depth = 0;
    while (!is_end(lex)) {
        unichar c = lex->chr0;
        if (depth == 0) {
            if (c == ':' || c == '}') {
                break;
            }
            if (c == '!' && (lex->chr1 == 'r' || lex->chr1 == 's') && (lex->chr2 == ':' || lex->chr2 == '}')) {
                break;
            }
        }
        if (c == '\n' && single_quoted) {
            break; // the literal is unterminated; its loop reports it
        }
        if (c == 0) {
            // A NUL would end the injection early.
            return false;
        }
        if (c == '[' || c == '{') {
            ++depth;
        } else if (c == ']' || c == '}') {
            --depth;
        }
        text_add_byte(&lex->fstring_args, (byte)c);
        next_char(lex);
    }
    size_t expr_len = lex->fstring_args.len - expr_start;
    if (expr_len > 0 && lex->fstring_args.buf[lex->fstring_args.len - 1] == '=') {
        // f"{a=}": the text keeps "a=" and the argument is a.
        add_format_literal(&lex->vstr, lex->fstring_args.buf + expr_start, expr_len);
        vstr_cut_tail_bytes(&lex->fstring_args, 1);
    }
    text_add_strn(&lex->fstring_args, "),", 2);
    text_add_byte(&lex->vstr, '{');
    return true;
}

// Stores the value of an escape; false when it does not fit the literal's kind.
bool add_escape_value(qv_lexer_t *lex, unichar value, bool is_bytes, bool is_fstring) {
    if (is_bytes) {
        if (value >= 0x100) {
            return false;
        }
        text_add_byte(&lex->vstr, (byte)value);
        return true;
    }
    if (value >= 0x110000) {
        return false;
    }
    text_add_char(&lex->vstr, value);
    if (is_fstring && (value == '{' || value == '}')) {
        // An escaped brace is literal text, so str.format must see it doubled.
        text_add_byte(&lex->vstr, (byte)value);
    }
    return true;
}

// Decodes the escape after a backslash (chr0 is the character after it) of a
// non-raw literal. Returns false for an escape that makes the token INVALID.
bool parse_escape(qv_lexer_t *lex, bool is_bytes, bool is_fstring) {
    unichar c = lex->chr0;
    switch (c) {
        case '\n':
            return true; // line continuation inside the literal
        case '\\':
        case '\'':
        case '"':
            return add_escape_value(lex, c, is_bytes, is_fstring);
        case 'a':
            return add_escape_value(lex, 0x07, is_bytes, is_fstring);
        case 'b':
            return add_escape_value(lex, 0x08, is_bytes, is_fstring);
        case 't':
            return add_escape_value(lex, 0x09, is_bytes, is_fstring);
        case 'n':
            return add_escape_value(lex, 0x0A, is_bytes, is_fstring);
        case 'v':
            return add_escape_value(lex, 0x0B, is_bytes, is_fstring);
        case 'f':
            return add_escape_value(lex, 0x0C, is_bytes, is_fstring);
        case 'r':
            return add_escape_value(lex, 0x0D, is_bytes, is_fstring);
        case 'x': {
            unichar value;
            return get_hex(lex, 2, &value) && add_escape_value(lex, value, is_bytes, is_fstring);
        }
        case 'u':
        case 'U': {
            if (is_bytes) {
                break; // not an escape in bytes: keep both characters
            }
            unichar value;
            return get_hex(lex, c == 'u' ? 4 : 8, &value) && add_escape_value(lex, value, is_bytes, is_fstring);
        }
        case 'N':
            if (is_bytes) {
                break; // bytes have no named characters: keep both characters
            }
            qv_raise_NotImplementedError(QV_ERROR_TEXT("unicode name escapes"));
        default:
            if (c >= '0' && c <= '7') {
                unichar value = c - '0';
                for (size_t i = 1; i < 3 && lex->chr1 >= '0' && lex->chr1 <= '7'; ++i) {
                    next_char(lex);
                    value = value * 8 + (lex->chr0 - '0');
                }
                return add_escape_value(lex, value, is_bytes, is_fstring);
            }
            break;
    }
    // Not an escape: the backslash and the character stay.
    text_add_byte(&lex->vstr, '\\');
    text_add_byte(&lex->vstr, (byte)c);
    return true;
}

// Reads one literal; chr0 is its opening quote. Sets tok_kind to an error
// kind and returns false when the literal is bad.
bool parse_literal(qv_lexer_t *lex, const literal_prefix_t &prefix) {
    unichar quote = lex->chr0;
    next_char(lex);
    size_t n_closing = 1;
    if (lex->chr0 == quote && lex->chr1 == quote) {
        next_char(lex);
        next_char(lex);
        n_closing = 3;
    }
    if (prefix.is_fstring && lex->fstring_args.len == 0) {
        text_add_strn(&lex->fstring_args, ".format(", 8);
    }

    size_t n_quotes = 0;
    while (n_quotes < n_closing) {
        if (is_end(lex) || (n_closing == 1 && is_char(lex, '\n'))) {
            lex->tok_kind = QV_TOKEN_LONELY_STRING_OPEN;
            return false;
        }
        unichar c = lex->chr0;
        if (c == quote) {
            ++n_quotes;
            text_add_byte(&lex->vstr, (byte)c);
            next_char(lex);
            continue;
        }
        n_quotes = 0;
        if (prefix.is_fstring && c == '{') {
            if (lex->chr1 == '{') {
                text_add_strn(&lex->vstr, "{{", 2);
                next_char(lex);
                next_char(lex);
            } else if (!parse_fstring_field(lex, n_closing == 1)) {
                lex->tok_kind = QV_TOKEN_INVALID;
                return false;
            }
            continue;
        }
        if (c == '\\') {
            next_char(lex);
            if (is_end(lex)) {
                continue; // reported as unterminated above
            }
            if (prefix.is_raw) {
                text_add_byte(&lex->vstr, '\\');
                text_add_byte(&lex->vstr, (byte)lex->chr0);
            } else if (!parse_escape(lex, prefix.is_bytes, prefix.is_fstring)) {
                lex->tok_kind = QV_TOKEN_INVALID;
                return false;
            }
        } else {
            text_add_byte(&lex->vstr, (byte)c);
        }
        next_char(lex);
    }
    vstr_cut_tail_bytes(&lex->vstr, n_quotes);
    return true;
}

// Reads a string or bytes token: one literal and every adjacent literal of
// the same kind.
void parse_string_token(qv_lexer_t *lex, literal_prefix_t prefix) {
    lex->tok_kind = prefix.is_bytes ? QV_TOKEN_BYTES : QV_TOKEN_STRING;
    bool has_fstring = false;
    bool ok = true;
    for (;;) {
        bool nested_fstring = prefix.is_fstring && lex->fstring_args_idx != 0;
        if (nested_fstring) {
            // An f-string inside an f-string's field would need a second
            // injection while the first runs: read it as plain text and
            // report it.
            prefix.is_fstring = false;
        }
        if (prefix.is_fstring && !has_fstring) {
            // Plain literals joined before this one are literal text.
            double_braces_from(&lex->vstr, 0);
            has_fstring = true;
        }
        for (size_t i = 0; i < prefix.len; ++i) {
            next_char(lex);
        }
        size_t text_start = lex->vstr.len;
        ok = parse_literal(lex, prefix);
        if (ok && nested_fstring) {
            lex->tok_kind = QV_TOKEN_MALFORMED_FSTRING;
            ok = false;
        }
        if (!ok) {
            break;
        }
        if (has_fstring && !prefix.is_fstring) {
            double_braces_from(&lex->vstr, text_start);
        }

        skip_whitespace(lex, true);
        prefix = literal_prefix_at(lex);
        if (prefix.len == 0xFF || prefix.is_bytes != (lex->tok_kind == QV_TOKEN_BYTES)) {
            break; // a literal of the other kind starts the next token
        }
    }
    if (!ok) {
        if (lex->fstring_args_idx == 0) {
            vstr_reset(&lex->fstring_args); // nothing of a bad token is injected
        }
        return;
    }
    if (lex->tok_kind == QV_TOKEN_STRING && !utf8_check((const byte *)lex->vstr.buf, lex->vstr.len)) {
        // A str is always valid UTF-8.
        lex->tok_kind = QV_TOKEN_INVALID;
    }
}

// ---- names, numbers, operators -------------------------------------------------------

void parse_name(qv_lexer_t *lex) {
    while (!is_end(lex) && is_name_char(lex->chr0)) {
        text_add_byte(&lex->vstr, (byte)lex->chr0);
        next_char(lex);
    }
    lex->tok_kind = QV_TOKEN_NAME;
    const char *text = vstr_null_terminated_str(&lex->vstr);
    for (size_t i = 0; i < QV_TOKEN_KW_COUNT; ++i) {
        int cmp = strcmp(text, tok_kw[i]);
        if (cmp == 0) {
            lex->tok_kind = (qv_token_kind_t)(QV_TOKEN_KW_FIRST + i);
            if (lex->tok_kind == QV_TOKEN_KW___DEBUG__) {
                lex->tok_kind = QV_STATE_VM(qv_optimise_value) == 0 ? QV_TOKEN_KW_TRUE : QV_TOKEN_KW_FALSE;
            }
            return;
        }
        if (cmp < 0) {
            break; // the table is sorted
        }
    }
    if (!utf8_check((const byte *)lex->vstr.buf, lex->vstr.len)) {
        lex->tok_kind = QV_TOKEN_INVALID;
    }
}

void parse_number(qv_lexer_t *lex) {
    lex->tok_kind = is_char(lex, '.') ? QV_TOKEN_FLOAT_OR_IMAG : QV_TOKEN_INTEGER;
    bool forced_integer = is_char(lex, '0') && (lex->chr1 == 'b' || lex->chr1 == 'B' || lex->chr1 == 'o' ||
                                                lex->chr1 == 'O' || lex->chr1 == 'x' || lex->chr1 == 'X');
    bool hex = forced_integer && (lex->chr1 == 'x' || lex->chr1 == 'X');
    auto is_digit_here = [hex](unichar c) { return unichar_isdigit(c) || (hex && unichar_isxdigit(c)); };
    bool misplaced_underscore = false;
    text_add_byte(&lex->vstr, (byte)lex->chr0);
    next_char(lex);
    while (!is_end(lex)) {
        unichar c = lex->chr0;
        if (c == '_') {
            // One "_" between two digits, or between a base prefix and a
            // digit; anywhere else (doubled, trailing, beside "." "e" "j")
            // the literal is invalid.
            unichar prev = (byte)lex->vstr.buf[lex->vstr.len - 1];
            bool after_prefix = forced_integer && lex->vstr.len == 2;
            if (!is_digit_here(lex->chr1) || (!is_digit_here(prev) && !after_prefix)) {
                misplaced_underscore = true;
            }
            next_char(lex);
            continue;
        }
        if (!forced_integer && (c == 'e' || c == 'E')) {
            lex->tok_kind = QV_TOKEN_FLOAT_OR_IMAG;
            text_add_byte(&lex->vstr, 'e');
            next_char(lex);
            if (is_char_or(lex, '+', '-')) {
                text_add_byte(&lex->vstr, (byte)lex->chr0);
                next_char(lex);
            }
        } else if (unichar_isalpha(c) || unichar_isdigit(c) || c == '.') {
            if (c == '.' || c == 'j' || c == 'J') {
                lex->tok_kind = QV_TOKEN_FLOAT_OR_IMAG;
            }
            text_add_byte(&lex->vstr, (byte)c);
            next_char(lex);
        } else {
            break;
        }
    }
    if (misplaced_underscore) {
        lex->tok_kind = QV_TOKEN_INVALID;
    }
}

void parse_operator(qv_lexer_t *lex) {
    const char *t = tok_enc;
    size_t index = 0;
    while (*t != 0 && (unichar)(byte)*t != lex->chr0) {
        t += (*t == 'e' || *t == 'c') ? 2 : 1;
        ++index;
    }
    next_char(lex);

    if (*t == 0) {
        lex->tok_kind = QV_TOKEN_INVALID;
    } else if (*t == '!') {
        if (is_char(lex, '=')) {
            next_char(lex);
            lex->tok_kind = QV_TOKEN_OP_NOT_EQUAL;
        } else {
            lex->tok_kind = QV_TOKEN_INVALID;
        }
    } else if (*t == '.') {
        if (is_char(lex, '.') && lex->chr1 == '.') {
            next_char(lex);
            next_char(lex);
            lex->tok_kind = QV_TOKEN_ELLIPSIS;
        } else {
            lex->tok_kind = QV_TOKEN_DEL_PERIOD;
        }
    } else {
        size_t taken = index;
        for (++t; *t == 'e' || *t == 'c'; t += 2) {
            ++index;
            if (lex->chr0 == (unichar)(byte)t[1]) {
                next_char(lex);
                taken = index;
                if (*t == 'e') {
                    break;
                }
            } else if (*t == 'c') {
                break;
            }
        }
        lex->tok_kind = tok_enc_kind[taken];
        if (lex->tok_kind == QV_TOKEN_DEL_PAREN_OPEN || lex->tok_kind == QV_TOKEN_DEL_BRACKET_OPEN ||
            lex->tok_kind == QV_TOKEN_DEL_BRACE_OPEN) {
            ++lex->nested_bracket_level;
        } else if (lex->tok_kind == QV_TOKEN_DEL_PAREN_CLOSE || lex->tok_kind == QV_TOKEN_DEL_BRACKET_CLOSE ||
                   lex->tok_kind == QV_TOKEN_DEL_BRACE_CLOSE) {
            --lex->nested_bracket_level;
        }
    }
}

struct lexer_guard_t {
    nlr_jump_callback_node_t node; // first, so the node's address is the record's
    qv_lexer_t *lex;
};

void lexer_guard_free(void *ctx) {
    qv_lexer_free(static_cast<lexer_guard_t *>(ctx)->lex);
}

} // namespace

void qv_lexer_to_next(qv_lexer_t *lex) {
    if (lex->fstring_args.len > 0 && lex->fstring_args_idx == 0) {
        // Inject the str.format arguments of the f-string just read.
        text_add_byte(&lex->fstring_args, ')');
        lex->chr0_saved = lex->chr0;
        lex->chr1_saved = lex->chr1;
        lex->chr2_saved = lex->chr2;
        lex->chr0 = (byte)lex->fstring_args.buf[0];
        lex->chr1 = (byte)lex->fstring_args.buf[1];
        lex->chr2 = (byte)lex->fstring_args.buf[2];
        lex->fstring_args_idx = 3;
    }

    vstr_reset(&lex->vstr);
    bool at_newline = skip_whitespace(lex, true);
    lex->tok_line = lex->line;
    lex->tok_column = lex->column;

    if (lex->emit_dent < 0) {
        lex->tok_kind = QV_TOKEN_DEDENT;
        ++lex->emit_dent;
    } else if (lex->emit_dent > 0) {
        lex->tok_kind = QV_TOKEN_INDENT;
        --lex->emit_dent;
    } else if (at_newline) {
        skip_whitespace(lex, false);
        lex->tok_kind = QV_TOKEN_NEWLINE;
        size_t indent = lex->column - 1;
        if (indent > UINT16_MAX) {
            // The stack holds 16-bit columns; a deeper column would wrap and
            // silently join an unrelated block.
            lex->tok_kind = QV_TOKEN_INVALID;
        } else if (indent > indent_top(lex)) {
            indent_push(lex, indent);
            ++lex->emit_dent;
        } else if (indent < indent_top(lex)) {
            while (indent < indent_top(lex)) {
                --lex->num_indent_level;
                --lex->emit_dent;
            }
            if (indent != indent_top(lex)) {
                // Reported at the line whose indentation is wrong, not at
                // the end of the line before it.
                lex->tok_kind = QV_TOKEN_DEDENT_MISMATCH;
                lex->tok_line = lex->line;
                lex->tok_column = lex->column;
            }
        }
    } else if (is_end(lex)) {
        lex->tok_kind = QV_TOKEN_END;
    } else {
        literal_prefix_t prefix = literal_prefix_at(lex);
        if (prefix.len != 0xFF) {
            parse_string_token(lex, prefix);
        } else if (is_name_start(lex->chr0)) {
            parse_name(lex);
        } else if (unichar_isdigit(lex->chr0) || (is_char(lex, '.') && unichar_isdigit(lex->chr1))) {
            parse_number(lex);
        } else {
            parse_operator(lex);
        }
    }
}

qv_lexer_t *qv_lexer_new(qstr src_name, qv_reader_t reader) {
    qv_lexer_t *lex = m_new_obj(qv_lexer_t);
    lex->source_name = src_name;
    lex->reader = reader;
    lex->line = 1;
    lex->column = (size_t)-2; // becomes 1 once the three window characters are read
    lex->emit_dent = 0;
    lex->nested_bracket_level = 0;
    lex->alloc_indent_level = 10;
    lex->num_indent_level = 1;
    lex->indent_level = m_new(uint16_t, lex->alloc_indent_level);
    lex->indent_level[0] = 0;
    vstr_init(&lex->vstr, 32);
    vstr_init(&lex->fstring_args, 0);
    lex->fstring_args_idx = 0;

    // Until the caller owns the lexer, an exception from the first token (a
    // read error, an unsupported escape) must still close the reader.
    lexer_guard_t guard;
    guard.lex = lex;
    nlr_push_jump_callback(&guard.node, lexer_guard_free);

    lex->chr0 = lex->chr1 = lex->chr2 = QV_LEXER_EOF;
    next_char(lex);
    next_char(lex);
    next_char(lex);

    qv_lexer_to_next(lex);
    if (lex->tok_column != 1 && lex->tok_kind != QV_TOKEN_NEWLINE) {
        lex->tok_kind = QV_TOKEN_INDENT; // reported as an unexpected indent
    }
    nlr_pop_jump_callback(false);
    return lex;
}

qv_lexer_t *qv_lexer_new_from_str_len(qstr src_name, const char *str, size_t len, size_t free_len) {
    qv_reader_t reader;
    qv_reader_new_mem(&reader, (const byte *)str, len, free_len);
    return qv_lexer_new(src_name, reader);
}

void qv_lexer_free(qv_lexer_t *lex) {
    if (lex == nullptr) {
        return;
    }
    lex->reader.close(lex->reader.data);
    vstr_clear(&lex->vstr);
    vstr_clear(&lex->fstring_args);
    m_del(uint16_t, lex->indent_level, lex->alloc_indent_level);
    m_del_obj(qv_lexer_t, lex);
}
