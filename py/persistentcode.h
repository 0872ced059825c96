// Compiled-module (.qvy) files: the loader.
//
// A .qvy file holds a module's bytecode as the compiler makes it, with the
// module's qstr and constant tables, so that the board can run a module
// without compiling it. Layout (integers are the bytecode's unsigned
// variable-length encoding, 7-bit groups, most significant first):
//
//   header     "T", version 6, flags (bits 0-1 sub-version 3, bits 2-7 the
//              native architecture, 0), bits of a small integer (<= 31)
//   n_qstr, n_obj
//   n_qstr qstr entries: odd v = static qstr v >> 1; even v = v >> 1 bytes
//              of text and a NUL
//   n_obj constants: a kind byte (QV_PERSISTENT_OBJ_*) and its data
//   raw code:  kind_len (bits 0-1 kind 0, bit 2 has children, bits 3.. the
//              length of the function data), the data, then when it has
//              children their count and the children in the same form
//
// The file comes from outside, so the loader trusts nothing in it: every
// length is read against the end of the file, every table index and jump
// target in the bytecode is checked against the tables and the code before
// the code can run, and a bad or truncated file raises ValueError.
#pragma once

#include "py/bc.h"
#include "py/emitglue.h"
#include "py/reader.h"

// The header's fixed bytes.
#define QV_PERSISTENT_MAGIC ('T')
#define QV_PERSISTENT_VERSION (6)
#define QV_PERSISTENT_SUB_VERSION (3)
#define QV_PERSISTENT_SMALL_INT_BITS (31)

enum qv_persistent_obj_kind_t : uint8_t {
    QV_PERSISTENT_OBJ_FUN_TABLE = 0, // never in a file
    QV_PERSISTENT_OBJ_NONE = 1,
    QV_PERSISTENT_OBJ_FALSE = 2,
    QV_PERSISTENT_OBJ_TRUE = 3,
    QV_PERSISTENT_OBJ_ELLIPSIS = 4,
    QV_PERSISTENT_OBJ_STR = 5,     // uint length, UTF-8 bytes, NUL
    QV_PERSISTENT_OBJ_BYTES = 6,   // uint length, bytes, NUL
    QV_PERSISTENT_OBJ_INT = 7,     // uint length, decimal text
    QV_PERSISTENT_OBJ_FLOAT = 8,   // uint length, decimal text
    QV_PERSISTENT_OBJ_COMPLEX = 9, // uint length, text with a j suffix
    QV_PERSISTENT_OBJ_TUPLE = 10,  // uint count, then the items
};

struct qv_compiled_module_t {
    qv_module_context_t *context; // in: its module; out: its constant tables
    qv_raw_code_t *rc;            // out: the module's outer raw code
};

// Loads a whole file from reader, which is closed whatever happens.
void qv_raw_code_load(qv_reader_t *reader, qv_compiled_module_t *cm);
// The same from a file opened through the virtual filesystem.
void qv_raw_code_load_file(qstr filename, qv_compiled_module_t *cm);
// The same from len bytes in memory (not copied; they must outlive the load).
void qv_raw_code_load_mem(const byte *buf, size_t len, qv_compiled_module_t *cm);

// The body function of the .qvy module in filename, with globals as its
// globals (as qv_compile makes it for source).
qv_obj_t qv_persistent_load_module_fun(qstr filename, qv_obj_dict_t *globals);
