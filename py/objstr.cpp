// str and bytes: construction, access, printing, operators, indexing and
// iteration of bytes, and the methods shared by str, bytes and bytearray
// (see py/objstr.h). What only str needs (character indexing, its repr,
// iteration by character) is in py/objstrunicode.cpp.
#include "py/objstr.h"

#include <string.h>

#include "py/argcheck.h"
#include "py/formatfloat.h"
#include "py/gc.h"
#include "py/objarray.h"
#include "py/objexcept.h"
#include "py/objlist.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "py/sequence.h"

const qv_obj_str_t qv_const_empty_bytes_obj = {{&qv_type_bytes}, 5, 0, (const byte *)""};

// ---- access to the bytes --------------------------------------------------------------

// The str or bytes value inside a Python subclass instance of str or
// bytes (a qstr word or a string object), or null.
static qv_obj_t subclass_native_str(qv_obj_t o) {
    if (!qv_obj_is_obj(o) || !(qv_obj_get_type(o)->flags & QV_TYPE_FLAG_USER_CLASS)) {
        return QV_OBJ_NULL;
    }
    qv_obj_t native = qv_obj_cast_to_native_base(o, &qv_type_str);
    if (native == QV_OBJ_NULL) {
        native = qv_obj_cast_to_native_base(o, &qv_type_bytes);
    }
    return native;
}

// True for a qstr word or an object of type str or bytes.
static bool is_plain_str_or_bytes(qv_obj_t o) {
    return qv_obj_is_qstr(o) || qv_obj_is_type(o, &qv_type_str) || qv_obj_is_type(o, &qv_type_bytes);
}

// The plain str or bytes value of o (o itself, or the one inside a subclass
// instance), or null.
static qv_obj_t plain_value(qv_obj_t o) {
    if (is_plain_str_or_bytes(o)) {
        return o;
    }
    o = subclass_native_str(o);
    return o != QV_OBJ_NULL && is_plain_str_or_bytes(o) ? o : QV_OBJ_NULL;
}

const qv_obj_type_t *qv_str_native_type(qv_obj_t o) {
    o = plain_value(o);
    return o == QV_OBJ_NULL ? nullptr : qv_obj_get_type(o);
}

const byte *qv_str_data_maybe(qv_obj_t o, size_t *len) {
    o = plain_value(o);
    if (o == QV_OBJ_NULL) {
        return nullptr;
    }
    if (qv_obj_is_qstr(o)) {
        return qstr_data(QV_OBJ_QSTR_VALUE(o), len);
    }
    const qv_obj_str_t *s = QV_OBJ_TO_PTR(o);
    *len = s->len;
    return s->data;
}

[[noreturn]] void qv_str_raise_implicit_conversion(qv_obj_t o) {
    qstr name = qv_obj_get_type_qstr(o);
    qv_raise_TypeError_varg(QV_ERROR_TEXT("can't convert '%q' object to %q implicitly"), name,
                            name == QV_QSTR_str ? QV_QSTR_bytes : QV_QSTR_str);
}

// The bytes of a str or bytes value, else the implicit-conversion TypeError.
// The text may be followed by more text rather than a NUL (see concatenation).
static const byte *text_of(qv_obj_t o, size_t *len) {
    const byte *data = qv_str_data_maybe(o, len);
    if (data == nullptr) {
        qv_str_raise_implicit_conversion(o);
    }
    return data;
}

static byte *new_text_buffer(size_t len);

// Gives a string whose buffer goes on past its end (it is not the longest
// string over a buffer that concatenation extends) its own NUL-terminated
// copy. The object's text stays the same, so the change cannot be seen.
static void terminate(qv_obj_t o) {
    if (qv_obj_is_qstr(o)) {
        return;
    }
    qv_obj_str_t *s = QV_OBJ_TO_PTR(o);
    if (!(s->hash & QV_STR_HASH_SHARED_BUFFER) || s->data[s->len] == '\0') {
        return;
    }
    byte *copy = new_text_buffer(s->len);
    memcpy(copy, s->data, s->len);
    copy[s->len] = '\0';
    s->data = copy;
    s->hash &= ~(size_t)QV_STR_HASH_SHARED_BUFFER;
}

const char *qv_obj_str_get_data(qv_obj_t self_in, size_t *len) {
    qv_obj_t o = plain_value(self_in);
    if (o == QV_OBJ_NULL) {
        qv_str_raise_implicit_conversion(self_in);
    }
    terminate(o);
    return (const char *)qv_str_data_maybe(o, len);
}

const char *qv_obj_str_get_str(qv_obj_t self_in) {
    size_t len;
    return qv_obj_str_get_data(self_in, &len);
}

size_t qv_obj_str_get_len(qv_obj_t self_in) {
    size_t len;
    text_of(self_in, &len);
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
    const char *data = (const char *)text_of(self_in, &len);
    return qstr_from_strn(data, len);
}

// The stored hash of a string value, 0 when not known.
static size_t stored_hash(qv_obj_t o) {
    if (qv_obj_is_qstr(o)) {
        return qstr_hash(QV_OBJ_QSTR_VALUE(o));
    }
    if (qv_obj_is_type(o, &qv_type_str) || qv_obj_is_type(o, &qv_type_bytes)) {
        return qv_str_hash_of((const qv_obj_str_t *)QV_OBJ_TO_PTR(o));
    }
    return 0;
}

static size_t full_text_hash(const byte *data, size_t len) {
    uint32_t h = 5381;
    for (size_t i = 0; i < len; ++i) {
        h = (h * 33) ^ data[i];
    }
    // The high bits, where the multiplications carry the early bytes, are
    // folded into the bits kept.
    return (h ^ (h >> 15)) & (SIZE_MAX >> QV_STR_FULL_HASH_SHIFT);
}

size_t qv_str_full_hash(qv_obj_t o) {
    size_t len;
    if (qv_obj_is_qstr(o)) {
        const byte *data = qstr_data(QV_OBJ_QSTR_VALUE(o), &len);
        return full_text_hash(data, len);
    }
    qv_obj_str_t *s = (qv_obj_str_t *)QV_OBJ_TO_PTR(o);
    size_t known = s->hash >> QV_STR_FULL_HASH_SHIFT;
    if (known != 0) {
        return known;
    }
    size_t h = full_text_hash(s->data, s->len);
    // Only heap strings are written: constant objects may be in flash. The
    // text never changes, so the remembered hash never goes stale.
    if (s->hash & QV_STR_HASH_HEAP) {
        s->hash |= h << QV_STR_FULL_HASH_SHIFT;
    }
    return h;
}

// The hash word of a string value (of the native value for a subclass
// instance): the stored hash and the flags.
static size_t stored_flags(qv_obj_t o) {
    o = plain_value(o);
    if (qv_obj_is_qstr(o)) {
        return qstr_hash(QV_OBJ_QSTR_VALUE(o));
    }
    return ((const qv_obj_str_t *)QV_OBJ_TO_PTR(o))->hash;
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
    const byte *d1 = text_of(str1, &len1);
    const byte *d2 = text_of(str2, &len2);
    return len1 == len2 && memcmp(d1, d2, len1) == 0;
}

// ---- constructors ---------------------------------------------------------------------

static bool is_ascii(const byte *data, size_t len) {
    // Four bytes per step: the OR of all bytes has bit 7 set only for non-ASCII.
    uint32_t any = 0;
    size_t i = 0;
    for (; i + 4 <= len; i += 4) {
        uint32_t word;
        memcpy(&word, data + i, 4);
        any |= word;
    }
    for (; i < len; ++i) {
        any |= data[i];
    }
    return (any & 0x80808080u) == 0;
}

// The hash a new heap string stores. A text too long to be interned is only
// hashed when a hash is asked for (0: not known): no name table holds it,
// and equality compares its length first.
static size_t creation_hash(const byte *data, size_t len) {
    return len > QV_MAX_QSTR_LEN ? 0 : qstr_compute_hash(data, len);
}

// A heap string of type over data that the caller hands over (or shares),
// with its creation hash.
static qv_obj_t new_str_object_hashed(const qv_obj_type_t *type, const byte *data, size_t len, size_t hash) {
    qv_obj_str_t *s = qv_obj_malloc(qv_obj_str_t, type);
    s->hash = hash | QV_STR_HASH_HEAP | (is_ascii(data, len) ? QV_STR_HASH_ASCII : 0);
    s->len = len;
    s->data = data;
    return QV_OBJ_FROM_PTR(s);
}

static qv_obj_t new_str_object(const qv_obj_type_t *type, const byte *data, size_t len) {
    return new_str_object_hashed(type, data, len, creation_hash(data, len));
}

// The interned copy of a text, or null when there is none; *hash gets the
// text's creation hash, computed once for both uses.
static qv_obj_t find_interned(const char *data, size_t len, size_t *hash) {
    if (len > QV_MAX_QSTR_LEN) {
        *hash = 0;
        return QV_OBJ_NULL;
    }
    if (len == 0) {
        return QV_OBJ_NEW_QSTR(QV_QSTR_);
    }
    qstr_hash_t h = qstr_compute_hash((const byte *)data, len);
    *hash = h;
    qstr q = qstr_find_strn_hashed(data, len, h);
    return q == QV_QSTRnull ? QV_OBJ_NULL : QV_OBJ_NEW_QSTR(q);
}

// Results whose size is known in advance are built straight into a buffer
// that the collector never scans (text holds no pointers): len bytes and
// room for the NUL.
static byte *new_text_buffer(size_t len) {
    if (len == SIZE_MAX) {
        m_malloc_fail(SIZE_MAX);
    }
    return (byte *)m_malloc_without_collect(len + 1);
}

// The string of type over a filled buffer from new_text_buffer: the interned
// copy when there is one (the buffer is freed), else an object owning it.
static qv_obj_t new_from_text_buffer(const qv_obj_type_t *type, byte *data, size_t len) {
    qv_obj_t result;
    size_t hash;
    if (type == &qv_type_str) {
        if ((result = find_interned((const char *)data, len, &hash)) != QV_OBJ_NULL) {
            m_free(data);
            return result;
        }
        data[len] = '\0';
        return new_str_object_hashed(type, data, len, hash);
    }
    if (type == &qv_type_bytes && len == 0) {
        m_free(data);
        return qv_const_empty_bytes;
    }
    if (type != &qv_type_str && type != &qv_type_bytes) {
        result = qv_obj_new_str_of_type(type, data, len);
        m_free(data);
        return result;
    }
    data[len] = '\0';
    return new_str_object(type, data, len);
}

// A short text is copied into the string's own allocation, right after the
// object, when the two blocks that takes are free where the next allocation
// would go anyway: one allocation instead of two, never scanned (the type is
// a constant and the text holds no pointers). Elsewhere (a one-block hole
// there) it takes two one-block allocations as before, so the heap is used
// the same way. The text is the allocation's inner buffer (py/gc.h): a
// pointer to it keeps the string, so sharing the text (bytes(s), str(b)) or
// holding only it keeps the string alive, as it keeps a separate buffer.
// With 32-bit words the object fills one block and its text pointer ends it,
// where the collector looks for an inner buffer.
constexpr bool short_texts_inside =
    sizeof(qv_obj_str_t) == GC_BLOCK_BYTES && offsetof(qv_obj_str_t, data) == GC_BLOCK_BYTES - sizeof(void *);

