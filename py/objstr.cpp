// str and bytes: construction, access, printing, operators, indexing and
// iteration of bytes, and the methods shared by str, bytes and bytearray
// (see py/objstr.h). What only str needs (character indexing, its repr,
// iteration by character) is in py/objstrunicode.cpp.
#include "py/objstr.h"

#include <string.h>

#include "py/objexcept.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/sequence.h"

// From the class machinery, declared here until its header is in the tree.
qv_obj_t qv_obj_cast_to_native_base(qv_obj_t self_in, const qv_obj_type_t *native_type);

const qv_obj_str_t qv_const_empty_bytes_obj = {{&qv_type_bytes}, 5, 0, (const byte *)""};

// ---- access to the bytes --------------------------------------------------------------

// The string record of a Python subclass instance of str or bytes, or null.
static const qv_obj_str_t *subclass_native_str(qv_obj_t o) {
    if (!qv_obj_is_obj(o) || !(qv_obj_get_type(o)->flags & QV_TYPE_FLAG_USER_CLASS)) {
        return nullptr;
    }
    qv_obj_t native = qv_obj_cast_to_native_base(o, &qv_type_str);
    if (native == QV_OBJ_NULL) {
        native = qv_obj_cast_to_native_base(o, &qv_type_bytes);
    }
    if (native == QV_OBJ_NULL || qv_obj_is_qstr(native)) {
        return nullptr;
    }
    return QV_OBJ_TO_PTR(native);
}

const qv_obj_type_t *qv_str_native_type(qv_obj_t o) {
    if (qv_obj_is_qstr(o)) {
        return &qv_type_str;
    }
    if (qv_obj_is_obj(o)) {
        const qv_obj_type_t *type = qv_obj_get_type(o);
        if (type == &qv_type_str || type == &qv_type_bytes) {
            return type;
        }
        const qv_obj_str_t *native = subclass_native_str(o);
        if (native != nullptr) {
            return native->base.type;
        }
    }
    return nullptr;
}

bool qv_obj_is_str_or_bytes(qv_obj_t o) {
    return qv_str_native_type(o) != nullptr;
}

const byte *qv_str_data_maybe(qv_obj_t o, size_t *len) {
    if (qv_obj_is_qstr(o)) {
        return qstr_data(QV_OBJ_QSTR_VALUE(o), len);
    }
    if (qv_obj_is_type(o, &qv_type_str) || qv_obj_is_type(o, &qv_type_bytes)) {
        const qv_obj_str_t *s = QV_OBJ_TO_PTR(o);
        *len = s->len;
        return s->data;
    }
    const qv_obj_str_t *native = subclass_native_str(o);
    if (native != nullptr) {
        *len = native->len;
        return native->data;
    }
    return nullptr;
}

[[noreturn]] void qv_str_raise_implicit_conversion(qv_obj_t o) {
    qstr name = qv_obj_get_type_qstr(o);
    qv_raise_TypeError_varg(QV_ERROR_TEXT("can't convert '%q' object to %q implicitly"), name,
                            name == QV_QSTR_str ? QV_QSTR_bytes : QV_QSTR_str);
}

const char *qv_obj_str_get_data(qv_obj_t self_in, size_t *len) {
    const byte *data = qv_str_data_maybe(self_in, len);
    if (data == nullptr) {
        qv_str_raise_implicit_conversion(self_in);
    }
    return (const char *)data;
}

const char *qv_obj_str_get_str(qv_obj_t self_in) {
    size_t len;
    return qv_obj_str_get_data(self_in, &len);
}

size_t qv_obj_str_get_len(qv_obj_t self_in) {
    size_t len;
    qv_obj_str_get_data(self_in, &len);
    return len;
}

qstr qv_obj_str_get_qstr(qv_obj_t self_in) {
    if (qv_obj_is_qstr(self_in)) {
        return QV_OBJ_QSTR_VALUE(self_in);
    }
    if (qv_str_native_type(self_in) != &qv_type_str) {
        qv_str_raise_implicit_conversion(self_in);
    }
    size_t len;
    const char *data = qv_obj_str_get_data(self_in, &len);
    return qstr_from_strn(data, len);
}

// The stored hash of a string value, 0 when not known.
static size_t stored_hash(qv_obj_t o) {
    if (qv_obj_is_qstr(o)) {
        return qstr_hash(QV_OBJ_QSTR_VALUE(o));
    }
    if (qv_obj_is_type(o, &qv_type_str) || qv_obj_is_type(o, &qv_type_bytes)) {
        return ((const qv_obj_str_t *)QV_OBJ_TO_PTR(o))->hash;
    }
    return 0;
}

