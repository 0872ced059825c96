// Small utilities shared by the whole interpreter: machine integer types,
// assertions, the allocation front end with its typed macros, and the UTF-8
// and character-class helpers.
//
// Memory rule: everything Python-visible lives on the GC heap and is obtained
// through the functions below, never through new/delete or the C library's
// malloc. The raising forms (m_malloc, m_new ...) raise MemoryError through the
// non-local return and never return null for a non-zero size; the _maybe forms
// return null instead. A size of 0 always gives null without raising.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "py/qvconfig.h"

static_assert(sizeof(void *) == QV_BYTES_PER_WORD, "the object word holds a pointer: build for a 32-bit target");

// ---- machine integers and small helpers ------------------------------------------------

typedef intptr_t qv_int_t;   // signed machine word
typedef uintptr_t qv_uint_t; // unsigned machine word
typedef uint8_t byte;

#define QV_ARRAY_SIZE(a) (sizeof(a) / sizeof((a)[0]))
#define QV_ALIGN_UP(x, a) (((x) + ((a) - 1)) & ~((a) - 1))
#define QV_ALIGN_DOWN(x, a) ((x) & ~((a) - 1))
#define QV_STRINGIFY_HELPER(x) #x
#define QV_STRINGIFY(x) QV_STRINGIFY_HELPER(x)

#define QV_LIKELY(x) __builtin_expect(!!(x), 1)
#define QV_UNLIKELY(x) __builtin_expect(!!(x), 0)
#define QV_NOINLINE __attribute__((noinline))
#define QV_ALWAYSINLINE inline __attribute__((always_inline))

// ---- assertions -------------------------------------------------------------------------

// QV_ASSERT states an invariant of the code itself; bad input must never reach
// one (bad input raises a Python exception instead). Compiled out unless
// QV_DEBUG. A failure stops the firmware: there is no sound way to go on.
[[noreturn]] void qv_assert_fail(const char *file, int line, const char *expr);
#if QV_DEBUG
#define QV_ASSERT(cond) ((cond) ? (void)0 : qv_assert_fail(__FILE__, __LINE__, #cond))
#else
#define QV_ASSERT(cond) ((void)0)
#endif

// ---- allocation front end (py/malloc.cpp over py/gc.cpp) -------------------------------

void *m_malloc(size_t num_bytes);                      // scanned; raises
void *m_malloc0(size_t num_bytes);                     // same (every block is zeroed anyway)
void *m_malloc_maybe(size_t num_bytes);                // scanned; null on failure
void *m_malloc_with_finaliser(size_t num_bytes);       // scanned, finaliser bit set; raises
void *m_malloc_without_collect(size_t num_bytes);      // never scanned (byte buffers); raises
void *m_malloc_maybe_without_collect(size_t num_bytes); // never scanned; null on failure
void *m_realloc(void *ptr, size_t new_num_bytes);      // may move; raises unless new size is 0
void *m_realloc_maybe(void *ptr, size_t new_num_bytes, bool allow_move); // null on failure
void m_free(void *ptr);
// Raises MemoryError: the heap-locked message when the heap is locked,
// otherwise the message naming the number of bytes that could not be had.
[[noreturn]] void m_malloc_fail(size_t num_bytes);

// Element count times element size, raising MemoryError when the product does
// not fit a machine word (counts can come from outside: file headers, wire data).
inline size_t qv_mul_size_checked(size_t elem_size, size_t num) {
    size_t total;
    if (__builtin_mul_overflow(elem_size, num, &total)) {
        m_malloc_fail(SIZE_MAX);
    }
    return total;
}

// A header of header_size bytes followed by num elements, checked in full:
// the product and the sum (a product just below the word's limit plus a
// header would wrap to a tiny block).
inline size_t qv_var_size_checked(size_t header_size, size_t elem_size, size_t num) {
    size_t total;
    if (__builtin_add_overflow(header_size, qv_mul_size_checked(elem_size, num), &total)) {
        m_malloc_fail(SIZE_MAX);
    }
    return total;
}

#define m_new(type, num) ((type *)m_malloc(qv_mul_size_checked(sizeof(type), (num))))
#define m_new0(type, num) ((type *)m_malloc0(qv_mul_size_checked(sizeof(type), (num))))
#define m_new_maybe(type, num) ((type *)m_malloc_maybe(qv_mul_size_checked(sizeof(type), (num))))
#define m_new_obj(type) (m_new(type, 1))
#define m_new_obj_maybe(type) (m_new_maybe(type, 1))
#define m_new_obj_with_finaliser(type) ((type *)m_malloc_with_finaliser(sizeof(type)))
// A record followed by num trailing elements (a flexible array member).
#define m_new_obj_var(obj_type, var_type, num) \
    ((obj_type *)m_malloc(qv_var_size_checked(sizeof(obj_type), sizeof(var_type), (num))))
#define m_new_obj_var_maybe(obj_type, var_type, num) \
    ((obj_type *)m_malloc_maybe(qv_var_size_checked(sizeof(obj_type), sizeof(var_type), (num))))
#define m_renew(type, ptr, old_num, new_num) \
    ((type *)m_realloc((ptr), qv_mul_size_checked(sizeof(type), (new_num))))
#define m_renew_maybe(type, ptr, old_num, new_num, allow_move) \
    ((type *)m_realloc_maybe((ptr), qv_mul_size_checked(sizeof(type), (new_num)), (allow_move)))
#define m_del(type, ptr, num) m_free(ptr)
#define m_del_obj(type, ptr) m_free(ptr)
#define m_del_var(obj_type, var_type, num, ptr) m_free(ptr)

// ---- characters and UTF-8 (py/unicode.cpp) ---------------------------------------------

// A decoded character (a code point), or the lexer's end-of-input marker.
typedef uint32_t unichar;

// Character classes of ASCII; any code point 128 or above belongs to none.
bool unichar_isspace(unichar c);
bool unichar_isalpha(unichar c);
bool unichar_isprint(unichar c);
bool unichar_isdigit(unichar c);
bool unichar_isxdigit(unichar c);
bool unichar_isident(unichar c); // letter, digit or "_"
bool unichar_isupper(unichar c);
bool unichar_islower(unichar c);
unichar unichar_tolower(unichar c);
unichar unichar_toupper(unichar c);
qv_uint_t unichar_xdigit_value(unichar c); // "0"-"9" -> 0-9, letters -> 10-15

// The character whose UTF-8 sequence starts at s.
unichar utf8_get_char(const byte *s);
// The start of the character after the one at s.
const byte *utf8_next_char(const byte *s);
// The character index of p within the text starting at s.
size_t utf8_ptr_to_index(const byte *s, const byte *p);
// Number of characters in len bytes of UTF-8.
size_t utf8_charlen(const byte *str, size_t len);
// True only for well-formed UTF-8 (lead bytes up to 0xF7; overlong forms and
// surrogates are not rejected).
bool utf8_check(const byte *p, size_t len);
inline bool utf8_is_nonascii(byte b) {
    return b & 0x80;
}
inline bool utf8_is_continuation(byte b) {
    return (b & 0xC0) == 0x80;
}