static qv_obj_t new_str_copy_hashed(const qv_obj_type_t *type, const byte *data, size_t len, size_t hash) {
    if (short_texts_inside && len < GC_BLOCK_BYTES) {
        qv_obj_str_t *s = (qv_obj_str_t *)gc_alloc(sizeof(qv_obj_str_t) + len + 1,
                                                   GC_ALLOC_FLAG_DO_NOT_COLLECT | GC_ALLOC_FLAG_AT_HINT_ONLY);
        if (s != nullptr) {
            byte *text = (byte *)(s + 1);
            memcpy(text, data, len);
            text[len] = '\0';
            s->base.type = type;
            s->hash = hash | QV_STR_HASH_HEAP | (is_ascii(text, len) ? QV_STR_HASH_ASCII : 0);
            s->len = len;
            s->data = text;
            return QV_OBJ_FROM_PTR(s);
        }
    }
    byte *copy = new_text_buffer(len);
    if (len != 0) {
        memcpy(copy, data, len);
    }
    copy[len] = '\0';
    return new_str_object_hashed(type, copy, len, hash);
}

qv_obj_t qv_obj_new_str_copy(const qv_obj_type_t *type, const byte *data, size_t len) {
    return new_str_copy_hashed(type, data, len, creation_hash(data, len));
}

qv_obj_t qv_obj_new_str_via_qstr(const char *data, size_t len) {
    return QV_OBJ_NEW_QSTR(qstr_from_strn(data, len));
}

[[noreturn]] void qv_str_raise_unicode_error() {
    qv_raise_msg(&qv_type_UnicodeError, nullptr);
}

qv_obj_t qv_obj_new_str(const char *data, size_t len) {
    if (!utf8_check((const byte *)data, len)) {
        qv_str_raise_unicode_error();
    }
    size_t hash;
    qv_obj_t interned = find_interned(data, len, &hash);
    if (interned != QV_OBJ_NULL) {
        return interned;
    }
    return new_str_copy_hashed(&qv_type_str, (const byte *)data, len, hash);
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
    byte *zeros = new_text_buffer(len);
    memset(zeros, 0, len + 1);
    return new_str_object(&qv_type_bytes, zeros, len);
}

qv_obj_t qv_obj_new_str_of_type(const qv_obj_type_t *type, const byte *data, size_t len) {
    if (type == &qv_type_str) {
        size_t hash;
        qv_obj_t interned = find_interned((const char *)data, len, &hash);
        if (interned != QV_OBJ_NULL) {
            return interned;
        }
        return new_str_copy_hashed(type, data, len, hash);
    }
    if (type == &qv_type_bytes) {
        return qv_obj_new_bytes(data, len);
    }
    QV_ASSERT(type == &qv_type_bytearray);
    return qv_obj_new_bytearray(len, data);
}