bool qv_obj_str_equal(qv_obj_t str1, qv_obj_t str2) {
    if (qv_obj_is_qstr(str1) && qv_obj_is_qstr(str2)) {
        return str1 == str2;
    }
    size_t h1 = stored_hash(str1);
    size_t h2 = stored_hash(str2);
    if (h1 != 0 && h2 != 0 && h1 != h2) {
        return false;
    }
    size_t len1, len2;
    const char *d1 = qv_obj_str_get_data(str1, &len1);
    const char *d2 = qv_obj_str_get_data(str2, &len2);
    return len1 == len2 && memcmp(d1, d2, len1) == 0;
}

// ---- constructors ---------------------------------------------------------------------

// A heap string of type over data that the caller hands over (or shares).
static qv_obj_t new_str_object(const qv_obj_type_t *type, const byte *data, size_t len) {
    qv_obj_str_t *s = qv_obj_malloc(qv_obj_str_t, type);
    s->hash = qstr_compute_hash(data, len);
    s->len = len;
    s->data = data;
    return QV_OBJ_FROM_PTR(s);
}

qv_obj_t qv_obj_new_str_copy(const qv_obj_type_t *type, const byte *data, size_t len) {
    if (len == SIZE_MAX) {
        m_malloc_fail(SIZE_MAX);
    }
    // Text holds no pointers: the collector never needs to scan it.
    byte *copy = (byte *)m_malloc_without_collect(len + 1);
    if (len != 0) {
        memcpy(copy, data, len);
    }
    copy[len] = '\0';
    return new_str_object(type, copy, len);
}

qv_obj_t qv_obj_new_str_via_qstr(const char *data, size_t len) {
    return QV_OBJ_NEW_QSTR(qstr_from_strn(data, len));
}

// The interned copy of a text, or null when there is none.
static qv_obj_t find_interned(const char *data, size_t len) {
    if (len > QV_MAX_QSTR_LEN) {
        return QV_OBJ_NULL;
    }
    qstr q = qstr_find_strn(data, len);
    return q == QV_QSTRnull ? QV_OBJ_NULL : QV_OBJ_NEW_QSTR(q);
}

[[noreturn]] void qv_str_raise_unicode_error() {
    qv_raise_msg(&qv_type_UnicodeError, nullptr);
}

qv_obj_t qv_obj_new_str(const char *data, size_t len) {
    if (!utf8_check((const byte *)data, len)) {
        qv_str_raise_unicode_error();
    }
    qv_obj_t interned = find_interned(data, len);
    if (interned != QV_OBJ_NULL) {
        return interned;
    }
    return qv_obj_new_str_copy(&qv_type_str, (const byte *)data, len);
}

qv_obj_t qv_obj_new_str_from_cstr(const char *str) {
    return qv_obj_new_str(str, strlen(str));
}

qv_obj_t qv_obj_new_bytes(const byte *data, size_t len) {
    if (len == 0) {
        return qv_const_empty_bytes;
    }
    return qv_obj_new_str_copy(&qv_type_bytes, data, len);
}

qv_obj_t qv_obj_new_bytes_of_zeros(size_t len) {
    if (len == 0) {
        return qv_const_empty_bytes;
    }
    if (len == SIZE_MAX) {
        m_malloc_fail(SIZE_MAX);
    }
    byte *zeros = (byte *)m_malloc_without_collect(len + 1);
    memset(zeros, 0, len + 1);
    return new_str_object(&qv_type_bytes, zeros, len);
}

qv_obj_t qv_obj_new_str_of_type(const qv_obj_type_t *type, const byte *data, size_t len) {
    if (type == &qv_type_str) {
        qv_obj_t interned = find_interned((const char *)data, len);
        if (interned != QV_OBJ_NULL) {
            return interned;
        }
        return qv_obj_new_str_copy(type, data, len);
    }
    if (type == &qv_type_bytes) {
        return qv_obj_new_bytes(data, len);
    }
    // A bytearray is built by its own constructor, from a bytes object.
    qv_obj_t bytes = qv_obj_new_bytes(data, len);
    return QV_OBJ_TYPE_GET_SLOT(type, make_new)(type, 1, 0, &bytes);
}

qv_obj_t qv_obj_new_str_type_from_vstr(const qv_obj_type_t *type, vstr_t *vstr) {
    size_t len = vstr->len;
    qv_obj_t result;
    if (type == &qv_type_str && (result = find_interned(vstr->buf, len)) != QV_OBJ_NULL) {
        vstr_clear(vstr);
    } else if (type == &qv_type_bytes && len == 0) {
        vstr_clear(vstr);
        result = qv_const_empty_bytes;
    } else if (vstr->fixed_buf || (type != &qv_type_str && type != &qv_type_bytes)) {
        // The caller's memory cannot be taken over; a bytearray owns its own storage.
        result = qv_obj_new_str_of_type(type, (const byte *)vstr->buf, len);
        vstr_clear(vstr);
    } else {
        byte *data = (byte *)vstr->buf;
        if (vstr->alloc != len + 1) {
            data = (byte *)m_realloc(data, len + 1);
        }
        data[len] = '\0';
        vstr->buf = nullptr;
        result = new_str_object(type, data, len);
    }
    vstr->alloc = 0;
    vstr->len = 0;
    vstr->buf = nullptr;
    return result;
}

