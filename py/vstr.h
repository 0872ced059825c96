// Growable byte strings.
//
// A vstr_t is a byte buffer with a length, used by the lexer, string builders,
// printers and I/O. The content is bytes, normally UTF-8, and is not kept
// NUL-terminated except by vstr_null_terminated_str.
//
// Two modes:
// - growable: buf is a GC heap block; growth reallocates it (MemoryError when
//   the heap is exhausted);
// - fixed: buf is the caller's memory (fixed_buf true), never reallocated or
//   freed; any growth past alloc raises RuntimeError with no message.
// Growth to hold len + n bytes allocates ((len + n) rounded down to 8) + 24.
#pragma once

#include "py/misc.h"
#include "py/print.h"

struct vstr_t {
    size_t alloc; // bytes allocated
    size_t len;   // bytes used
    char *buf;
    bool fixed_buf;
};

void vstr_init(vstr_t *vstr, size_t alloc); // an alloc of 0 becomes 1
void vstr_init_len(vstr_t *vstr, size_t len); // len bytes (uninitialised) in use
void vstr_init_fixed_buf(vstr_t *vstr, size_t alloc, char *buf);
// A vstr and a sink that appends to it.
void vstr_init_print(vstr_t *vstr, size_t alloc, qv_print_t *print);
void vstr_clear(vstr_t *vstr); // frees an owned buffer; buf becomes null
vstr_t *vstr_new(size_t alloc);
void vstr_free(vstr_t *vstr);

inline void vstr_reset(vstr_t *vstr) {
    vstr->len = 0;
}
inline char *vstr_str(vstr_t *vstr) {
    return vstr->buf;
}
inline size_t vstr_len(const vstr_t *vstr) {
    return vstr->len;
}

// Makes room for size more bytes.
void vstr_ensure_extra(vstr_t *vstr, size_t size);
// Grows the allocation by exactly size bytes; returns the new space.
char *vstr_extend(vstr_t *vstr, size_t size);
// Reserves len bytes at the end (they count as used); returns them.
char *vstr_add_len(vstr_t *vstr, size_t len);
// Writes a NUL after the content (growing by one byte if full); returns buf.
char *vstr_null_terminated_str(vstr_t *vstr);

void vstr_add_byte(vstr_t *vstr, byte b);
void vstr_add_char(vstr_t *vstr, unichar chr); // UTF-8, code points up to 0x10FFFF
void vstr_add_str(vstr_t *vstr, const char *str);
void vstr_add_strn(vstr_t *vstr, const char *str, size_t len);
// Insert one byte at a byte position clamped to the length (the character is
// stored as one byte, not encoded).
void vstr_ins_byte(vstr_t *vstr, size_t byte_pos, byte b);
void vstr_ins_char(vstr_t *vstr, size_t byte_pos, unichar chr);
void vstr_cut_tail_bytes(vstr_t *vstr, size_t bytes_to_cut); // not below 0
// Removes bytes_to_cut bytes at byte_pos; nothing past the end; truncates
// at byte_pos when the range reaches the end.
void vstr_cut_out_bytes(vstr_t *vstr, size_t byte_pos, size_t bytes_to_cut);

void vstr_printf(vstr_t *vstr, const char *fmt, ...);
void vstr_vprintf(vstr_t *vstr, const char *fmt, va_list ap);