qv_obj_t qv_obj_new_str_type_from_vstr(const qv_obj_type_t *type, vstr_t *vstr) {
    size_t len = vstr->len;
    qv_obj_t result;
    size_t hash = 0;
    if (type == &qv_type_str && (result = find_interned(vstr->buf, len, &hash)) != QV_OBJ_NULL) {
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
        // Shrinking only pays when it frees a heap block.
        size_t blocks_used = (vstr->alloc + GC_BLOCK_BYTES - 1) / GC_BLOCK_BYTES;
        size_t blocks_needed = (len + GC_BLOCK_BYTES) / GC_BLOCK_BYTES; // len + 1 bytes
        if (vstr->alloc < len + 1 || blocks_used != blocks_needed) {
            data = (byte *)m_realloc(data, len + 1);
        }
        data[len] = '\0';
        vstr->buf = nullptr;
        result = new_str_object_hashed(type, data, len, type == &qv_type_str ? hash : creation_hash(data, len));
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
    // An empty text may have no storage at all (data null).
    bool has_single = len != 0 && memchr(data, '\'', len) != nullptr;
    bool has_double = len != 0 && memchr(data, '"', len) != nullptr;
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
    const byte *data = text_of(o, &len);
    if (kind == PRINT_RAW) {
        if (len != 0) {
            print->print_strn(print->data, (const char *)data, len);
        }
        return;
    }
    print->print_strn(print->data, "b", 1);
    qv_str_print_quoted(print, data, len, true);
}

// ---- results of unknown size ----------------------------------------------------------------
// Formatted text is usually short: it is built in a buffer on the C stack
// and moves to the heap only when it outgrows it, so a short result costs
// one exact allocation (none when it is interned).

#define STACK_TEXT_BYTES (128)

namespace {
struct stack_text_t {
    vstr_t vstr; // fixed over stack until it outgrows it, then a heap vstr
    qv_print_t print; // appends to vstr
    char stack[STACK_TEXT_BYTES];
};
} // namespace

// Room for len more bytes, on the heap with half as much again as needed,
// so that a long result is copied a bounded number of times; when the heap
// has no block that large, exactly what is needed.
static void stack_text_grow(stack_text_t *text, size_t len) {
    vstr_t *vstr = &text->vstr;
    size_t needed;
    if (__builtin_add_overflow(vstr->len, len, &needed) || needed > SIZE_MAX / 2) {
        m_malloc_fail(SIZE_MAX);
    }
    size_t alloc = needed < 2 * STACK_TEXT_BYTES ? 2 * STACK_TEXT_BYTES : needed + needed / 2;
    char *buf;
    if (vstr->fixed_buf) {
        buf = m_new_maybe(char, alloc);
        if (buf == nullptr) {
            alloc = needed;
            buf = m_new(char, alloc);
        }
        memcpy(buf, vstr->buf, vstr->len);
        vstr->fixed_buf = false;
    } else {
        buf = m_renew_maybe(char, vstr->buf, vstr->alloc, alloc, true);
        if (buf == nullptr) {
            alloc = needed;
            buf = m_renew(char, vstr->buf, vstr->alloc, alloc);
        }
    }
    vstr->buf = buf;
    vstr->alloc = alloc;
}

static inline void stack_text_add(stack_text_t *text, const char *data, size_t len) {
    vstr_t *vstr = &text->vstr;
    if (len > vstr->alloc - vstr->len) {
        stack_text_grow(text, len);
    }
    memcpy(vstr->buf + vstr->len, data, len);
    vstr->len += len;
}

static void stack_text_init(stack_text_t *text) {
    vstr_init_fixed_buf(&text->vstr, STACK_TEXT_BYTES, text->stack);
    text->print.data = text;
    text->print.print_strn = [](void *data, const char *str, size_t len) {
        stack_text_add((stack_text_t *)data, str, len);
    };
}

static void stack_text_add_byte(stack_text_t *text, byte b) {
    stack_text_add(text, (const char *)&b, 1);
}

// The string of type (str, bytes or bytearray) holding the text; the text
// is left empty.
static qv_obj_t stack_text_result(const qv_obj_type_t *type, stack_text_t *text) {
    if (text->vstr.fixed_buf) {
        qv_obj_t result = qv_obj_new_str_of_type(type, (const byte *)text->vstr.buf, text->vstr.len);
        text->vstr.len = 0;
        return result;
    }
    return qv_obj_new_str_type_from_vstr(type, &text->vstr);
}

// Gives the heap buffer back early (an unfinished result is otherwise left
// to the collector).
static void stack_text_clear(stack_text_t *text) {
    if (!text->vstr.fixed_buf) {
        vstr_clear(&text->vstr);
    }
}

// The str form (or repr) of a value: small integers and plain str values
// directly, anything else through its print slot.
static void print_value(const qv_print_t *print, qv_obj_t value, qv_print_kind_t kind) {
    if (qv_obj_is_small_int(value)) {
        char buf[QV_SMALL_INT_TEXT_MAX];
        char *end = buf + sizeof(buf);
        char *start = qv_format_small_int(end, QV_OBJ_SMALL_INT_VALUE(value), 10, nullptr, 'a', 0);
        print->print_strn(print->data, start, (size_t)(end - start));
        return;
    }
    if (kind == PRINT_STR && (qv_obj_is_qstr(value) || qv_obj_is_type(value, &qv_type_str))) {
        size_t len;
        const byte *data = qv_str_data_maybe(value, &len);
        print->print_strn(print->data, (const char *)data, len);
        return;
    }
    qv_obj_print_helper(print, value, kind);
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
        size_t hash;
        qv_obj_t interned = find_interned((const char *)bytes->data, bytes->len, &hash);
        if (interned != QV_OBJ_NULL) {
            return interned;
        }
        if (bytes->hash & QV_STR_HASH_SHARED_BUFFER) {
            return qv_obj_new_str_copy(&qv_type_str, bytes->data, bytes->len);
        }
        // Share the bytes object's buffer: both are immutable.
        qv_obj_str_t *s = qv_obj_malloc(qv_obj_str_t, &qv_type_str);
        s->hash = bytes->hash | QV_STR_HASH_HEAP;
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
        stack_text_t text;
        stack_text_init(&text);
        print_value(&text.print, args[0], PRINT_STR);
        // Printed text is made of str values and ASCII, so it is valid UTF-8.
        return stack_text_result(&qv_type_str, &text);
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
    if (qv_str_native_type(source) == &qv_type_str) {
        if (n_args < 2) {
            qv_raise_TypeError(QV_ERROR_TEXT("string argument without an encoding"));
        }
        size_t len;
        const byte *data = text_of(source, &len);
        if (len == 0) {
            return qv_const_empty_bytes;
        }
        if (stored_flags(source) & QV_STR_HASH_SHARED_BUFFER) {
            return qv_obj_new_bytes(data, len);
        }
        // Share the text's buffer (interned texts live as long as the run).
        qv_obj_str_t *b = qv_obj_malloc(qv_obj_str_t, &qv_type_bytes);
        b->hash = (stored_flags(source) & QV_STR_HASH_MASK) | QV_STR_HASH_HEAP;
        b->len = len;
        b->data = data;
        return QV_OBJ_FROM_PTR(b);
    }
    if (n_args > 1) {
        qv_raise_TypeError(QV_ERROR_TEXT("encoding without a string argument"));
    }
    if (qv_obj_is_int(source) || qv_obj_is_bool(source)) {
        qv_int_t count = qv_obj_get_int(source);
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
    if (nlen == 1 && direction > 0) {
        return (const byte *)memchr(haystack, needle[0], hlen);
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
    byte *result = new_text_buffer(total);
    qv_seq_multiply(data, 1, len, (size_t)n, result);
    return new_from_text_buffer(type, result, total);
}

// ---- concatenation ------------------------------------------------------------------------
// A concatenation too long to be interned gets a buffer that later
// concatenations may extend in place, so that a loop of s += t copies each
// piece once instead of the whole string each time. The buffer holds
// capacity text bytes, room for the NUL, and then its claim: how many bytes of
// it hold text. Every string over the buffer sees its own first len bytes,
// which never change; only a string whose length equals the claim ends where
// the text ends, and only such a string is extended in place (raising the
// claim), so no other string's text is touched. A shorter one finds more
// text after its end instead of the NUL; the accessors that promise the NUL
// give it a terminated copy first (terminate).

namespace {
struct growable_str_t {
    qv_obj_str_t str; // hash has QV_STR_HASH_SHARED_BUFFER
    size_t capacity;  // text bytes the buffer can hold
};
} // namespace

static size_t claim_offset(size_t capacity) {
    return (capacity + 1 + sizeof(size_t) - 1) & ~(sizeof(size_t) - 1);
}

static size_t *claim_of(const byte *buffer, size_t capacity) {
    return (size_t *)(buffer + claim_offset(capacity));
}

// A buffer of capacity text bytes with its claim, or null (allow_fail) when
// the heap has no room.
static byte *new_growable_buffer(size_t capacity, bool allow_fail) {
    if (capacity > SIZE_MAX / 2) {
        if (allow_fail) {
            return nullptr;
        }
        m_malloc_fail(SIZE_MAX);
    }
    size_t bytes = claim_offset(capacity) + sizeof(size_t);
    return (byte *)(allow_fail ? m_malloc_maybe_without_collect(bytes) : m_malloc_without_collect(bytes));
}

// Whether a text is known to be ASCII: an interned one is checked (it is
// short), a heap string has the flag from its creation.
static bool text_is_ascii(qv_obj_t o, const byte *data, size_t len) {
    if (qv_obj_is_qstr(o)) {
        return is_ascii(data, len);
    }
    return is_plain_str_or_bytes(o) && (((const qv_obj_str_t *)QV_OBJ_TO_PTR(o))->hash & QV_STR_HASH_ASCII);
}

static qv_obj_t concatenate(const qv_obj_type_t *type, qv_obj_t lhs, const byte *lhs_data, size_t lhs_len,
                            qv_obj_t rhs, const byte *rhs_data, size_t rhs_len) {
    size_t total;
    if (__builtin_add_overflow(lhs_len, rhs_len, &total)) {
        m_malloc_fail(SIZE_MAX);
    }
    if (total <= QV_MAX_QSTR_LEN) {
        // Short: built exactly, and may turn out to be interned already.
        byte *result = new_text_buffer(total);
        memcpy(result, lhs_data, lhs_len);
        memcpy(result + lhs_len, rhs_data, rhs_len);
        return new_from_text_buffer(type, result, total);
    }
    // Long strings are hashed only when a hash is asked for (0: not known).
    size_t flags = QV_STR_HASH_SHARED_BUFFER | QV_STR_HASH_HEAP |
                   (text_is_ascii(lhs, lhs_data, lhs_len) && text_is_ascii(rhs, rhs_data, rhs_len) ? QV_STR_HASH_ASCII : 0);
    growable_str_t *result = qv_obj_malloc(growable_str_t, type);
    result->str.hash = flags;
    result->str.len = total;
    // lhs may be extended when it ends where its buffer's text ends.
    const growable_str_t *g = nullptr;
    if (qv_obj_is_obj(lhs) && is_plain_str_or_bytes(lhs) &&
        (((const qv_obj_str_t *)QV_OBJ_TO_PTR(lhs))->hash & QV_STR_HASH_SHARED_BUFFER)) {
        g = (const growable_str_t *)QV_OBJ_TO_PTR(lhs);
        if (*claim_of(g->str.data, g->capacity) != lhs_len) {
            g = nullptr;
        }
    }
    if (g != nullptr) {
        if (total <= g->capacity) {
            // The object was made first, so a MemoryError leaves the claim as it was.
            byte *buffer = (byte *)g->str.data;
            memcpy(buffer + lhs_len, rhs_data, rhs_len);
            buffer[total] = '\0';
            *claim_of(buffer, g->capacity) = total;
            result->str.data = buffer;
            result->capacity = g->capacity;
            return QV_OBJ_FROM_PTR(result);
        }
    }
    // A new buffer: exactly the size for a first concatenation, half as
    // much again when lhs is being appended to (it ends its buffer's text),
    // so that a loop of appends copies each byte a bounded number of times
    // while a finished string keeps at most a third of its buffer unused.
    size_t capacity = total;
    byte *buffer = nullptr;
    if (g != nullptr && total <= SIZE_MAX / 4) {
        capacity = total + total / 2;
        buffer = new_growable_buffer(capacity, true);
        if (buffer == nullptr) {
            capacity = total;
        }
    }
    if (buffer == nullptr) {
        buffer = new_growable_buffer(capacity, false);
    }
    memcpy(buffer, lhs_data, lhs_len);
    memcpy(buffer + lhs_len, rhs_data, rhs_len);
    buffer[total] = '\0';
    *claim_of(buffer, capacity) = total;
    result->str.data = buffer;
    result->capacity = capacity;
    return QV_OBJ_FROM_PTR(result);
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

// The type and bytes of a qstr word or a plain str or bytes object; false
// for anything else (a subclass instance takes the general path).
static inline bool plain_text(qv_obj_t o, const qv_obj_type_t **type, const byte **data, size_t *len) {
    if (qv_obj_is_qstr(o)) {
        *type = &qv_type_str;
        *data = qstr_data(QV_OBJ_QSTR_VALUE(o), len);
        return true;
    }
    if (qv_obj_is_type(o, &qv_type_str) || qv_obj_is_type(o, &qv_type_bytes)) {
        const qv_obj_str_t *s = (const qv_obj_str_t *)QV_OBJ_TO_PTR(o);
        *type = s->base.type;
        *data = s->data;
        *len = s->len;
        return true;
    }
    return false;
}

qv_obj_t qv_obj_str_binary_op(qv_binary_op_t op, qv_obj_t lhs, qv_obj_t rhs) {
    const qv_obj_type_t *lhs_type;
    size_t lhs_len;
    const byte *lhs_data;
    if (!plain_text(lhs, &lhs_type, &lhs_data, &lhs_len)) {
        lhs_type = qv_str_native_type(lhs);
        if (lhs_type == nullptr) {
            return QV_OBJ_NULL;
        }
        lhs_data = qv_str_data_maybe(lhs, &lhs_len);
    }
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
    const qv_obj_type_t *rhs_type;
    const byte *rhs_data;
    if (!plain_text(rhs, &rhs_type, &rhs_data, &rhs_len) || rhs_type != lhs_type) {
        rhs_data = operand_bytes(lhs_type, rhs, &rhs_len);
    }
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
            return concatenate(lhs_type, lhs, lhs_data, lhs_len, rhs, rhs_data, rhs_len);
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

// Length and truth of bytes. Plain bytes objects are answered by
// qv_obj_len_maybe itself; the slot serves Python subclasses of bytes.
static qv_obj_t bytes_unary_op(qv_unary_op_t op, qv_obj_t self_in) {
    size_t len;
    text_of(self_in, &len);
    switch (op) {
        case QV_UNARY_OP_BOOL:
            return qv_obj_new_bool(len != 0);
        case QV_UNARY_OP_LEN:
            return QV_OBJ_NEW_SMALL_INT(len);
        default:
            return QV_OBJ_NULL;
    }
}

// ---- indexing -------------------------------------------------------------------------

// The integer value of an index, or the TypeError naming its type.
// Whether positions in a value of type count characters rather than bytes:
// only for str, and not for a text known to be ASCII.
static bool indexed_by_char(const qv_obj_type_t *type, qv_obj_t value) {
    return type == &qv_type_str && !qv_str_is_known_ascii(value);
}

// The position of an index: characters when by_char, bytes otherwise. A slice
// bound is clamped to the ends; an item index out of range is an IndexError.
static const byte *index_to_ptr(const qv_obj_type_t *type, bool by_char, const byte *data, size_t len,
                                qv_obj_t index, bool is_slice) {
    qv_int_t i = qv_get_index_value(type, index);
    if (by_char) {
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
static void slice_bytes(const qv_obj_type_t *type, bool by_char, const byte *data, size_t len, qv_obj_t slice_in,
                        const byte **start, const byte **stop) {
    const qv_obj_slice_t *slice = QV_OBJ_TO_PTR(slice_in);
    if (slice->step != qv_const_none && qv_get_index_value(type, slice->step) != 1) {
        qv_raise_NotImplementedError(QV_ERROR_TEXT("only slices with step=1 (aka None) are supported"));
    }
    *start = slice->start == qv_const_none ? data : index_to_ptr(type, by_char, data, len, slice->start, true);
    *stop = slice->stop == qv_const_none ? data + len : index_to_ptr(type, by_char, data, len, slice->stop, true);
    if (*stop < *start) {
        *stop = *start;
    }
}

qv_obj_t qv_str_subscr(const qv_obj_type_t *type, qv_obj_t self_in, qv_obj_t index, qv_obj_t value) {
    if (value != QV_OBJ_SENTINEL) {
        return QV_OBJ_NULL; // immutable
    }
    size_t len;
    const byte *data = text_of(self_in, &len);
    bool by_char = indexed_by_char(type, self_in);
    if (qv_obj_is_type(index, &qv_type_slice)) {
        const byte *start, *stop;
        slice_bytes(type, by_char, data, len, index, &start, &stop);
        if (start == data && stop == data + len && is_plain_str_or_bytes(self_in)) {
            return self_in;
        }
        return qv_obj_new_str_of_type(type, start, (size_t)(stop - start));
    }
    const byte *p = index_to_ptr(type, by_char, data, len, index, false);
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
    const byte *data = text_of(it->str, &len);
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
                         unary_op, bytes_unary_op, binary_op, qv_obj_str_binary_op, subscr, bytes_subscr, iter, bytes_getiter, buffer,
                         qv_str_get_buffer, locals_dict, &qv_bytes_locals_dict);

// ---- methods ----------------------------------------------------------------------------
// Every method takes its receiver as args[0]: a str, bytes or bytearray
// value. They work on bytes; results have the receiver's type.

// The receiver of a method: its type (str, bytes or bytearray) and bytes.
namespace {
struct str_self_t {
    const qv_obj_type_t *type;
    const byte *data;
    size_t len;
    bool by_char; // positions count characters (see indexed_by_char)
};
} // namespace

static str_self_t method_self(qv_obj_t self_in) {
    str_self_t self;
    self.type = qv_str_native_type(self_in);
    if (self.type != nullptr) {
        self.data = qv_str_data_maybe(self_in, &self.len);
        self.by_char = indexed_by_char(self.type, self_in);
        return self;
    }
    // bytearray shares these methods through its buffer.
    qv_buffer_info_t info;
    qv_get_buffer_raise(self_in, &info, QV_BUFFER_READ);
    self.type = qv_obj_get_type(self_in);
    self.data = (const byte *)info.buf;
    self.len = info.len;
    self.by_char = false;
    return self;
}

// An argument that must have the receiver's kind: a str for str, for bytes
// and bytearray any object with a read buffer other than a str; anything
// else raises the implicit-conversion TypeError.
static const byte *same_type_arg(const str_self_t *self, qv_obj_t arg, size_t *len) {
    // The common cases first: an interned text for a str, an object of the
    // receiver's own type.
    if (qv_obj_is_qstr(arg)) {
        if (self->type == &qv_type_str) {
            return qstr_data(QV_OBJ_QSTR_VALUE(arg), len);
        }
    } else if (qv_obj_is_obj(arg) && qv_obj_get_type(arg) == self->type &&
               (self->type == &qv_type_str || self->type == &qv_type_bytes)) {
        const qv_obj_str_t *s = (const qv_obj_str_t *)QV_OBJ_TO_PTR(arg);
        *len = s->len;
        return s->data;
    }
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

// The needle of find, index, count and their right-hand forms: as
// same_type_arg, and for bytes and bytearray also an integer, the byte it
// names, written into one.
static const byte *needle_arg(const str_self_t *self, qv_obj_t arg, size_t *len, byte *one) {
    if (self->type != &qv_type_str && (qv_obj_is_int(arg) || qv_obj_is_bool(arg))) {
        // A big integer is out of range whatever its low bits.
        qv_int_t value = qv_obj_is_bool(arg) ? arg == qv_const_true : qv_obj_is_small_int(arg) ? QV_OBJ_SMALL_INT_VALUE(arg) : -1;
        if (value < 0 || value > 255) {
            qv_raise_ValueError(QV_ERROR_TEXT("byte must be in range(0, 256)"));
        }
        one[0] = (byte)value;
        *len = 1;
        return one;
    }
    return same_type_arg(self, arg, len);
}

static qv_obj_t new_like_self(const str_self_t *self, const byte *data, size_t len) {
    return qv_obj_new_str_of_type(self->type, data, len);
}

static qv_obj_t empty_like_self(const str_self_t *self) {
    return new_like_self(self, nullptr, 0);
}

// The byte range [start, end) of optional start/end arguments (None,
// negative or beyond the ends; clamped), in characters for str.
static void clamped_range(const str_self_t *self, size_t n_args, const qv_obj_t *args, size_t first,
                          const byte **start, const byte **end) {
    *start = self->data;
    *end = self->data + self->len;
    if (n_args > first && args[first] != qv_const_none) {
        *start = index_to_ptr(self->type, self->by_char, self->data, self->len, args[first], true);
    }
    if (n_args > first + 1 && args[first + 1] != qv_const_none) {
        *end = index_to_ptr(self->type, self->by_char, self->data, self->len, args[first + 1], true);
    }
}

// A position as the method result: a character index for str.
static qv_obj_t position_result(const str_self_t *self, const byte *p) {
    if (self->by_char) {
        return QV_OBJ_NEW_SMALL_INT(utf8_ptr_to_index(self->data, p));
    }
    return QV_OBJ_NEW_SMALL_INT(p - self->data);
}

static qv_obj_t str_finder(size_t n_args, const qv_obj_t *args, int direction, bool is_index) {
    str_self_t self = method_self(args[0]);
    size_t needle_len;
    byte one[1];
    const byte *needle = needle_arg(&self, args[1], &needle_len, one);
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

// ---- joining and splitting ----------------------------------------------------------------

// memcpy, with the short pieces that joins are mostly made of copied inline.
static inline void copy_short(byte *dest, const byte *src, size_t len) {
    if (len <= 8) {
        for (size_t i = 0; i < len; ++i) {
            dest[i] = src[i];
        }
    } else {
        memcpy(dest, src, len);
    }
}

static qv_obj_t str_join(qv_obj_t self_in, qv_obj_t iterable) {
    str_self_t self = method_self(self_in);
    size_t n;
    qv_obj_t *items;
    if (qv_obj_is_type(iterable, &qv_type_list) || qv_obj_is_type(iterable, &qv_type_tuple)) {
        qv_obj_get_array(iterable, &n, &items);
    } else {
        qv_obj_t list = qv_obj_new_list(0, nullptr);
        qv_obj_iter_buf_t iter_buf;
        qv_obj_t iter = qv_getiter(iterable, &iter_buf);
        qv_obj_t item;
        while ((item = qv_iternext(iter)) != QV_OBJ_NULL) {
            qv_obj_list_append(list, item);
        }
        qv_obj_get_array(list, &n, &items);
    }
    // One pass for the size (which also checks every item), one to copy.
    // The size is checked: a long separator repeated many times can exceed
    // the address space even when every piece fits.
    size_t total = 0;
    for (size_t i = 0; i < n; ++i) {
        size_t item_len;
        same_type_arg(&self, items[i], &item_len);
        if (__builtin_add_overflow(total, item_len, &total) ||
            (i > 0 && __builtin_add_overflow(total, self.len, &total))) {
            m_malloc_fail(SIZE_MAX);
        }
    }
    byte *result = new_text_buffer(total);
    byte *p = result;
    for (size_t i = 0; i < n; ++i) {
        if (i > 0) {
            copy_short(p, self.data, self.len);
            p += self.len;
        }
        size_t item_len;
        const byte *item_data = same_type_arg(&self, items[i], &item_len);
        copy_short(p, item_data, item_len);
        p += item_len;
    }
    return new_from_text_buffer(self.type, result, total);
}
static QV_DEFINE_CONST_FUN_OBJ_2(str_join_obj, str_join);

static bool is_space_byte(byte b) {
    return unichar_isspace(b);
}

// The separator argument of split/rsplit: null for None (white space).
static const byte *split_separator(const str_self_t *self, size_t n_args, const qv_obj_t *args, size_t *sep_len) {
    if (n_args < 2 || args[1] == qv_const_none) {
        return nullptr;
    }
    const byte *sep = same_type_arg(self, args[1], sep_len);
    if (*sep_len == 0) {
        qv_raise_ValueError(QV_ERROR_TEXT("empty separator"));
    }
    return sep;
}

static qv_int_t split_limit(size_t n_args, const qv_obj_t *args) {
    return n_args > 2 ? qv_obj_get_int(args[2]) : -1;
}

static qv_obj_t str_split(size_t n_args, const qv_obj_t *args) {
    str_self_t self = method_self(args[0]);
    size_t sep_len;
    const byte *sep = split_separator(&self, n_args, args, &sep_len);
    qv_int_t splits = split_limit(n_args, args);
    qv_obj_t result = qv_obj_new_list(0, nullptr);
    const byte *s = self.data;
    const byte *end = self.data + self.len;
    if (sep == nullptr) {
        // Runs of white space separate; no empty items.
        for (;;) {
            while (s < end && is_space_byte(*s)) {
                ++s;
            }
            if (s == end) {
                break;
            }
            if (splits == 0) {
                qv_obj_list_append(result, new_like_self(&self, s, (size_t)(end - s)));
                break;
            }
            const byte *word = s;
            while (s < end && !is_space_byte(*s)) {
                ++s;
            }
            qv_obj_list_append(result, new_like_self(&self, word, (size_t)(s - word)));
            if (splits > 0) {
                --splits;
            }
        }
        return result;
    }
    for (;;) {
        const byte *found = splits == 0 ? nullptr : qv_str_find_bytes(s, (size_t)(end - s), sep, sep_len, 1);
        if (found == nullptr) {
            qv_obj_list_append(result, new_like_self(&self, s, (size_t)(end - s)));
            return result;
        }
        qv_obj_list_append(result, new_like_self(&self, s, (size_t)(found - s)));
        s = found + sep_len;
        if (splits > 0) {
            --splits;
        }
    }
}
static QV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_split_obj, 1, 3, str_split);

static qv_obj_t str_rsplit(size_t n_args, const qv_obj_t *args) {
    if (n_args < 3 || qv_obj_get_int(args[2]) < 0) {
        return str_split(n_args, args);
    }
    str_self_t self = method_self(args[0]);
    size_t sep_len;
    const byte *sep = split_separator(&self, n_args, args, &sep_len);
    if (sep == nullptr) {
        qv_raise_NotImplementedError(QV_ERROR_TEXT("rsplit(None,n)"));
    }
    qv_int_t splits = qv_obj_get_int(args[2]);
    // Items are found right to left; collect them, then reverse in place.
    qv_obj_t result = qv_obj_new_list(0, nullptr);
    const byte *end = self.data + self.len;
    for (;;) {
        const byte *found =
            splits == 0 ? nullptr : qv_str_find_bytes(self.data, (size_t)(end - self.data), sep, sep_len, -1);
        if (found == nullptr) {
            qv_obj_list_append(result, new_like_self(&self, self.data, (size_t)(end - self.data)));
            break;
        }
        qv_obj_list_append(result, new_like_self(&self, found + sep_len, (size_t)(end - found - sep_len)));
        end = found;
        --splits;
    }
    size_t n;
    qv_obj_t *items;
    qv_obj_get_array(result, &n, &items);
    for (size_t i = 0; i < n / 2; ++i) {
        qv_obj_t t = items[i];
        items[i] = items[n - 1 - i];
        items[n - 1 - i] = t;
    }
    return result;
}
static QV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_rsplit_obj, 1, 3, str_rsplit);

static qv_obj_t str_splitlines(size_t n_args, const qv_obj_t *pos_args, qv_map_t *kw_args) {
    enum { ARG_keepends };
    static const qv_arg_t allowed_args[] = {
        {QV_QSTR_keepends, QV_ARG_BOOL, {.u_bool = false}},
    };
    qv_arg_val_t args[QV_ARRAY_SIZE(allowed_args)];
    qv_arg_parse_all(n_args - 1, pos_args + 1, kw_args, QV_ARRAY_SIZE(allowed_args), allowed_args, args);
    str_self_t self = method_self(pos_args[0]);
    bool keepends = args[ARG_keepends].u_bool;
    qv_obj_t result = qv_obj_new_list(0, nullptr);
    const byte *s = self.data;
    const byte *end = self.data + self.len;
    while (s < end) {
        const byte *line = s;
        while (s < end && *s != '\n' && *s != '\r') {
            ++s;
        }
        const byte *line_end = s;
        if (s < end) {
            s += (*s == '\r' && s + 1 < end && s[1] == '\n') ? 2 : 1;
        }
        qv_obj_list_append(result, new_like_self(&self, line, (size_t)((keepends ? s : line_end) - line)));
    }
    return result;
}
static QV_DEFINE_CONST_FUN_OBJ_KW(str_splitlines_obj, 1, str_splitlines);

// ---- prefixes, stripping, partitions -------------------------------------------------------

static qv_obj_t str_starts_or_ends_with(size_t n_args, const qv_obj_t *args, bool at_end) {
    str_self_t self = method_self(args[0]);
    const byte *start, *end;
    clamped_range(&self, n_args, args, 2, &start, &end);
    size_t n = 1;
    qv_obj_t *candidates = (qv_obj_t *)&args[1];
    if (qv_obj_is_type(args[1], &qv_type_tuple)) {
        qv_obj_get_array(args[1], &n, &candidates);
    }
    for (size_t i = 0; i < n; ++i) {
        size_t len;
        const byte *affix = same_type_arg(&self, candidates[i], &len);
        if (start <= end && len <= (size_t)(end - start) &&
            memcmp(at_end ? end - len : start, affix, len) == 0) {
            return qv_const_true;
        }
    }
    return qv_const_false;
}

static qv_obj_t str_startswith(size_t n_args, const qv_obj_t *args) {
    return str_starts_or_ends_with(n_args, args, false);
}
static QV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_startswith_obj, 2, 4, str_startswith);

static qv_obj_t str_endswith(size_t n_args, const qv_obj_t *args) {
    return str_starts_or_ends_with(n_args, args, true);
}
static QV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_endswith_obj, 2, 4, str_endswith);

enum strip_side_t { STRIP_LEFT = 1, STRIP_RIGHT = 2, STRIP_BOTH = 3 };

// Removes from the ends the characters found in chars (default: the six
// ASCII white-space bytes). A str is stripped by whole characters, so a
// multi-byte character is never cut apart.
static qv_obj_t str_strip_sides(size_t n_args, const qv_obj_t *args, strip_side_t sides) {
    str_self_t self = method_self(args[0]);
    static const byte whitespace[] = " \t\n\r\v\f";
    const byte *chars = whitespace;
    size_t chars_len = sizeof(whitespace) - 1;
    if (n_args > 1 && args[1] != qv_const_none) {
        chars = same_type_arg(&self, args[1], &chars_len);
    }
    bool by_char = self.type == &qv_type_str;
    const byte *start = self.data;
    const byte *end = self.data + self.len;
    if (sides & STRIP_LEFT) {
        while (start < end) {
            const byte *next = by_char ? utf8_next_char(start) : start + 1;
            if (qv_str_find_bytes(chars, chars_len, start, (size_t)(next - start), 1) == nullptr) {
                break;
            }
            start = next;
        }
    }
    if (sides & STRIP_RIGHT) {
        while (end > start) {
            const byte *prev = end - 1;
            while (by_char && prev > start && utf8_is_continuation(*prev)) {
                --prev;
            }
            if (qv_str_find_bytes(chars, chars_len, prev, (size_t)(end - prev), 1) == nullptr) {
                break;
            }
            end = prev;
        }
    }
    if (start == self.data && end == self.data + self.len) {
        return args[0];
    }
    return new_like_self(&self, start, (size_t)(end - start));
}

static qv_obj_t str_strip(size_t n_args, const qv_obj_t *args) {
    return str_strip_sides(n_args, args, STRIP_BOTH);
}
static QV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_strip_obj, 1, 2, str_strip);

static qv_obj_t str_lstrip(size_t n_args, const qv_obj_t *args) {
    return str_strip_sides(n_args, args, STRIP_LEFT);
}
static QV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_lstrip_obj, 1, 2, str_lstrip);

static qv_obj_t str_rstrip(size_t n_args, const qv_obj_t *args) {
    return str_strip_sides(n_args, args, STRIP_RIGHT);
}
static QV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_rstrip_obj, 1, 2, str_rstrip);

static qv_obj_t str_partitioner(qv_obj_t self_in, qv_obj_t arg, int direction) {
    str_self_t self = method_self(self_in);
    size_t sep_len;
    const byte *sep = same_type_arg(&self, arg, &sep_len);
    if (sep_len == 0) {
        qv_raise_ValueError(QV_ERROR_TEXT("empty separator"));
    }
    qv_obj_t empty = empty_like_self(&self);
    qv_obj_t parts[3] = {empty, empty, empty};
    const byte *found = qv_str_find_bytes(self.data, self.len, sep, sep_len, direction);
    if (found == nullptr) {
        parts[direction > 0 ? 0 : 2] = self_in;
    } else {
        const byte *after = found + sep_len;
        parts[0] = new_like_self(&self, self.data, (size_t)(found - self.data));
        // The separator found is the argument's text: a plain str or bytes
        // argument serves as it is (as in CPython); a subclass gives a copy.
        parts[1] = is_plain_str_or_bytes(arg) && qv_obj_get_type(arg) == self.type ? arg
                                                                                    : new_like_self(&self, found, sep_len);
        parts[2] = new_like_self(&self, after, (size_t)(self.data + self.len - after));
    }
    return qv_obj_new_tuple(3, parts);
}

static qv_obj_t str_partition(qv_obj_t self_in, qv_obj_t arg) {
    return str_partitioner(self_in, arg, 1);
}
static QV_DEFINE_CONST_FUN_OBJ_2(str_partition_obj, str_partition);

static qv_obj_t str_rpartition(qv_obj_t self_in, qv_obj_t arg) {
    return str_partitioner(self_in, arg, -1);
}
static QV_DEFINE_CONST_FUN_OBJ_2(str_rpartition_obj, str_rpartition);

// ---- replace and count ------------------------------------------------------------------------

// The positions where replace or count stop: every non-overlapping match of
// old scanning forward, or with an empty old the start and the point after
// every character (every byte for bytes).
static const byte *next_match(const str_self_t *self, const byte *s, const byte *end, const byte *old, size_t old_len,
                              bool first) {
    if (old_len != 0) {
        return qv_str_find_bytes(s, (size_t)(end - s), old, old_len, 1);
    }
    if (first) {
        return s;
    }
    if (s >= end) {
        return nullptr;
    }
    return self->type == &qv_type_str ? utf8_next_char(s) : s + 1;
}

static qv_obj_t str_replace(size_t n_args, const qv_obj_t *args) {
    str_self_t self = method_self(args[0]);
    size_t old_len, new_len;
    const byte *old = same_type_arg(&self, args[1], &old_len);
    const byte *new_data = same_type_arg(&self, args[2], &new_len);
    qv_int_t limit = n_args > 3 ? qv_obj_get_int(args[3]) : -1;
    if (limit == 0 || old_len > self.len) {
        return args[0];
    }
    const byte *end = self.data + self.len;
    // Count the replacements first, so the result is allocated once.
    size_t count = 0;
    const byte *s = self.data;
    for (const byte *m; (limit < 0 || (qv_int_t)count < limit) &&
                        (m = next_match(&self, s, end, old, old_len, count == 0)) != nullptr;) {
        ++count;
        s = m + old_len;
    }
    if (count == 0) {
        return args[0];
    }
    size_t total = qv_mul_size_checked(count, new_len);
    if (__builtin_add_overflow(total, self.len - count * old_len, &total)) {
        m_malloc_fail(SIZE_MAX);
    }
    byte *result = new_text_buffer(total);
    byte *p = result;
    s = self.data;
    for (size_t done = 0; done < count; ++done) {
        const byte *m = next_match(&self, s, end, old, old_len, done == 0);
        memcpy(p, s, (size_t)(m - s));
        p += m - s;
        memcpy(p, new_data, new_len);
        p += new_len;
        s = m + old_len;
    }
    memcpy(p, s, (size_t)(end - s));
    return new_from_text_buffer(self.type, result, total);
}
static QV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_replace_obj, 3, 4, str_replace);

static qv_obj_t str_count(size_t n_args, const qv_obj_t *args) {
    str_self_t self = method_self(args[0]);
    size_t needle_len;
    byte one[1];
    const byte *needle = needle_arg(&self, args[1], &needle_len, one);
    const byte *start, *end;
    clamped_range(&self, n_args, args, 2, &start, &end);
    if (end < start) {
        return QV_OBJ_NEW_SMALL_INT(0);
    }
    if (needle_len == 0) {
        size_t n = self.type == &qv_type_str ? utf8_charlen(start, (size_t)(end - start)) : (size_t)(end - start);
        return QV_OBJ_NEW_SMALL_INT(n + 1);
    }
    size_t count = 0;
    for (const byte *m; (m = qv_str_find_bytes(start, (size_t)(end - start), needle, needle_len, 1)) != nullptr;) {
        ++count;
        start = m + needle_len;
    }
    return QV_OBJ_NEW_SMALL_INT(count);
}
static QV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_count_obj, 2, 4, str_count);