qv_obj_t qv_obj_new_str_from_vstr(vstr_t *vstr) {
    if (!utf8_check((const byte *)vstr->buf, vstr->len)) {
        vstr_clear(vstr);
        qv_str_raise_unicode_error();
    }
    return qv_obj_new_str_type_from_vstr(&qv_type_str, vstr);
}

qv_obj_t qv_obj_new_str_from_utf8_vstr(vstr_t *vstr) {
    return qv_obj_new_str_type_from_vstr(&qv_type_str, vstr);
}

qv_obj_t qv_obj_new_bytes_from_vstr(vstr_t *vstr) {
    return qv_obj_new_str_type_from_vstr(&qv_type_bytes, vstr);
}

// ---- printing -------------------------------------------------------------------------

// Appends "\x" and two lower-case hex digits, or "\u"/"\U" with 4 or 8.
static void print_hex_escape(const qv_print_t *print, char letter, unichar c, int digits) {
    char buf[10];
    buf[0] = '\\';
    buf[1] = letter;
    for (int i = 0; i < digits; ++i) {
        buf[2 + i] = "0123456789abcdef"[(c >> (4 * (digits - 1 - i))) & 0xF];
    }
    print->print_strn(print->data, buf, 2 + (size_t)digits);
}

void qv_str_print_escape(const qv_print_t *print, unichar c, char quote) {
    if (c == (unichar)quote || c == '\\') {
        char buf[2] = {'\\', (char)c};
        print->print_strn(print->data, buf, 2);
    } else if (c == '\n') {
        print->print_strn(print->data, "\\n", 2);
    } else if (c == '\r') {
        print->print_strn(print->data, "\\r", 2);
    } else if (c == '\t') {
        print->print_strn(print->data, "\\t", 2);
    } else if (c < 0x100) {
        print_hex_escape(print, 'x', c, 2);
    } else if (c < 0x10000) {
        print_hex_escape(print, 'u', c, 4);
    } else {
        print_hex_escape(print, 'U', c, 8);
    }
}

char qv_str_choose_quote(const byte *data, size_t len) {
    bool has_single = memchr(data, '\'', len) != nullptr;
    bool has_double = memchr(data, '"', len) != nullptr;
    return has_single && !has_double ? '"' : '\'';
}

void qv_str_print_quoted(const qv_print_t *print, const byte *data, size_t len, bool is_bytes) {
    char quote = qv_str_choose_quote(data, len);
    print->print_strn(print->data, &quote, 1);
    const byte *run = data; // start of bytes not yet written that print as themselves
    const byte *end = data + len;
    for (const byte *s = data; s < end; ++s) {
        bool raw_high = *s >= 0x80 && !is_bytes;
        if (raw_high || (*s < 0x80 && *s >= 0x20 && *s < 0x7F && *s != (byte)quote && *s != '\\')) {
            continue;
        }
        if (s > run) {
            print->print_strn(print->data, (const char *)run, (size_t)(s - run));
        }
        qv_str_print_escape(print, *s, quote);
        run = s + 1;
    }
    if (end > run) {
        print->print_strn(print->data, (const char *)run, (size_t)(end - run));
    }
    print->print_strn(print->data, &quote, 1);
}

void qv_str_print_json(const qv_print_t *print, const byte *data, size_t len) {
    print->print_strn(print->data, "\"", 1);
    const byte *run = data;
    const byte *end = data + len;
    for (const byte *s = data; s < end; ++s) {
        byte b = *s;
        if (b >= 0x20 && b != '"' && b != '\\') {
            continue;
        }
        if (s > run) {
            print->print_strn(print->data, (const char *)run, (size_t)(s - run));
        }
        if (b == '"' || b == '\\') {
            char buf[2] = {'\\', (char)b};
            print->print_strn(print->data, buf, 2);
        } else if (b == '\n') {
            print->print_strn(print->data, "\\n", 2);
        } else if (b == '\r') {
            print->print_strn(print->data, "\\r", 2);
        } else if (b == '\t') {
            print->print_strn(print->data, "\\t", 2);
        } else {
            print_hex_escape(print, 'u', b, 4);
        }
        run = s + 1;
    }
    if (end > run) {
        print->print_strn(print->data, (const char *)run, (size_t)(end - run));
    }
    print->print_strn(print->data, "\"", 1);
}

