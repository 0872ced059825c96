// Interned strings ("qstrs").
//
// A qstr is the number of an interned string. Numbers are dense: a string's
// number is the count of strings in all older pools plus its index in its own
// pool. Two constant pools are built into the firmware:
//   - the static pool, numbers 0 .. QV_STATIC_QSTR_COUNT - 1, in a fixed order
//     that compiled-module files and other code rely on;
//   - the sorted pool, every other name the firmware's code uses, in ascending
//     byte order (lookups bisect it).
// Pools created at run time live on the GC heap and vanish with it, so numbers
// from QV_QSTRnumber_of upwards are valid for one run only.
//
// Naming qstrs in code: write QV_QSTR_<name> and the build-time generator
// (tools/gen_qstr.py) puts <name> into the constant pools. For a text that is
// not an identifier, spell each other character as an escape word between
// underscores, for example:
//     QV_QSTR__lt_module_gt_   "<module>"
//     QV_QSTR_utf_hyphen_8     "utf-8"
//     QV_QSTR__percent_hash_o  "%#o"   (adjacent escapes share one underscore)
//     QV_QSTR__slash_lib       "/lib"
//     QV_QSTR_                 ""      (the empty string)
// An escape word is only recognised where its opening underscore does not
// follow another underscore (or directly follows an escape), so dunder names
// such as __lt__ and __hash__ stay literal. tools/gen_qstr.py holds the table
// of escape words (space, bang, dquote, hash, dollar, percent, amp, squote,
// lparen, rparen, star, plus, comma, hyphen, dot, slash, colon, semicolon, lt,
// equals, gt, question, atsign, lbracket, backslash, rbracket, caret,
// backquote, lbrace, pipe, rbrace, tilde, newline, cr, tab).
#pragma once

#include "py/misc.h"

typedef size_t qstr;
typedef uint8_t qstr_hash_t; // never 0
typedef uint8_t qstr_len_t;  // bytes; interned strings are at most 255 bytes long

// The qstr numbers of the constant pools, generated from the firmware's
// sources: QV_QSTRnull (0, no string), QV_QSTR_ (1, ""), QV_QSTR___dir__ (2) ...
enum : uint16_t {
#define QDEF0(id, hash, len, str) id,
#define QDEF1(id, hash, len, str) id,
#include "genhdr/qstrdefs.generated.h"
#undef QDEF0
#undef QDEF1
    QV_QSTRnumber_of, // the first number of the run-time pools
};

// Size of the static pool (its order is fixed; see tools/gen_qstr.py).
#define QV_STATIC_QSTR_COUNT (217)

// A pool of interned strings. The text pointers follow the record directly
// (qstr_pool_texts), so a run-time pool is one heap block: this header, alloc
// text pointers, alloc hashes, alloc lengths.
struct qstr_pool_t {
    const qstr_pool_t *prev;    // next older pool, null for the oldest
    size_t total_prev_len : 31; // strings in all older pools
    size_t is_sorted : 1;       // ascending byte order: lookups may bisect
    size_t alloc;               // capacity in strings
    size_t len;                 // strings present
    qstr_hash_t *hashes;
    qstr_len_t *lengths;
};
static_assert(sizeof(qstr_pool_t) == 6 * sizeof(void *), "pool header is six words");

inline const char **qstr_pool_texts(qstr_pool_t *pool) {
    return reinterpret_cast<const char **>(pool + 1);
}
inline const char *const *qstr_pool_texts(const qstr_pool_t *pool) {
    return reinterpret_cast<const char *const *>(pool + 1);
}

// Called at the start and at the end of every run: forgets the run-time pools.
void qstr_init();
void qstr_reset();

// The hash of len bytes: h = 5381; h = h * 33 ^ byte; the low 8 bits, 0 -> 1.
qstr_hash_t qstr_compute_hash(const byte *data, size_t len);

qstr qstr_find_strn(const char *str, size_t len); // QV_QSTRnull when absent
// The same for a non-empty text whose qstr_compute_hash the caller has.
qstr qstr_find_strn_hashed(const char *str, size_t len, qstr_hash_t hash);
qstr qstr_from_strn(const char *str, size_t len); // interns when absent; raises
qstr qstr_from_ascii_char(byte c);                // the one-character text c (below 0x80)
qstr qstr_from_str(const char *str);

qstr_hash_t qstr_hash(qstr q);
size_t qstr_len(qstr q);
const char *qstr_str(qstr q); // NUL-terminated
const byte *qstr_data(qstr q, size_t *len);