// ---- padding, case and character classes ---------------------------------------------------------

// Pads by the byte length (a multi-byte character counts once per byte).
static qv_obj_t str_center(qv_obj_t self_in, qv_obj_t width_in) {
    str_self_t self = method_self(self_in);
    qv_int_t width = qv_obj_get_int(width_in);
    if (width <= 0 || (size_t)width <= self.len) {
        return self_in;
    }
    size_t left = ((size_t)width - self.len) / 2;
    byte *result = new_text_buffer((size_t)width);
    memset(result, ' ', (size_t)width);
    memcpy(result + left, self.data, self.len);
    return new_from_text_buffer(self.type, result, (size_t)width);
}
static QV_DEFINE_CONST_FUN_OBJ_2(str_center_obj, str_center);

// Moves the ASCII letters from first .. first + 25 by delta, byte by byte
// (the bytes of a multi-byte character are never letters).
static qv_obj_t str_convert_case(qv_obj_t self_in, byte first, int delta) {
    str_self_t self = method_self(self_in);
    byte *result = new_text_buffer(self.len);
    for (size_t i = 0; i < self.len; ++i) {
        byte b = self.data[i];
        result[i] = (byte)((unsigned)(b - first) < 26 ? b + delta : b);
    }
    return new_from_text_buffer(self.type, result, self.len);
}