static void str_print(const qv_print_t *print, qv_obj_t o, qv_print_kind_t kind) {
    size_t len;
    const byte *data = (const byte *)qv_obj_str_get_data(o, &len);
    if (kind == PRINT_RAW) {
        if (len != 0) {
            print->print_strn(print->data, (const char *)data, len);
        }
        return;
    }
    print->print_strn(print->data, "b", 1);
    qv_str_print_quoted(print, data, len, true);
}

// ---- construction from Python -----------------------------------------------------------

// The bytes of a read buffer, or null when the object has none.
static const byte *read_buffer_maybe(qv_obj_t o, size_t *len) {
    qv_buffer_info_t info;
    if (!qv_get_buffer(o, &info, QV_BUFFER_READ)) {
        return nullptr;
    }
    *len = info.len;
    return (const byte *)info.buf;
}

// str(b, encoding[, errors]): the encoding is taken as UTF-8 whatever it says.
static qv_obj_t decode_to_str(qv_obj_t source) {
    size_t len;
    if (qv_obj_is_type(source, &qv_type_bytes)) {
        const qv_obj_str_t *bytes = QV_OBJ_TO_PTR(source);
        if (!utf8_check(bytes->data, bytes->len)) {
            qv_str_raise_unicode_error();
        }
        qv_obj_t interned = find_interned((const char *)bytes->data, bytes->len);
        if (interned != QV_OBJ_NULL) {
            return interned;
        }
        // Share the bytes object's buffer: both are immutable.
        qv_obj_str_t *s = qv_obj_malloc(qv_obj_str_t, &qv_type_str);
        s->hash = bytes->hash;
        s->len = bytes->len;
        s->data = bytes->data;
        return QV_OBJ_FROM_PTR(s);
    }
    const byte *data = read_buffer_maybe(source, &len);
    if (data == nullptr) {
        qv_raise_TypeError_varg(QV_ERROR_TEXT("decoding to str: need a bytes-like object, %s found"),
                                qv_obj_get_type_str(source));
    }
    return qv_obj_new_str((const char *)data, len);
}

qv_obj_t qv_obj_str_make_new(const qv_obj_type_t *type, size_t n_args, size_t n_kw, const qv_obj_t *args) {
    qv_arg_check_num_sig(n_args, n_kw, QV_OBJ_FUN_MAKE_SIG(0, 3, false));
    if (n_args == 0) {
        return QV_OBJ_NEW_QSTR(QV_QSTR_);
    }
    if (n_args == 1) {
        if (qv_obj_is_str(args[0])) {
            return args[0];
        }
        vstr_t vstr;
        qv_print_t print;
        vstr_init_print(&vstr, 16, &print);
        qv_obj_print_helper(&print, args[0], PRINT_STR);
        // Printed text is made of str values and ASCII, so it is valid UTF-8.
        return qv_obj_new_str_from_utf8_vstr(&vstr);
    }
    return decode_to_str(args[0]);
}

static qv_obj_t bytes_from_iterable(qv_obj_t source) {
    vstr_t vstr;
    qv_obj_t len_in = qv_obj_len_maybe(source);
    vstr_init(&vstr, len_in == QV_OBJ_NULL ? 16 : (size_t)QV_OBJ_SMALL_INT_VALUE(len_in));
    qv_obj_iter_buf_t iter_buf;
    qv_obj_t iter = qv_getiter(source, &iter_buf);
    qv_obj_t item;
    while ((item = qv_iternext(iter)) != QV_OBJ_NULL) {
        qv_int_t value = qv_obj_get_int(item);
        if (value < 0 || value > 255) {
            qv_raise_ValueError(QV_ERROR_TEXT("bytes must be in range(0, 256)"));
        }
        vstr_add_byte(&vstr, (byte)value);
    }
    return qv_obj_new_bytes_from_vstr(&vstr);
}

