// What only str needs beyond the shared byte-string code of py/objstr.cpp:
// its repr, its length in characters, indexing by character and iteration
// by character. Text is always valid UTF-8, so stepping over continuation
// bytes always lands on a character boundary.
#include <string.h>

#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/sequence.h"

// ---- repr -------------------------------------------------------------------------------

// Characters of 0x80 and above that the repr escapes instead of writing raw.
static bool is_escaped_in_repr(unichar c) {
    return c <= 0xA0 || c == 0xAD || (c >= 0x2000 && c <= 0x200F) || c == 0x2028 || c == 0x2029 || c == 0xFFFF ||
           c == 0x1FFFF;
}

static void uni_print_repr(const qv_print_t *print, const byte *data, size_t len) {
    char quote = qv_str_choose_quote(data, len);
    print->print_strn(print->data, &quote, 1);
    const byte *run = data; // start of text not yet written that prints as itself
    const byte *end = data + len;
    const byte *s = data;
    while (s < end) {
        const byte *next;
        unichar c;
        if (*s < 0x80) {
            next = s + 1;
            c = *s;
            if (c >= 0x20 && c < 0x7F && c != (unichar)quote && c != '\\') {
                s = next;
                continue;
            }
        } else {
            next = utf8_next_char(s);
            c = utf8_get_char(s);
            if (!is_escaped_in_repr(c)) {
                s = next;
                continue;
            }
        }
        if (s > run) {
            print->print_strn(print->data, (const char *)run, (size_t)(s - run));
        }
        qv_str_print_escape(print, c, quote);
        run = s = next;
    }
    if (end > run) {
        print->print_strn(print->data, (const char *)run, (size_t)(end - run));
    }
    print->print_strn(print->data, &quote, 1);
}

static void uni_print(const qv_print_t *print, qv_obj_t o, qv_print_kind_t kind) {
    size_t len;
    const byte *data = qv_str_data_maybe(o, &len);
    if (kind == PRINT_REPR) {
        uni_print_repr(print, data, len);
    } else if (kind == PRINT_JSON) {
        qv_str_print_json(print, data, len);
    } else if (len != 0) {
        print->print_strn(print->data, (const char *)data, len);
    }
}

// ---- length and truth -----------------------------------------------------------------

static qv_obj_t uni_unary_op(qv_unary_op_t op, qv_obj_t self_in) {
    size_t len;
    const byte *data = qv_str_data_maybe(self_in, &len);
    switch (op) {
        case QV_UNARY_OP_BOOL:
            return qv_obj_new_bool(len != 0);
        case QV_UNARY_OP_LEN:
            return QV_OBJ_NEW_SMALL_INT(qv_str_is_known_ascii(self_in) ? len : utf8_charlen(data, len));
        default:
            return QV_OBJ_NULL;
    }
}

// ---- character positions --------------------------------------------------------------

const byte *qv_str_char_index_to_ptr(const byte *data, size_t len, qv_int_t i, bool is_slice) {
    const byte *end = data + len;
    const byte *s;
    if (i < 0) {
        // Count characters back from the end.
        s = end;
        while (i < 0 && s > data) {
            --s;
            if (!utf8_is_continuation(*s)) {
                ++i;
            }
        }
        if (i < 0 && !is_slice) {
            qv_raise_IndexError(QV_ERROR_TEXT("string index out of range"));
        }
        return s;
    }
    s = data;
    while (i > 0 && s < end) {
        s = utf8_next_char(s);
        --i;
    }
    if (!is_slice && s >= end) {
        qv_raise_IndexError(QV_ERROR_TEXT("string index out of range"));
    }
    return s;
}

qv_obj_t qv_str_new_char(const byte *start) {
    if (*start < 0x80) {
        return QV_OBJ_NEW_QSTR(qstr_from_ascii_char(*start));
    }
    size_t n = (size_t)(utf8_next_char(start) - start);
    return QV_OBJ_NEW_QSTR(qstr_from_strn((const char *)start, n));
}

static qv_obj_t str_subscr(qv_obj_t self_in, qv_obj_t index, qv_obj_t value) {
    // An item of a text known to be ASCII is its byte: the common case of
    // scanning a text by position. Anything else (slices, other texts,
    // indexes out of range) takes the general path.
    if (value == QV_OBJ_SENTINEL && qv_obj_is_small_int(index) && qv_str_is_known_ascii(self_in)) {
        const qv_obj_str_t *s = (const qv_obj_str_t *)QV_OBJ_TO_PTR(self_in);
        qv_int_t i = QV_OBJ_SMALL_INT_VALUE(index);
        if (i < 0) {
            i += (qv_int_t)s->len;
        }
        if (i >= 0 && (size_t)i < s->len) {
            return QV_OBJ_NEW_QSTR(qstr_from_ascii_char(s->data[i]));
        }
    }
    return qv_str_subscr(&qv_type_str, self_in, index, value);
}

// ---- iteration ----------------------------------------------------------------------------

static qv_obj_t str_it_iternext(qv_obj_t self_in) {
    qv_str_it_t *it = QV_OBJ_TO_PTR(self_in);
    size_t len;
    const byte *data = qv_str_data_maybe(it->str, &len);
    if (it->cur >= len) {
        return QV_OBJ_NULL;
    }
    const byte *p = data + it->cur;
    it->cur = (size_t)(utf8_next_char(p) - data);
    return qv_str_new_char(p);
}

static qv_obj_t str_getiter(qv_obj_t o, qv_obj_iter_buf_t *iter_buf) {
    return qv_str_new_iterator(o, str_it_iternext, iter_buf);
}

// ---- the type ---------------------------------------------------------------------------

QV_DEFINE_CONST_OBJ_TYPE(qv_type_str, QV_QSTR_str, QV_TYPE_FLAG_JSON_PRINTABLE, make_new, qv_obj_str_make_new, print,
                         uni_print, unary_op, uni_unary_op, binary_op, qv_obj_str_binary_op, subscr, str_subscr, iter,
                         str_getiter, buffer, qv_str_get_buffer, locals_dict, &qv_str_locals_dict);