static qv_obj_t str_lower(qv_obj_t self_in) {
    return str_convert_case(self_in, 'A', 'a' - 'A');
}
static QV_DEFINE_CONST_FUN_OBJ_1(str_lower_obj, str_lower);

static qv_obj_t str_upper(qv_obj_t self_in) {
    return str_convert_case(self_in, 'a', 'A' - 'a');
}
static QV_DEFINE_CONST_FUN_OBJ_1(str_upper_obj, str_upper);

// True when non-empty and every byte is in the class.
static qv_obj_t str_all_bytes(qv_obj_t self_in, bool (*in_class)(unichar)) {
    str_self_t self = method_self(self_in);
    if (self.len == 0) {
        return qv_const_false;
    }
    for (size_t i = 0; i < self.len; ++i) {
        if (!in_class(self.data[i])) {
            return qv_const_false;
        }
    }
    return qv_const_true;
}

static qv_obj_t str_isspace(qv_obj_t self_in) {
    return str_all_bytes(self_in, unichar_isspace);
}
static QV_DEFINE_CONST_FUN_OBJ_1(str_isspace_obj, str_isspace);

static qv_obj_t str_isalpha(qv_obj_t self_in) {
    return str_all_bytes(self_in, unichar_isalpha);
}
static QV_DEFINE_CONST_FUN_OBJ_1(str_isalpha_obj, str_isalpha);

static qv_obj_t str_isdigit(qv_obj_t self_in) {
    return str_all_bytes(self_in, unichar_isdigit);
}
static QV_DEFINE_CONST_FUN_OBJ_1(str_isdigit_obj, str_isdigit);

// True when there is at least one ASCII letter and every letter has the case.
static qv_obj_t str_all_letters_have_case(qv_obj_t self_in, bool (*has_case)(unichar)) {
    str_self_t self = method_self(self_in);
    bool any_letter = false;
    for (size_t i = 0; i < self.len; ++i) {
        if (unichar_isalpha(self.data[i])) {
            if (!has_case(self.data[i])) {
                return qv_const_false;
            }
            any_letter = true;
        }
    }
    return qv_obj_new_bool(any_letter);
}

