// Strings and bytes.
//
// A str value is one of two forms that behave as one type:
//   - an interned string: the qstr word (no heap object; hash and length
//     come from the qstr pool);
//   - a heap string, qv_obj_str_t (py/obj.h): type str or bytes, the hash
//     (computed with the qstr hash at creation; 0 means not known), the
//     length in bytes and a pointer to the bytes. An object that owns its
//     buffer keeps a NUL after the last byte. A buffer may be shared: str(b)
//     and bytes(s) point at the other object's bytes instead of copying, and
//     long concatenations append in place to a buffer with spare room that
//     every string made from it shares (only the longest is then followed by
//     a NUL; qv_obj_str_get_data gives the others a terminated copy).
//
// Invariants:
//   - a str always holds valid UTF-8 and is indexed by character; bytes are
//     indexed by byte;
//   - constructors from text look for an interned copy first and return the
//     qstr word when there is one, so short common strings cost no heap;
//   - interned and heap strings compare equal by content (qv_obj_str_equal).
//
// Most methods are written once over bytes and serve str, bytes and
// bytearray; only indexing, find results, count, len and iteration walk
// character boundaries. The method table is shared as well: each type's
// locals dict is a slice of one table (see py/objstr.cpp).
#pragma once

#include "py/obj.h"
#include "py/print.h"
#include "py/vstr.h"

// ---- constructors ---------------------------------------------------------------------

// Checks UTF-8 (UnicodeError), returns the interned copy when there is one,
// else copies.
qv_obj_t qv_obj_new_str(const char *data, size_t len);
// Always a new object of type (str or bytes): copied, hash computed, NUL added.
qv_obj_t qv_obj_new_str_copy(const qv_obj_type_t *type, const byte *data, size_t len);
// Always interns (RuntimeError beyond the longest interned string).
qv_obj_t qv_obj_new_str_via_qstr(const char *data, size_t len);
qv_obj_t qv_obj_new_str_from_cstr(const char *str);
// Take over the vstr's buffer (the vstr is left empty); the first checks UTF-8.
qv_obj_t qv_obj_new_str_from_vstr(vstr_t *vstr);
qv_obj_t qv_obj_new_str_from_utf8_vstr(vstr_t *vstr);
qv_obj_t qv_obj_new_bytes(const byte *data, size_t len);
qv_obj_t qv_obj_new_bytes_from_vstr(vstr_t *vstr);
qv_obj_t qv_obj_new_bytes_of_zeros(size_t len);
// type is str, bytes or bytearray; str data must already be valid UTF-8.
qv_obj_t qv_obj_new_str_of_type(const qv_obj_type_t *type, const byte *data, size_t len);
// Takes over the vstr's buffer for type (str, bytes or bytearray): a str
// whose text is interned frees the buffer and gives the qstr word; otherwise
// the buffer is shrunk to len + 1, NUL-terminated and becomes the object's
// data. The vstr is left empty. str data must already be valid UTF-8.
qv_obj_t qv_obj_new_str_type_from_vstr(const qv_obj_type_t *type, vstr_t *vstr);

// The empty bytes object.
extern const qv_obj_str_t qv_const_empty_bytes_obj;
#define qv_const_empty_bytes (QV_OBJ_FROM_PTR(&qv_const_empty_bytes_obj))

// ---- accessors ------------------------------------------------------------------------

// The hash word of a heap string: the string hash in the low byte, and a
// flag set at creation when every byte is below 0x80. Such a text's
// characters are its bytes, so indexing, slicing and len need no UTF-8 walk.
// The flag is only ever a promise: a string without it is walked.
#define QV_STR_HASH_MASK (0xFFu)
#define QV_STR_HASH_ASCII (0x100u)
// Set on a string over a buffer that concatenation may extend in place (see
// py/objstr.cpp): the object is a larger record, and its text may be followed
// by more text instead of a NUL. Never copy this flag to another object.
#define QV_STR_HASH_SHARED_BUFFER (0x200u)
// Set on every heap string made here (never on a constant object): the
// object may remember its full hash (qv_str_full_hash) in the bits above,
// 0 while not yet known.
#define QV_STR_HASH_HEAP (0x400u)
#define QV_STR_FULL_HASH_SHIFT (11)
static inline size_t qv_str_hash_of(const qv_obj_str_t *s) {
    return s->hash & QV_STR_HASH_MASK;
}
// A heap str whose characters are known to be single bytes.
static inline bool qv_str_is_known_ascii(qv_obj_t o) {
    return qv_obj_is_type(o, &qv_type_str) && (((const qv_obj_str_t *)QV_OBJ_TO_PTR(o))->hash & QV_STR_HASH_ASCII);
}

// The bytes and length of a str or bytes value; anything else raises the
// implicit-conversion TypeError. The bytes are followed by a NUL.
const char *qv_obj_str_get_data(qv_obj_t self_in, size_t *len);
// The same, NUL-terminated (a str that shares a buffer is NUL-terminated by
// its owner as well).
const char *qv_obj_str_get_str(qv_obj_t self_in);
size_t qv_obj_str_get_len(qv_obj_t self_in);
// Interns a str (a qstr word gives its number); TypeError for a non-str.
qstr qv_obj_str_get_qstr(qv_obj_t self_in);
// Both str or both bytes: equal when the hashes agree (if both are known)
// and the bytes match; two qstr words compare by number.
bool qv_obj_str_equal(qv_obj_t str1, qv_obj_t str2);
// The hash of a text for large hash tables, where the 8-bit hash would put
// every key on one of 255 start positions: the qstr hash function computed
// over 32 bits, folded to 21 bits. o is a qstr word or an object of type str
// or bytes; equal texts give equal hashes, and a heap string remembers its
// hash after the first call.
size_t qv_str_full_hash(qv_obj_t o);