static qv_obj_t bytes_make_new(const qv_obj_type_t *type, size_t n_args, size_t n_kw, const qv_obj_t *args) {
    if (n_kw != 0) {
        qv_arg_error_unimpl_kw();
    }
    qv_arg_check_num_sig(n_args, 0, QV_OBJ_FUN_MAKE_SIG(0, 3, false));
    if (n_args == 0) {
        return qv_const_empty_bytes;
    }
    qv_obj_t source = args[0];
    if (qv_obj_is_str(source)) {
        if (n_args < 2) {
            qv_raise_TypeError(QV_ERROR_TEXT("string argument without an encoding"));
        }
        size_t len;
        const byte *data = (const byte *)qv_obj_str_get_data(source, &len);
        if (len == 0) {
            return qv_const_empty_bytes;
        }
        // Share the text's buffer (interned texts live as long as the run).
        qv_obj_str_t *b = qv_obj_malloc(qv_obj_str_t, &qv_type_bytes);
        b->hash = stored_hash(source);
        b->len = len;
        b->data = data;
        return QV_OBJ_FROM_PTR(b);
    }
    if (n_args > 1) {
        qv_raise_TypeError(QV_ERROR_TEXT("encoding without a string argument"));
    }
    qv_int_t count;
    if (qv_obj_is_small_int(source) || qv_obj_is_type(source, &qv_type_int)) {
        count = qv_obj_get_int(source);
        if (count < 0) {
            qv_raise_ValueError(QV_ERROR_TEXT("negative count"));
        }
        return qv_obj_new_bytes_of_zeros((size_t)count);
    }
    qv_obj_t dest[2];
    qv_load_method_maybe(source, QV_QSTR___bytes__, dest);
    if (dest[0] != QV_OBJ_NULL) {
        return qv_call_method_n_kw(0, 0, dest);
    }
    size_t len;
    const byte *data = read_buffer_maybe(source, &len);
    if (data != nullptr) {
        return qv_obj_new_bytes(data, len);
    }
    return bytes_from_iterable(source);
}

// ---- operators ----------------------------------------------------------------------------

const byte *qv_str_find_bytes(const byte *haystack, size_t hlen, const byte *needle, size_t nlen, int direction) {
    if (nlen > hlen) {
        return nullptr;
    }
    if (nlen == 0) {
        return direction > 0 ? haystack : haystack + hlen;
    }
    if (direction > 0) {
        const byte *last = haystack + (hlen - nlen);
        for (const byte *p = haystack; p <= last; ++p) {
            p = (const byte *)memchr(p, needle[0], (size_t)(last - p) + 1);
            if (p == nullptr) {
                return nullptr;
            }
            if (memcmp(p, needle, nlen) == 0) {
                return p;
            }
        }
        return nullptr;
    }
    for (const byte *p = haystack + (hlen - nlen);; --p) {
        if (*p == needle[0] && memcmp(p, needle, nlen) == 0) {
            return p;
        }
        if (p == haystack) {
            return nullptr;
        }
    }
}

// The right operand's bytes when it may be combined with a left operand of
// type lhs_type: the same string type, or (for bytes) any read buffer other
// than a str.
static const byte *operand_bytes(const qv_obj_type_t *lhs_type, qv_obj_t rhs, size_t *len) {
    const qv_obj_type_t *rhs_type = qv_str_native_type(rhs);
    if (rhs_type == lhs_type) {
        return qv_str_data_maybe(rhs, len);
    }
    if (lhs_type == &qv_type_bytes && rhs_type == nullptr) {
        return read_buffer_maybe(rhs, len);
    }
    return nullptr;
}

static qv_obj_t str_repeat(const qv_obj_type_t *type, qv_obj_t self_in, const byte *data, size_t len, qv_obj_t n_in) {
    qv_int_t n;
    if (!qv_obj_get_int_maybe(n_in, &n)) {
        return QV_OBJ_NULL;
    }
    if (n <= 0 || len == 0) {
        return type == &qv_type_str ? QV_OBJ_NEW_QSTR(QV_QSTR_) : qv_const_empty_bytes;
    }
    if (n == 1) {
        return self_in;
    }
    size_t total = qv_seq_multiply_len(len, (size_t)n);
    vstr_t vstr;
    vstr_init_len(&vstr, total);
    qv_seq_multiply(data, 1, len, (size_t)n, vstr.buf);
    return qv_obj_new_str_type_from_vstr(type, &vstr);
}

static bool compare_bytes(qv_binary_op_t op, const byte *d1, size_t l1, const byte *d2, size_t l2) {
    size_t n = l1 < l2 ? l1 : l2;
    int c = n == 0 ? 0 : memcmp(d1, d2, n);
    if (c == 0) {
        c = l1 < l2 ? -1 : l1 > l2 ? 1 : 0;
    }
    switch (op) {
        case QV_BINARY_OP_LESS:
            return c < 0;
        case QV_BINARY_OP_MORE:
            return c > 0;
        case QV_BINARY_OP_LESS_EQUAL:
            return c <= 0;
        default:
            return c >= 0;
    }
}