static qv_obj_t str_isupper(qv_obj_t self_in) {
    return str_all_letters_have_case(self_in, unichar_isupper);
}
static QV_DEFINE_CONST_FUN_OBJ_1(str_isupper_obj, str_isupper);

static qv_obj_t str_islower(qv_obj_t self_in) {
    return str_all_letters_have_case(self_in, unichar_islower);
}
static QV_DEFINE_CONST_FUN_OBJ_1(str_islower_obj, str_islower);

// ---- hexadecimal -----------------------------------------------------------------------------

// bytes.hex([sep]): lower-case digits; the first character of sep between bytes.
static qv_obj_t bytes_hex_as_str(size_t n_args, const qv_obj_t *args) {
    qv_buffer_info_t info;
    qv_get_buffer_raise(args[0], &info, QV_BUFFER_READ);
    const byte *data = (const byte *)info.buf;
    const byte *sep = nullptr;
    size_t sep_len = 0;
    if (n_args > 1) {
        sep = text_of(args[1], &sep_len);
        if (sep_len != 0) {
            sep_len = qv_obj_is_str(args[1]) ? (size_t)(utf8_next_char(sep) - sep) : 1;
        }
    }
    if (info.len == 0) {
        return QV_OBJ_NEW_QSTR(QV_QSTR_);
    }
    vstr_t vstr;
    vstr_init(&vstr, info.len * (2 + sep_len) + 1);
    for (size_t i = 0; i < info.len; ++i) {
        if (i > 0 && sep_len != 0) {
            vstr_add_strn(&vstr, (const char *)sep, sep_len);
        }
        vstr_add_byte(&vstr, (byte) "0123456789abcdef"[data[i] >> 4]);
        vstr_add_byte(&vstr, (byte) "0123456789abcdef"[data[i] & 0xF]);
    }
    return qv_obj_new_str_from_utf8_vstr(&vstr);
}
QV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(qv_obj_bytes_hex_as_str_obj, 1, 2, bytes_hex_as_str);

// bytes.fromhex(s) and bytearray.fromhex(s): pairs of hex digits, white space
// allowed between pairs.
static qv_obj_t bytes_fromhex(qv_obj_t type_in, qv_obj_t text) {
    size_t len;
    const byte *s = text_of(text, &len);
    const byte *end = s + len;
    vstr_t vstr;
    vstr_init(&vstr, len / 2 + 1);
    while (s < end) {
        if (unichar_isspace(*s)) {
            ++s;
            continue;
        }
        if (end - s < 2 || !unichar_isxdigit(s[0]) || !unichar_isxdigit(s[1])) {
            qv_raise_ValueError(QV_ERROR_TEXT("non-hex digit found"));
        }
        vstr_add_byte(&vstr, (byte)((unichar_xdigit_value(s[0]) << 4) | unichar_xdigit_value(s[1])));
        s += 2;
    }
    return qv_obj_new_str_type_from_vstr((const qv_obj_type_t *)QV_OBJ_TO_PTR(type_in), &vstr);
}
static QV_DEFINE_CONST_FUN_OBJ_2(bytes_fromhex_fun_obj, bytes_fromhex);
static QV_DEFINE_CONST_CLASSMETHOD_OBJ(bytes_fromhex_obj, &bytes_fromhex_fun_obj);

// ---- format -------------------------------------------------------------------------------

static qv_obj_t str_format_method(size_t n_args, const qv_obj_t *args, qv_map_t *kwargs) {
    return qv_obj_str_format(n_args, args, kwargs);
}
static QV_DEFINE_CONST_FUN_OBJ_KW(str_format_obj, 1, str_format_method);

// ---- formatting helpers shared by % and str.format ------------------------------------------

static bool is_number(qv_obj_t o) {
    return qv_obj_is_int(o) || qv_obj_is_bool(o) || qv_obj_is_float(o);
}

// Appends the UTF-8 of code point c to a str result, or the byte c to a
// bytes result; out of range is an OverflowError.
static void add_code_point(vstr_t *out, bool is_bytes, qv_int_t c) {
    if (is_bytes) {
        if (c < 0 || c > 255) {
            qv_raise_OverflowError_varg(QV_ERROR_TEXT("%%c arg not in range(256)"));
        }
        vstr_add_byte(out, (byte)c);
    } else {
        if (c < 0 || c > 0x10FFFF) {
            qv_raise_OverflowError_varg(QV_ERROR_TEXT("%%c arg not in range(0x110000)"));
        }
        vstr_add_char(out, (unichar)c);
    }
}

// The byte length of at most max_chars characters of text (by character for
// str, so a multi-byte character is never cut).
static size_t truncated_len(const byte *text, size_t len, qv_int_t max_chars, bool by_char) {
    if (max_chars < 0) {
        return len;
    }
    if (!by_char) {
        return (size_t)max_chars < len ? (size_t)max_chars : len;
    }
    const byte *end = text + len;
    const byte *s = text;
    for (qv_int_t n = 0; n < max_chars && s < end; ++n) {
        s = utf8_next_char(s);
    }
    // Stepping over the last character reads the byte after the text, which
    // in a stack buffer may be a stale continuation byte.
    return (size_t)((s < end ? s : end) - text);
}

// Prints text truncated to prec characters and padded to width.
static void print_padded_text(const qv_print_t *print, const byte *text, size_t len, bool by_char, qv_int_t prec,
                              unsigned flags, unichar fill, int width) {
    len = truncated_len(text, len, prec, by_char);
    qv_print_strn(print, (const char *)text, len, flags, fill, width);
}

// Reads decimal digits into *value (saturating well below overflow).
static const byte *parse_decimal(const byte *s, const byte *end, int *value) {
    int n = 0;
    while (s < end && unichar_isdigit(*s)) {
        if (n < 0x7FFFFF) {
            n = n * 10 + (*s - '0');
        }
        ++s;
    }
    *value = n;
    return s;
}

// ---- % formatting -------------------------------------------------------------------------------

[[noreturn]] static void raise_incomplete_format() {
    qv_raise_ValueError(QV_ERROR_TEXT("incomplete format"));
}

qv_obj_t qv_obj_str_modulo_format(qv_obj_t format, qv_obj_t args_in) {
    const qv_obj_type_t *type = qv_str_native_type(format);
    bool is_bytes = type == &qv_type_bytes;
    size_t fmt_len;
    const byte *fmt = text_of(format, &fmt_len);
    const byte *end = fmt + fmt_len;

    size_t n_args = 1;
    qv_obj_t *args = &args_in;
    qv_obj_t dict = QV_OBJ_NULL;
    qv_obj_tuple_t *tuple = qv_obj_tuple_native_or_null(args_in);
    if (tuple != nullptr) {
        n_args = tuple->len;
        args = tuple->items;
    } else if (qv_obj_is_type(args_in, &qv_type_dict) || qv_obj_is_type(args_in, &qv_type_ordereddict)) {
        dict = args_in;
    }
    size_t arg_i = 0;

    stack_text_t out;
    stack_text_init(&out);
    const qv_print_t &print = out.print;
    const byte *run = fmt;
    for (const byte *s = fmt; s < end;) {
        if (*s != '%') {
            s = (const byte *)memchr(s, '%', (size_t)(end - s));
            if (s == nullptr) {
                break;
            }
        }
        stack_text_add(&out, (const char *)run, (size_t)(s - run));
        ++s;
        if (s == end) {
            raise_incomplete_format();
        }
        if (*s == '%') {
            stack_text_add_byte(&out, '%');
            run = ++s;
            continue;
        }
        // The plain %s and %d of small integers and str values, the common
        // case, go straight to the result.
        if ((*s == 's' || *s == 'd') && dict == QV_OBJ_NULL && arg_i < n_args &&
            (qv_obj_is_small_int(args[arg_i]) ||
             (*s == 's' && (qv_obj_is_qstr(args[arg_i]) || qv_obj_is_type(args[arg_i], &qv_type_str))))) {
            print_value(&print, args[arg_i++], PRINT_STR);
            run = ++s;
            continue;
        }
        qv_obj_t value = QV_OBJ_NULL;
        if (*s == '(') {
            if (dict == QV_OBJ_NULL) {
                qv_raise_TypeError(QV_ERROR_TEXT("format requires a dict"));
            }
            const byte *key = ++s;
            while (s < end && *s != ')') {
                ++s;
            }
            if (s == end) {
                qv_raise_ValueError(QV_ERROR_TEXT("incomplete format key"));
            }
            qv_obj_t key_obj = qv_obj_new_str_of_type(&qv_type_str, key, (size_t)(s - key));
            value = qv_obj_subscr(dict, key_obj, QV_OBJ_SENTINEL);
            ++s;
        }
        // Flags.
        unsigned flags = 0;
        unichar fill = ' ';
        for (; s < end; ++s) {
            if (*s == '-') {
                flags |= QV_PF_LEFT_ADJUST;
            } else if (*s == '+') {
                flags |= QV_PF_SHOW_SIGN;
            } else if (*s == ' ') {
                flags |= QV_PF_SPACE_SIGN;
            } else if (*s == '#') {
                flags |= QV_PF_SHOW_PREFIX;
            } else if (*s == '0') {
                flags |= QV_PF_PAD_AFTER_SIGN;
                fill = '0';
            } else {
                break;
            }
        }
        if (flags & QV_PF_LEFT_ADJUST) {
            // Zeros never go to the right of a number.
            flags &= ~(unsigned)QV_PF_PAD_AFTER_SIGN;
            fill = ' ';
        }
        // Width and precision.
        auto next_arg = [&]() -> qv_obj_t {
            if (arg_i >= n_args) {
                qv_raise_TypeError(QV_ERROR_TEXT("not enough arguments for format string"));
            }
            return args[arg_i++];
        };
        int width = 0;
        if (s < end && *s == '*') {
            qv_int_t w = qv_obj_get_int(next_arg());
            if (w < 0) {
                flags |= QV_PF_LEFT_ADJUST;
                w = w == INT32_MIN ? INT32_MAX : -w; // the most negative word has no negation
            }
            width = (int)w;
            ++s;
        } else {
            s = parse_decimal(s, end, &width);
        }
        qv_int_t prec = -1;
        if (s < end && *s == '.') {
            ++s;
            int p = 0;
            if (s < end && *s == '*') {
                p = (int)qv_obj_get_int(next_arg());
                ++s;
            } else {
                s = parse_decimal(s, end, &p);
            }
            prec = p < 0 ? 0 : p;
        }
        if (s == end) {
            raise_incomplete_format();
        }
        if (value == QV_OBJ_NULL) {
            value = next_arg();
        }
        char conv = (char)*s++;
        switch (conv) {
            case 'c': {
                qv_int_t code;
                size_t len;
                const byte *text = qv_str_data_maybe(value, &len);
                vstr_t one;
                char one_buf[4];
                vstr_init_fixed_buf(&one, sizeof(one_buf), one_buf);
                if (text != nullptr && qv_str_native_type(value) == type &&
                    (is_bytes ? len == 1 : (len != 0 && utf8_charlen(text, len) == 1))) {
                    vstr_add_strn(&one, (const char *)text, len);
                } else if (qv_obj_get_int_maybe(value, &code) && !qv_obj_is_float(value)) {
                    add_code_point(&one, is_bytes, code);
                } else {
                    qv_raise_TypeError(QV_ERROR_TEXT("%%c requires int or char"));
                }
                qv_print_strn(&print, one.buf, one.len, flags, ' ', width);
                break;
            }
            case 'd':
            case 'i':
            case 'u':
            case 'x':
            case 'X':
            case 'o': {
                if (qv_obj_is_float(value) && (conv == 'd' || conv == 'i' || conv == 'u')) {
                    value = qv_obj_new_int_from_float(qv_obj_float_get(value));
                } else {
                    qv_obj_t integer = qv_obj_get_int_obj_maybe(value);
                    if (integer == QV_OBJ_NULL) {
                        qv_raise_TypeError_varg(QV_ERROR_TEXT("%%%c format: a number is required, not %s"), conv,
                                                qv_obj_get_type_str(value));
                    }
                    value = integer;
                }
                unsigned base = conv == 'x' || conv == 'X' ? 16 : conv == 'o' ? 8 : 10;
                unsigned int_flags = flags;
                if (base == 8) {
                    int_flags |= QV_PF_SHOW_OCTAL_LETTER;
                }
                qv_print_qv_int(&print, value, base, conv == 'X' ? 'A' : 'a', int_flags, fill, width,
                                prec < 0 ? 0 : (int)prec);
                break;
            }
            case 'e':
            case 'E':
            case 'f':
            case 'F':
            case 'g':
            case 'G':
                qv_print_float(&print, conv, flags, fill, qv_obj_get_float(value), width, (int)prec);
                break;
            case 's':
            case 'r': {
                // In a bytes format, %s inserts the raw bytes of a bytes-like value.
                size_t len;
                const byte *raw;
                if (conv == 's' && is_bytes && !qv_obj_is_str(value) && (raw = read_buffer_maybe(value, &len))) {
                    print_padded_text(&print, raw, len, false, prec, flags, ' ', width);
                    break;
                }
                qv_print_kind_t kind = conv == 'r' ? PRINT_REPR : PRINT_STR;
                if (width == 0 && prec < 0) {
                    print_value(&print, value, kind);
                    break;
                }
                stack_text_t text;
                stack_text_init(&text);
                print_value(&text.print, value, kind);
                print_padded_text(&print, (const byte *)text.vstr.buf, text.vstr.len, !is_bytes, prec, flags, ' ',
                                  width);
                stack_text_clear(&text);
                break;
            }
            default:
                qv_raise_ValueError_varg(QV_ERROR_TEXT("unsupported format character '%c' (0x%x) at index %d"),
                                         conv, (unsigned)(byte)conv, (int)(s - 1 - fmt));
        }
        run = s;
    }
    stack_text_add(&out, (const char *)run, (size_t)(end - run));
    if (dict == QV_OBJ_NULL && arg_i != n_args) {
        qv_raise_TypeError(QV_ERROR_TEXT("not all arguments converted during string formatting"));
    }
    return stack_text_result(is_bytes ? &qv_type_bytes : &qv_type_str, &out);
}

