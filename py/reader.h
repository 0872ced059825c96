// Byte readers: the only input interface of the lexer.
//
// A reader hands out one byte at a time and is closed exactly once (by
// qv_lexer_free). The end of input is QV_READER_EOF, returned for ever once
// reached.
#pragma once

#include <stddef.h>

#include "py/misc.h"
#include "py/port.h"
#include "py/qstr.h"

#define QV_READER_EOF ((qv_uint_t)-1)

struct qv_reader_t {
    void *data;
    qv_uint_t (*readbyte)(void *data); // 0..255, or QV_READER_EOF
    void (*close)(void *data);
};

// Ownership of a memory reader's buffer (its free_len word).
#define QV_READER_MEM_NOT_OWNED ((size_t)0)
#define QV_READER_MEM_IN_ROM ((size_t)-1) // read-only memory, not owned
// Any other value: the buffer is owned, that many bytes long, and freed on close.

// State of a reader over a buffer in memory; lives on the GC heap.
struct qv_reader_mem_t {
    size_t free_len;
    const byte *beg;
    const byte *cur;
    const byte *end;
};

// A reader over len bytes at buf. free_len as above.
void qv_reader_new_mem(qv_reader_t *reader, const byte *buf, size_t len, size_t free_len);