qv_obj_t qv_obj_str_binary_op(qv_binary_op_t op, qv_obj_t lhs, qv_obj_t rhs) {
    const qv_obj_type_t *lhs_type = qv_str_native_type(lhs);
    if (lhs_type == nullptr) {
        return QV_OBJ_NULL;
    }
    size_t lhs_len;
    const byte *lhs_data = qv_str_data_maybe(lhs, &lhs_len);
    switch (op) {
        case QV_BINARY_OP_MODULO:
        case QV_BINARY_OP_INPLACE_MODULO:
            return qv_obj_str_modulo_format(lhs, rhs);
        case QV_BINARY_OP_MULTIPLY:
        case QV_BINARY_OP_INPLACE_MULTIPLY:
        case QV_BINARY_OP_REVERSE_MULTIPLY:
            return str_repeat(lhs_type, lhs, lhs_data, lhs_len, rhs);
        default:
            break;
    }
    size_t rhs_len;
    const byte *rhs_data = operand_bytes(lhs_type, rhs, &rhs_len);
    if (rhs_data == nullptr) {
        if (op == QV_BINARY_OP_CONTAINS && lhs_type == &qv_type_str) {
            qv_str_raise_implicit_conversion(rhs);
        }
        return QV_OBJ_NULL;
    }
    switch (op) {
        case QV_BINARY_OP_ADD:
        case QV_BINARY_OP_INPLACE_ADD: {
            if (rhs_len == 0) {
                return lhs;
            }
            if (lhs_len == 0 && qv_str_native_type(rhs) == lhs_type) {
                return rhs;
            }
            vstr_t vstr;
            vstr_init_len(&vstr, lhs_len + rhs_len);
            memcpy(vstr.buf, lhs_data, lhs_len);
            memcpy(vstr.buf + lhs_len, rhs_data, rhs_len);
            return qv_obj_new_str_type_from_vstr(lhs_type, &vstr);
        }
        case QV_BINARY_OP_CONTAINS:
            return qv_obj_new_bool(qv_str_find_bytes(lhs_data, lhs_len, rhs_data, rhs_len, 1) != nullptr);
        case QV_BINARY_OP_LESS:
        case QV_BINARY_OP_MORE:
        case QV_BINARY_OP_LESS_EQUAL:
        case QV_BINARY_OP_MORE_EQUAL:
            return qv_obj_new_bool(compare_bytes(op, lhs_data, lhs_len, rhs_data, rhs_len));
        default:
            return QV_OBJ_NULL;
    }
}

// ---- indexing -------------------------------------------------------------------------

// The integer value of an index, or the TypeError naming its type.
static qv_int_t index_value(const qv_obj_type_t *type, qv_obj_t index) {
    qv_int_t i;
    if (qv_obj_is_small_int(index)) {
        return QV_OBJ_SMALL_INT_VALUE(index);
    }
    if (!qv_obj_get_int_maybe(index, &i)) {
        qv_raise_TypeError_varg(QV_ERROR_TEXT("%q indices must be integers, not %s"), (qstr)type->name,
                                qv_obj_get_type_str(index));
    }
    return i;
}

// The position of an index: characters for str, bytes otherwise. A slice
// bound is clamped to the ends; an item index out of range is an IndexError.
static const byte *index_to_ptr(const qv_obj_type_t *type, const byte *data, size_t len, qv_obj_t index,
                                bool is_slice) {
    qv_int_t i = index_value(type, index);
    if (type == &qv_type_str) {
        return qv_str_char_index_to_ptr(data, len, i, is_slice);
    }
    if (i < 0) {
        i += (qv_int_t)len;
    }
    if (is_slice) {
        return data + (i < 0 ? 0 : (size_t)i > len ? len : (size_t)i);
    }
    if (i < 0 || (size_t)i >= len) {
        qv_raise_IndexError(QV_ERROR_TEXT("index out of range"));
    }
    return data + i;
}

// The byte range of a slice with step None or 1 (NotImplementedError otherwise),
// clamped to the string; empty when reversed.
static void slice_bytes(const qv_obj_type_t *type, const byte *data, size_t len, qv_obj_t slice_in,
                        const byte **start, const byte **stop) {
    const qv_obj_slice_t *slice = QV_OBJ_TO_PTR(slice_in);
    if (slice->step != qv_const_none && index_value(type, slice->step) != 1) {
        qv_raise_NotImplementedError(QV_ERROR_TEXT("only slices with step=1 (aka None) are supported"));
    }
    *start = slice->start == qv_const_none ? data : index_to_ptr(type, data, len, slice->start, true);
    *stop = slice->stop == qv_const_none ? data + len : index_to_ptr(type, data, len, slice->stop, true);
    if (*stop < *start) {
        *stop = *start;
    }
}