// ---- str.format ---------------------------------------------------------------------------------

// The automatic field counter, or MANUAL_FIELDS once an explicit index was used.
#define MANUAL_FIELDS ((size_t)-1)

namespace {
struct format_args_t {
    size_t n_args; // positional arguments after the format string
    const qv_obj_t *args;
    qv_map_t *kwargs;
    size_t auto_index;
};
} // namespace

static bool is_align_char(byte c) {
    return c == '<' || c == '>' || c == '=' || c == '^';
}

[[noreturn]] static void raise_invalid_format_spec() {
    qv_raise_ValueError(QV_ERROR_TEXT("invalid format specifier"));
}

[[noreturn]] static void raise_unknown_format_code(char type, qv_obj_t value) {
    qv_raise_ValueError_varg(QV_ERROR_TEXT("unknown format code '%c' for object of type '%q'"), type,
                             qv_obj_get_type_qstr(value));
}

// The value a field name refers to.
static qv_obj_t field_value(format_args_t *fa, const byte *name, size_t name_len) {
    if (memchr(name, '.', name_len) != nullptr || memchr(name, '[', name_len) != nullptr) {
        qv_raise_NotImplementedError(QV_ERROR_TEXT("attributes not supported"));
    }
    size_t index;
    if (name_len == 0) {
        if (fa->auto_index == MANUAL_FIELDS) {
            qv_raise_ValueError(QV_ERROR_TEXT("can't switch from manual to automatic field numbering"));
        }
        index = fa->auto_index++;
    } else if (unichar_isdigit(name[0])) {
        if (fa->auto_index != 0 && fa->auto_index != MANUAL_FIELDS) {
            qv_raise_ValueError(QV_ERROR_TEXT("can't switch from automatic to manual field numbering"));
        }
        fa->auto_index = MANUAL_FIELDS;
        int n;
        if (parse_decimal(name, name + name_len, &n) != name + name_len) {
            qv_raise_ValueError(QV_ERROR_TEXT("invalid field name"));
        }
        index = (size_t)n;
    } else {
        qv_obj_t key = qv_obj_new_str_of_type(&qv_type_str, name, name_len);
        qv_map_elem_t *elem = fa->kwargs == nullptr ? nullptr : qv_map_lookup(fa->kwargs, key, QV_MAP_LOOKUP);
        if (elem == nullptr) {
            qv_raise_type_arg(&qv_type_KeyError, key);
        }
        return elem->value;
    }
    if (index >= fa->n_args) {
        qv_raise_IndexError(QV_ERROR_TEXT("tuple index out of range"));
    }
    return fa->args[index];
}

// A parsed format spec.
namespace {
struct field_spec_t {
    unichar fill; // 0 when none was given
    byte align;   // 0 when none was given
    unsigned flags;
    int width;
    int prec; // -1 when none was given
    byte type; // 0 when none was given
};
} // namespace

static void parse_format_spec(const byte *s, const byte *end, qv_obj_t value, field_spec_t *spec) {
    spec->fill = 0;
    spec->align = 0;
    spec->flags = 0;
    spec->width = 0;
    spec->prec = -1;
    spec->type = 0;
    if (s < end) {
        const byte *after_first = utf8_next_char(s);
        if (after_first < end && is_align_char(*after_first)) {
            spec->fill = utf8_get_char(s);
            spec->align = *after_first;
            s = after_first + 1;
        } else if (is_align_char(*s)) {
            spec->align = *s++;
        }
    }
    if (s < end && (*s == '+' || *s == '-' || *s == ' ')) {
        if (*s == '+') {
            spec->flags |= QV_PF_SHOW_SIGN;
        } else if (*s == ' ') {
            spec->flags |= QV_PF_SPACE_SIGN;
        }
        ++s;
    }
    if (s < end && *s == '#') {
        spec->flags |= QV_PF_SHOW_PREFIX;
        ++s;
    }
    if (s < end && *s == '0') {
        if (spec->fill == 0) {
            spec->fill = '0';
        }
        if (spec->align == 0 && is_number(value)) {
            spec->align = '=';
        }
        ++s;
    }
    s = parse_decimal(s, end, &spec->width);
    if (s < end && (*s == ',' || *s == '_')) {
        spec->flags |= (unsigned)*s << QV_PF_SEP_POS;
        ++s;
    }
    if (s < end && *s == '.') {
        ++s;
        if (s == end || !unichar_isdigit(*s)) {
            raise_invalid_format_spec();
        }
        s = parse_decimal(s, end, &spec->prec);
    }
    if (s < end && strchr("bcdeEfFgGnosxX%", *s) != nullptr) {
        spec->type = *s++;
    }
    if (s != end) {
        raise_invalid_format_spec();
    }
}

// Writes value formatted by spec text [s, end).
static void format_field(const qv_print_t *print, bool is_bytes, qv_obj_t value, const byte *s, const byte *end) {
    if (qv_obj_is_obj(value) && qv_obj_is_instance_type(qv_obj_get_type(value))) {
        // An int subclass's instance formats as its int.
        qv_obj_t native = qv_obj_cast_to_native_base(value, &qv_type_int);
        if (native != QV_OBJ_NULL) {
            value = native;
        }
    }
    field_spec_t spec;
    parse_format_spec(s, end, value, &spec);
    unsigned flags = spec.flags;
    switch (spec.align) {
        case '<':
            flags |= QV_PF_LEFT_ADJUST;
            break;
        case '^':
            flags |= QV_PF_CENTER_ADJUST;
            break;
        case '=':
            flags |= QV_PF_PAD_AFTER_SIGN;
            break;
        case '>':
            break;
        default:
            if (!is_number(value)) {
                flags |= QV_PF_LEFT_ADJUST;
            }
            break;
    }
    unichar fill = spec.fill == 0 ? ' ' : spec.fill;
    if ((spec.flags & (QV_PF_SHOW_SIGN | QV_PF_SPACE_SIGN)) && (spec.type == 's' || spec.type == 'c')) {
        qv_raise_ValueError(QV_ERROR_TEXT("sign not allowed with this format code"));
    }
    char type = (char)spec.type;
    // Grouping applies to decimal digits, and "_" to digits of any base, but
    // never to characters or text; "n" groups by the locale's rule instead.
    char separator = QV_PF_SEPARATOR(spec.flags);
    char shown_type = type != 0 ? type : is_number(value) ? 'd' : 's';
    if (separator != 0 &&
        (strchr("cns", shown_type) != nullptr || (separator == ',' && strchr("xXbo", shown_type) != nullptr))) {
        qv_raise_ValueError_varg(QV_ERROR_TEXT("Cannot specify '%c' with '%c'."), separator, shown_type);
    }
    if (qv_obj_is_int(value) || qv_obj_is_bool(value)) {
        unsigned base = 10;
        switch (type) {
            case 0:
            case 'd':
            case 'n':
                break;
            case 'x':
            case 'X':
                base = 16;
                break;
            case 'b':
                base = 2;
                break;
            case 'o':
                base = 8;
                flags |= QV_PF_SHOW_OCTAL_LETTER;
                break;
            case 'c': {
                if (flags & QV_PF_SHOW_PREFIX) {
                    qv_raise_ValueError(QV_ERROR_TEXT("Alternate form (#) not allowed with integer format specifier 'c'"));
                }
                vstr_t one;
                char one_buf[4];
                vstr_init_fixed_buf(&one, sizeof(one_buf), one_buf);
                add_code_point(&one, is_bytes, qv_obj_get_int(value));
                qv_print_strn(print, one.buf, one.len, flags, fill, spec.width);
                return;
            }
            case '%':
            case 'e':
            case 'E':
            case 'f':
            case 'F':
            case 'g':
            case 'G':
                value = qv_obj_new_float((qv_float_t)qv_obj_get_int(value));
                goto format_float;
            default:
                raise_unknown_format_code(type, value);
        }
        qv_print_qv_int(print, value, base, type == 'X' ? 'A' : 'a', flags, fill, spec.width, 0);
        return;
    }
    if (qv_obj_is_float(value)) {
    format_float:
        qv_float_t f = qv_obj_get_float(value);
        int prec = spec.prec;
        switch (type) {
            case 0:
                // As repr when no precision is given; with one, as "g" but a
                // whole number keeps ".0" within the precision. Either way a
                // whole number keeps ".0".
                type = prec < 0 ? 'g' : 'r';
                flags |= QV_PF_ALWAYS_DECIMAL;
                if (prec < 0) {
                    prec = QV_FORMAT_FLOAT_REPR_PREC;
                }
                break;
            case 'n':
                type = 'g';
                break;
            case '%':
                type = 'f';
                f *= 100;
                flags |= QV_PF_ADD_PERCENT;
                break;
            case 'e':
            case 'E':
            case 'f':
            case 'F':
            case 'g':
            case 'G':
                break;
            default:
                raise_unknown_format_code(type, value);
        }
        qv_print_float(print, type, flags, fill, f, spec.width, prec);
        return;
    }
    if (spec.align == '=') {
        qv_raise_ValueError(QV_ERROR_TEXT("'=' alignment not allowed in string format specifier"));
    }
    if (type != 0 && type != 's') {
        raise_unknown_format_code(type, value);
    }
    size_t len;
    const byte *text = qv_str_data_maybe(value, &len);
    if (text == nullptr || qv_str_native_type(value) != &qv_type_str) {
        qv_raise_TypeError_varg(QV_ERROR_TEXT("unsupported format string passed to %q.__format__"),
                                qv_obj_get_type_qstr(value));
    }
    print_padded_text(print, text, len, true, spec.prec, flags, fill, spec.width);
}