// ---- printing ---------------------------------------------------------------------------

// The quoted form: repr of str (is_bytes false: bytes 0x80 and above are
// written raw) or the part after "b" of a bytes repr (is_bytes true).
void qv_str_print_quoted(const qv_print_t *print, const byte *data, size_t len, bool is_bytes);
// The JSON string form: double quotes, escapes for quote, backslash and
// control bytes.
void qv_str_print_json(const qv_print_t *print, const byte *data, size_t len);

// ---- slots and helpers shared with bytearray and array ----------------------------------

qv_obj_t qv_obj_str_make_new(const qv_obj_type_t *type, size_t n_args, size_t n_kw, const qv_obj_t *args);
qv_obj_t qv_obj_str_binary_op(qv_binary_op_t op, qv_obj_t lhs, qv_obj_t rhs);
// "format % args" for a str or bytes format.
qv_obj_t qv_obj_str_modulo_format(qv_obj_t format, qv_obj_t args);
// str.format: args[0] is the format string.
qv_obj_t qv_obj_str_format(size_t n_args, const qv_obj_t *args, qv_map_t *kwargs);

// The locals dicts of bytearray and array: slices of the shared method
// table, whose first two entries are append and extend of py/objarray.cpp.
extern const qv_obj_dict_t qv_obj_bytearray_locals_dict;
extern const qv_obj_dict_t qv_obj_array_locals_dict;

// The methods bytearray and memoryview share (hex, fromhex, decode).
extern const qv_obj_fun_builtin_var_t qv_obj_bytes_hex_as_str_obj;
extern const qv_obj_fun_builtin_var_t qv_obj_bytes_decode_obj;

// ---- shared by the string files (py/objstr.cpp, py/objstrunicode.cpp, py/objstringio.cpp) ----

// str or bytes for a str/bytes value (subclass instances included), else null.
const qv_obj_type_t *qv_str_native_type(qv_obj_t o);
// The bytes of a str/bytes value, or null for anything else.
const byte *qv_str_data_maybe(qv_obj_t o, size_t *len);
[[noreturn]] void qv_str_raise_implicit_conversion(qv_obj_t o);
[[noreturn]] void qv_str_raise_unicode_error();
// The escape of one character in a quoted form (ASCII escapes, else \x, \u
// or \U by size), and the quote character a text is printed with.
void qv_str_print_escape(const qv_print_t *print, unichar c, char quote);
char qv_str_choose_quote(const byte *data, size_t len);
// The interned one-character string whose UTF-8 sequence starts at start.
qv_obj_t qv_str_new_char(const byte *start);
// The start of character i (negative: from the end). A slice bound is
// clamped to the ends; an item index out of range is an IndexError.
const byte *qv_str_char_index_to_ptr(const byte *data, size_t len, qv_int_t i, bool is_slice);
// The subscr slot of type (str or bytes).
qv_obj_t qv_str_subscr(const qv_obj_type_t *type, qv_obj_t self_in, qv_obj_t index, qv_obj_t value);
// The buffer slot of str and bytes: read-only, typecode "B".
qv_int_t qv_str_get_buffer(qv_obj_t o, qv_buffer_info_t *bufinfo, qv_uint_t flags);
// First (direction > 0) or last occurrence of needle, or null.
const byte *qv_str_find_bytes(const byte *haystack, size_t hlen, const byte *needle, size_t nlen, int direction);

// The iterator of str and bytes, built in the caller's iteration buffer.
struct qv_str_it_t {
    qv_obj_base_t base;
    qv_iternext_fun_t iternext;
    qv_obj_t str;
    size_t cur; // byte offset
};
static_assert(sizeof(qv_str_it_t) <= sizeof(qv_obj_iter_buf_t), "fits the caller's iteration buffer");
qv_obj_t qv_str_new_iterator(qv_obj_t str, qv_iternext_fun_t iternext, qv_obj_iter_buf_t *iter_buf);

extern const qv_obj_dict_t qv_str_locals_dict;
extern const qv_obj_dict_t qv_bytes_locals_dict;

// ---- the io module ------------------------------------------------------------------------

// io.StringIO and io.BytesIO (py/objstringio.cpp). A stream may read a
// buffer it does not own: vstr is then a fixed vstr over ref_obj's bytes
// (ref_obj keeps them alive), copied at the first write.
struct qv_obj_stringio_t {
    qv_obj_base_t base;
    vstr_t *vstr; // null once closed
    size_t pos;   // byte position; may lie past the end
    qv_obj_t ref_obj;
};

extern const qv_obj_type_t qv_type_stringio;
extern const qv_obj_type_t qv_type_bytesio;
extern const qv_obj_module_t qv_module_io;
