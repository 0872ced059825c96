// Encoders of the bytecode's variable-length forms, shared by the emitter
// and the tests that check its output. Each writes through put(byte), so the
// same code counts bytes in the sizing passes and writes them in the last.
// The decoders live with the interpreter (py/bc.h).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "py/misc.h"

// Unsigned varint: 7-bit groups, most significant first, bit 7 set on every
// byte but the last. 0 is 0x00; 200 is 0x81 0x48.
template <typename Put>
inline void qv_bc_encode_uint(Put put, size_t value) {
    byte groups[(sizeof(size_t) * 8 + 6) / 7];
    size_t n = 0;
    do {
        groups[n++] = value & 0x7F;
        value >>= 7;
    } while (value != 0);
    while (n > 1) {
        put((byte)(groups[--n] | 0x80));
    }
    put(groups[0]);
}

// Signed varint: as above, with bit 6 of the first byte as the sign. The
// minimal groups of the two's-complement value, plus a leading 0x00 (0x7F)
// group when a non-negative (negative) value's top group would read as the
// other sign. 100 is 0x80 0x64; -100 is 0xFF 0x1C.
template <typename Put>
inline void qv_bc_encode_sint(Put put, qv_int_t value) {
    byte groups[(sizeof(qv_int_t) * 8 + 6) / 7 + 1];
    size_t n = 0;
    qv_int_t v = value;
    // Arithmetic shifts until only sign bits remain.
    do {
        groups[n++] = (byte)(v & 0x7F);
        v >>= 7;
    } while (v != 0 && v != -1);
    if (value >= 0 && (groups[n - 1] & 0x40) != 0) {
        groups[n++] = 0x00;
    } else if (value < 0 && (groups[n - 1] & 0x40) == 0) {
        groups[n++] = 0x7F;
    }
    while (n > 1) {
        put((byte)(groups[--n] | 0x80));
    }
    put(groups[0]);
}

// The prelude signature. S = n_state - 1, E = n_exc_stack, F = scope flags
// (low 5 bits), A = positional, K = keyword-only and D = defaulted positional
// parameters. First byte: bit 7 more, bits 3-6 S, bit 2 E, bits 0-1 A. Each
// further byte: bit 6 F, bits 4-5 S, bit 3 K, bit 2 A, bit 1 E, bit 0 D.
template <typename Put>
inline void qv_bc_encode_signature(Put put, size_t n_state, size_t n_exc_stack, size_t scope_flags,
                                   size_t n_pos_args, size_t n_kwonly_args, size_t n_def_pos_args) {
    size_t S = n_state - 1;
    size_t E = n_exc_stack;
    size_t F = scope_flags & 0x1F;
    size_t A = n_pos_args;
    size_t K = n_kwonly_args;
    size_t D = n_def_pos_args;
    byte z = (byte)((S & 0xF) << 3 | (E & 1) << 2 | (A & 3));
    S >>= 4;
    E >>= 1;
    A >>= 2;
    while (S | E | F | A | K | D) {
        put((byte)(z | 0x80));
        z = (byte)((F & 1) << 6 | (S & 3) << 4 | (K & 1) << 3 | (A & 1) << 2 | (E & 1) << 1 | (D & 1));
        S >>= 2;
        E >>= 1;
        F >>= 1;
        A >>= 1;
        K >>= 1;
        D >>= 1;
    }
    put(z);
}

// The size header: six bits of n_info (bits 1-6) and one bit of n_cell
// (bit 0) per byte, least significant first, bit 7 set while more remain.
template <typename Put>
inline void qv_bc_encode_size(Put put, size_t n_info, size_t n_cell) {
    for (;;) {
        byte z = (byte)((n_info & 0x3F) << 1 | (n_cell & 1));
        n_info >>= 6;
        n_cell >>= 1;
        if ((n_info | n_cell) == 0) {
            put(z);
            return;
        }
        put((byte)(z | 0x80));
    }
}

// Line-number table steps covering `bytes` bytes of code and `lines` lines.
// One byte 0LLBBBBB skips up to 31 bytes and 3 lines; two bytes 1LLLBBBB
// LLLLLLLL skip up to 15 bytes and 2047 lines. Lines advance only once all
// bytes of a step are covered.
template <typename Put>
inline void qv_bc_encode_line_steps(Put put, size_t bytes, size_t lines) {
    while (bytes > 0 || lines > 0) {
        if (lines <= 6 || bytes > 15) {
            size_t b = bytes < 31 ? bytes : 31;
            size_t l = 0;
            if (b == bytes) {
                l = lines < 3 ? lines : 3;
            }
            put((byte)(l << 5 | b));
            bytes -= b;
            lines -= l;
        } else {
            size_t l = lines < 2047 ? lines : 2047;
            put((byte)(0x80 | (l >> 8) << 4 | bytes));
            put((byte)(l & 0xFF));
            bytes = 0;
            lines -= l;
        }
    }
}