qv_obj_t qv_str_subscr(const qv_obj_type_t *type, qv_obj_t self_in, qv_obj_t index, qv_obj_t value) {
    if (value != QV_OBJ_SENTINEL) {
        return QV_OBJ_NULL; // immutable
    }
    size_t len;
    const byte *data = (const byte *)qv_obj_str_get_data(self_in, &len);
    if (qv_obj_is_type(index, &qv_type_slice)) {
        const byte *start, *stop;
        slice_bytes(type, data, len, index, &start, &stop);
        if (start == data && stop == data + len) {
            return self_in;
        }
        return qv_obj_new_str_of_type(type, start, (size_t)(stop - start));
    }
    const byte *p = index_to_ptr(type, data, len, index, false);
    if (type == &qv_type_str) {
        return qv_str_new_char(p);
    }
    return QV_OBJ_NEW_SMALL_INT(*p);
}

static qv_obj_t bytes_subscr(qv_obj_t self_in, qv_obj_t index, qv_obj_t value) {
    return qv_str_subscr(&qv_type_bytes, self_in, index, value);
}

// ---- iteration ----------------------------------------------------------------------------

static qv_obj_t bytes_it_iternext(qv_obj_t self_in) {
    qv_str_it_t *it = QV_OBJ_TO_PTR(self_in);
    size_t len;
    const byte *data = (const byte *)qv_obj_str_get_data(it->str, &len);
    if (it->cur >= len) {
        return QV_OBJ_NULL;
    }
    return QV_OBJ_NEW_SMALL_INT(data[it->cur++]);
}

qv_obj_t qv_str_new_iterator(qv_obj_t str, qv_iternext_fun_t iternext, qv_obj_iter_buf_t *iter_buf) {
    qv_str_it_t *it = (qv_str_it_t *)iter_buf;
    it->base.type = &qv_type_polymorph_iter;
    it->iternext = iternext;
    it->str = str;
    it->cur = 0;
    return QV_OBJ_FROM_PTR(it);
}

static qv_obj_t bytes_getiter(qv_obj_t o, qv_obj_iter_buf_t *iter_buf) {
    return qv_str_new_iterator(o, bytes_it_iternext, iter_buf);
}

// ---- buffer -------------------------------------------------------------------------------

qv_int_t qv_str_get_buffer(qv_obj_t o, qv_buffer_info_t *bufinfo, qv_uint_t flags) {
    if (flags & QV_BUFFER_WRITE) {
        return 1; // immutable
    }
    size_t len;
    bufinfo->buf = (void *)qv_obj_str_get_data(o, &len);
    bufinfo->len = len;
    bufinfo->typecode = 'B';
    return 0;
}

// ---- the types ------------------------------------------------------------------------

QV_DEFINE_CONST_OBJ_TYPE(qv_type_bytes, QV_QSTR_bytes, QV_TYPE_FLAG_NONE, make_new, bytes_make_new, print, str_print,
                         binary_op, qv_obj_str_binary_op, subscr, bytes_subscr, iter, bytes_getiter, buffer,
                         qv_str_get_buffer, locals_dict, &qv_bytes_locals_dict);

// ---- methods ----------------------------------------------------------------------------
// Every method takes its receiver as args[0]: a str, bytes or bytearray
// value. They work on bytes; results have the receiver's type.

// The receiver of a method: its type (str, bytes or bytearray) and bytes.
struct str_self_t {
    const qv_obj_type_t *type;
    const byte *data;
    size_t len;
};

static str_self_t method_self(qv_obj_t self_in) {
    str_self_t self;
    self.type = qv_str_native_type(self_in);
    if (self.type != nullptr) {
        self.data = qv_str_data_maybe(self_in, &self.len);
        return self;
    }
    // bytearray shares these methods through its buffer.
    qv_buffer_info_t info;
    qv_get_buffer_raise(self_in, &info, QV_BUFFER_READ);
    self.type = qv_obj_get_type(self_in);
    self.data = (const byte *)info.buf;
    self.len = info.len;
    return self;
}

// An argument that must have the receiver's kind: a str for str, for bytes
// and bytearray any object with a read buffer other than a str; anything
// else raises the implicit-conversion TypeError.
static const byte *same_type_arg(const str_self_t *self, qv_obj_t arg, size_t *len) {
    const qv_obj_type_t *type = qv_str_native_type(arg);
    if (self->type == &qv_type_str) {
        if (type != &qv_type_str) {
            qv_str_raise_implicit_conversion(arg);
        }
        return qv_str_data_maybe(arg, len);
    }
    if (type == &qv_type_bytes) {
        return qv_str_data_maybe(arg, len);
    }
    const byte *data;
    if (type == nullptr && (data = read_buffer_maybe(arg, len)) != nullptr) {
        return data;
    }
    qv_str_raise_implicit_conversion(arg);
}