// The end of a replacement field's spec: the "}" that closes it, skipping
// nested fields; null when there is none.
static const byte *field_spec_end(const byte *s, const byte *end) {
    int depth = 0;
    for (; s < end; ++s) {
        if (*s == '{') {
            ++depth;
        } else if (*s == '}') {
            if (depth == 0) {
                return s;
            }
            --depth;
        }
    }
    return nullptr;
}

static void format_helper(stack_text_t *out, bool is_bytes, const byte *fmt, const byte *end, format_args_t *fa) {
    qv_cstack_check();
    const qv_print_t *print = &out->print;
    const byte *run = fmt;
    const byte *s = fmt;
    while (s < end) {
        if (*s != '{' && *s != '}') {
            ++s;
            continue;
        }
        stack_text_add(out, (const char *)run, (size_t)(s - run));
        byte brace = *s++;
        if (s < end && *s == brace) {
            stack_text_add_byte(out, brace);
            run = ++s;
            continue;
        }
        if (brace == '}' || s == end) {
            qv_raise_ValueError_varg(QV_ERROR_TEXT("single '%c' encountered in format string"), brace);
        }
        // A field: name, then !conversion, then :spec, then "}".
        const byte *name = s;
        while (s < end && *s != '}' && *s != '!' && *s != ':') {
            ++s;
        }
        const byte *name_end = s;
        char conversion = 0;
        if (s < end && *s == '!') {
            if (++s == end) {
                qv_raise_ValueError(QV_ERROR_TEXT("end of format while looking for conversion specifier"));
            }
            conversion = (char)*s++;
            if (conversion != 's' && conversion != 'r') {
                qv_raise_ValueError_varg(QV_ERROR_TEXT("unknown conversion specifier %c"), conversion);
            }
            if (s < end && *s != ':' && *s != '}') {
                qv_raise_ValueError(QV_ERROR_TEXT("expected ':' after conversion specifier"));
            }
        }
        const byte *spec = nullptr;
        const byte *spec_end = nullptr;
        if (s < end && *s == ':') {
            spec = ++s;
            spec_end = field_spec_end(s, end);
            s = spec_end == nullptr ? end : spec_end;
        }
        if (s == end) {
            qv_raise_ValueError(QV_ERROR_TEXT("expected '}' before end of string"));
        }
        run = ++s; // past the "}"

        qv_obj_t value = field_value(fa, name, (size_t)(name_end - name));
        qv_print_kind_t kind = conversion == 'r' ? PRINT_REPR : PRINT_STR;
        // Nested fields in the format spec are expanded first, with the same arguments.
        stack_text_t expanded;
        expanded.vstr.buf = nullptr;
        if (spec != spec_end && memchr(spec, '{', (size_t)(spec_end - spec)) != nullptr) {
            stack_text_init(&expanded);
            format_helper(&expanded, is_bytes, spec, spec_end, fa);
            spec = (const byte *)expanded.vstr.buf;
            spec_end = spec + expanded.vstr.len;
        }
        if (spec == spec_end) {
            // No spec: the str form (or repr) as it is.
            print_value(print, value, kind);
            if (expanded.vstr.buf != nullptr) {
                stack_text_clear(&expanded);
            }
            continue;
        }
        if (conversion != 0) {
            stack_text_t converted;
            stack_text_init(&converted);
            print_value(&converted.print, value, kind);
            // Printed text is made of str values and ASCII, so it is valid UTF-8.
            value = stack_text_result(&qv_type_str, &converted);
        }
        format_field(print, is_bytes, value, spec, spec_end);
        if (expanded.vstr.buf != nullptr) {
            stack_text_clear(&expanded);
        }
    }
    stack_text_add(out, (const char *)run, (size_t)(end - run));
}

qv_obj_t qv_obj_str_format(size_t n_args, const qv_obj_t *args, qv_map_t *kwargs) {
    str_self_t self = method_self(args[0]);
    format_args_t fa = {n_args - 1, args + 1, kwargs, 0};
    stack_text_t out;
    stack_text_init(&out);
    format_helper(&out, self.type != &qv_type_str, self.data, self.data + self.len, &fa);
    return stack_text_result(self.type, &out);
}

// ---- the shared method table --------------------------------------------------------------

// The order is fixed: each type's dict is one run of it. str uses the
// entries from find to encode, bytes from hex to islower, bytearray from
// append to islower, array the first two.
static const qv_rom_map_elem_t array_bytearray_str_bytes_locals_table[] = {
    {QV_ROM_QSTR(QV_QSTR_append), QV_ROM_PTR(&qv_obj_array_append_obj)},
    {QV_ROM_QSTR(QV_QSTR_extend), QV_ROM_PTR(&qv_obj_array_extend_obj)},
    {QV_ROM_QSTR(QV_QSTR_hex), QV_ROM_PTR(&qv_obj_bytes_hex_as_str_obj)},
    {QV_ROM_QSTR(QV_QSTR_fromhex), QV_ROM_PTR(&bytes_fromhex_obj)},
    {QV_ROM_QSTR(QV_QSTR_decode), QV_ROM_PTR(&qv_obj_bytes_decode_obj)},
    {QV_ROM_QSTR(QV_QSTR_find), QV_ROM_PTR(&str_find_obj)},
    {QV_ROM_QSTR(QV_QSTR_rfind), QV_ROM_PTR(&str_rfind_obj)},
    {QV_ROM_QSTR(QV_QSTR_index), QV_ROM_PTR(&str_index_obj)},
    {QV_ROM_QSTR(QV_QSTR_rindex), QV_ROM_PTR(&str_rindex_obj)},
    {QV_ROM_QSTR(QV_QSTR_join), QV_ROM_PTR(&str_join_obj)},
    {QV_ROM_QSTR(QV_QSTR_split), QV_ROM_PTR(&str_split_obj)},
    {QV_ROM_QSTR(QV_QSTR_splitlines), QV_ROM_PTR(&str_splitlines_obj)},
    {QV_ROM_QSTR(QV_QSTR_rsplit), QV_ROM_PTR(&str_rsplit_obj)},
    {QV_ROM_QSTR(QV_QSTR_startswith), QV_ROM_PTR(&str_startswith_obj)},
    {QV_ROM_QSTR(QV_QSTR_endswith), QV_ROM_PTR(&str_endswith_obj)},
    {QV_ROM_QSTR(QV_QSTR_strip), QV_ROM_PTR(&str_strip_obj)},
    {QV_ROM_QSTR(QV_QSTR_lstrip), QV_ROM_PTR(&str_lstrip_obj)},
    {QV_ROM_QSTR(QV_QSTR_rstrip), QV_ROM_PTR(&str_rstrip_obj)},
    {QV_ROM_QSTR(QV_QSTR_format), QV_ROM_PTR(&str_format_obj)},
    {QV_ROM_QSTR(QV_QSTR_replace), QV_ROM_PTR(&str_replace_obj)},
    {QV_ROM_QSTR(QV_QSTR_count), QV_ROM_PTR(&str_count_obj)},
    {QV_ROM_QSTR(QV_QSTR_partition), QV_ROM_PTR(&str_partition_obj)},
    {QV_ROM_QSTR(QV_QSTR_rpartition), QV_ROM_PTR(&str_rpartition_obj)},
    {QV_ROM_QSTR(QV_QSTR_center), QV_ROM_PTR(&str_center_obj)},
    {QV_ROM_QSTR(QV_QSTR_lower), QV_ROM_PTR(&str_lower_obj)},
    {QV_ROM_QSTR(QV_QSTR_upper), QV_ROM_PTR(&str_upper_obj)},
    {QV_ROM_QSTR(QV_QSTR_isspace), QV_ROM_PTR(&str_isspace_obj)},
    {QV_ROM_QSTR(QV_QSTR_isalpha), QV_ROM_PTR(&str_isalpha_obj)},
    {QV_ROM_QSTR(QV_QSTR_isdigit), QV_ROM_PTR(&str_isdigit_obj)},
    {QV_ROM_QSTR(QV_QSTR_isupper), QV_ROM_PTR(&str_isupper_obj)},
    {QV_ROM_QSTR(QV_QSTR_islower), QV_ROM_PTR(&str_islower_obj)},
    {QV_ROM_QSTR(QV_QSTR_encode), QV_ROM_PTR(&str_encode_obj)},
};
static_assert(QV_ARRAY_SIZE(array_bytearray_str_bytes_locals_table) == 32);

// A dict over the entries [first, last] of the shared table.
#define TABLE_SLICE_DICT(dict_name, first, last)                                                                   \
    const qv_obj_dict_t dict_name = {                                                                             \
        {&qv_type_dict},                                                                                          \
        {1, 1, 1, (last) - (first) + 1, (last) - (first) + 1,                                                     \
         (qv_map_elem_t *)(array_bytearray_str_bytes_locals_table + (first))},                                    \
    }
TABLE_SLICE_DICT(qv_obj_array_locals_dict, 0, 1);
TABLE_SLICE_DICT(qv_obj_bytearray_locals_dict, 0, 30);
TABLE_SLICE_DICT(qv_bytes_locals_dict, 2, 30);
TABLE_SLICE_DICT(qv_str_locals_dict, 5, 31);