// The byte range [start, end) of optional start/end arguments (None,
// negative or beyond the ends; clamped), in characters for str.
static void clamped_range(const str_self_t *self, size_t n_args, const qv_obj_t *args, size_t first,
                          const byte **start, const byte **end) {
    *start = self->data;
    *end = self->data + self->len;
    if (n_args > first && args[first] != qv_const_none) {
        *start = index_to_ptr(self->type, self->data, self->len, args[first], true);
    }
    if (n_args > first + 1 && args[first + 1] != qv_const_none) {
        *end = index_to_ptr(self->type, self->data, self->len, args[first + 1], true);
    }
}

// A position as the method result: a character index for str.
static qv_obj_t position_result(const str_self_t *self, const byte *p) {
    if (self->type == &qv_type_str) {
        return QV_OBJ_NEW_SMALL_INT(utf8_ptr_to_index(self->data, p));
    }
    return QV_OBJ_NEW_SMALL_INT(p - self->data);
}

static qv_obj_t str_finder(size_t n_args, const qv_obj_t *args, int direction, bool is_index) {
    str_self_t self = method_self(args[0]);
    size_t needle_len;
    const byte *needle = same_type_arg(&self, args[1], &needle_len);
    const byte *start, *end;
    clamped_range(&self, n_args, args, 2, &start, &end);
    const byte *found = nullptr;
    if (start <= end) {
        found = qv_str_find_bytes(start, (size_t)(end - start), needle, needle_len, direction);
    }
    if (found == nullptr) {
        if (is_index) {
            qv_raise_ValueError(QV_ERROR_TEXT("substring not found"));
        }
        return QV_OBJ_NEW_SMALL_INT(-1);
    }
    return position_result(&self, found);
}

static qv_obj_t str_find(size_t n_args, const qv_obj_t *args) {
    return str_finder(n_args, args, 1, false);
}
static QV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_find_obj, 2, 4, str_find);

static qv_obj_t str_rfind(size_t n_args, const qv_obj_t *args) {
    return str_finder(n_args, args, -1, false);
}
static QV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_rfind_obj, 2, 4, str_rfind);

static qv_obj_t str_index(size_t n_args, const qv_obj_t *args) {
    return str_finder(n_args, args, 1, true);
}
static QV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_index_obj, 2, 4, str_index);

static qv_obj_t str_rindex(size_t n_args, const qv_obj_t *args) {
    return str_finder(n_args, args, -1, true);
}
static QV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_rindex_obj, 2, 4, str_rindex);

// encode(): the same as bytes(s, "utf-8"), with any extra arguments passed on.
static qv_obj_t str_encode(size_t n_args, const qv_obj_t *args) {
    qv_obj_t call_args[3] = {args[0], QV_OBJ_NEW_QSTR(QV_QSTR_utf_hyphen_8), QV_OBJ_NULL};
    if (n_args > 1) {
        call_args[1] = args[1];
    }
    if (n_args > 2) {
        call_args[2] = args[2];
    }
    return bytes_make_new(&qv_type_bytes, n_args > 1 ? n_args : 2, 0, call_args);
}
static QV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_encode_obj, 1, 3, str_encode);

// decode(): the same as str(b, "utf-8").
static qv_obj_t bytes_decode(size_t n_args, const qv_obj_t *args) {
    return decode_to_str(args[0]);
}
QV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(qv_obj_bytes_decode_obj, 1, 3, bytes_decode);

// ---- the shared method table --------------------------------------------------------------

static const qv_rom_map_elem_t str_bytes_locals_table[] = {
    {QV_ROM_QSTR(QV_QSTR_decode), QV_ROM_PTR(&qv_obj_bytes_decode_obj)},
    {QV_ROM_QSTR(QV_QSTR_find), QV_ROM_PTR(&str_find_obj)},
    {QV_ROM_QSTR(QV_QSTR_rfind), QV_ROM_PTR(&str_rfind_obj)},
    {QV_ROM_QSTR(QV_QSTR_index), QV_ROM_PTR(&str_index_obj)},
    {QV_ROM_QSTR(QV_QSTR_rindex), QV_ROM_PTR(&str_rindex_obj)},
    {QV_ROM_QSTR(QV_QSTR_encode), QV_ROM_PTR(&str_encode_obj)},
};

// A dict over entries [first, first + count) of the shared table.
#define TABLE_SLICE_DICT(dict_name, first, count)                                                              \
    const qv_obj_dict_t dict_name = {                                                                         \
        {&qv_type_dict},                                                                                      \
        {1, 1, 1, (count), (count), (qv_map_elem_t *)(str_bytes_locals_table + (first))},                    \
    }
TABLE_SLICE_DICT(qv_str_locals_dict, 1, 5);
TABLE_SLICE_DICT(qv_bytes_locals_dict, 0, 5);
