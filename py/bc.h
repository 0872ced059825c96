// Frames of bytecode functions and the run-time side of the bytecode format.
//
// A frame (qv_code_state_t) is one allocation:
//
//     +-----------------------------+  <- frame start (Python stack or generator)
//     | fun_bc, ip, sp, n_state,    |
//     | exc_sp_idx, old_globals     |
//     +-----------------------------+
//     | state[0]                    |  value stack grows upwards from state[0]
//     |   ...                       |
//     | state[n_state - 1]          |  local 0; local i is state[n_state - 1 - i]
//     +-----------------------------+
//     | exc_stack[0 .. n_exc - 1]   |  exception-block entries, innermost last
//     +-----------------------------+
//
// The emitter sizes n_state as locals plus the maximum value-stack depth, so
// locals and stack never meet. sp points at the top value, one below state[0]
// when the stack is empty. A suspended generator keeps ip (next instruction),
// sp and exc_sp_idx (the number of live exception entries); a finished one
// has ip null. When an exception leaves the frame it is in state[0].
//
// Function data (the prelude, then bytecode), written by the emitter:
//   1. signature: bit-packed n_state - 1, n_exc_stack, scope flags,
//      positional, keyword-only and defaulted parameter counts;
//   2. size header: n_info (bytes of item 3) and n_cell (bytes of item 4);
//   3. code info: simple-name qstr index, parameter-name qstr indices
//      (positional then keyword-only), then the line-number table;
//   4. cell list: one local number per cell variable;
//   5. bytecode.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "py/obj.h"

struct qv_raw_code_t;
struct qv_obj_module_t;
struct qv_obj_fun_bc_t;

// Scope flags stored in the signature.
enum : uint8_t {
    QV_SCOPE_FLAG_GENERATOR = 0x01,
    QV_SCOPE_FLAG_VARKEYWORDS = 0x02,
    QV_SCOPE_FLAG_VARARGS = 0x04,
    QV_SCOPE_FLAG_DEFKWARGS = 0x08,
    QV_SCOPE_FLAG_ASYNC = 0x10,
};

// Constants shared by every function of one compiled module: bytecode holds
// indices into these tables. qstr_table[0] is the source file name.
struct qv_module_constants_t {
    uint16_t *qstr_table;
    qv_obj_t *obj_table;
};

struct qv_module_context_t {
    qv_obj_module_t *module;
    qv_module_constants_t constants;
};

enum qv_vm_return_kind_t {
    QV_VM_RETURN_NORMAL = 0,    // return value at *sp
    QV_VM_RETURN_YIELD = 1,     // yielded value at *sp, frame suspended
    QV_VM_RETURN_EXCEPTION = 2, // the exception in state[0]
};

// One exception block. Bit 1 of val_sp marks a finally or with block.
struct qv_exc_stack_t {
    const uint8_t *handler;
    qv_obj_t *val_sp;
    qv_obj_t prev_exc; // the exception its handler is handling, or null
};

constexpr uintptr_t QV_EXC_SP_FINALLY = 2;

inline bool qv_exc_is_finally(const qv_exc_stack_t *e) {
    return ((uintptr_t)e->val_sp & QV_EXC_SP_FINALLY) != 0;
}
inline qv_obj_t *qv_exc_val_sp(const qv_exc_stack_t *e) {
    return (qv_obj_t *)((uintptr_t)e->val_sp & ~QV_EXC_SP_FINALLY);
}

struct qv_code_state_t {
    qv_obj_fun_bc_t *fun_bc;
    const uint8_t *ip;
    qv_obj_t *sp;
    uint16_t n_state;
    uint16_t exc_sp_idx;
    union {
        // A frame run by a native call: the caller's globals, put back when
        // the activation ends.
        qv_obj_dict_t *old_globals;
        // A frame the interpreter loop pushed itself for a call from
        // bytecode: the calling frame, whose globals are its module's.
        qv_code_state_t *prev;
    };
    qv_obj_t state[]; // n_state words, then the exception stack
};

inline qv_exc_stack_t *qv_code_state_exc_stack(qv_code_state_t *cs) {
    return (qv_exc_stack_t *)(cs->state + cs->n_state);
}

// Bytes a frame needs for the given counts.
inline size_t qv_code_state_size(size_t n_state, size_t n_exc_stack) {
    return sizeof(qv_code_state_t) + n_state * sizeof(qv_obj_t) + n_exc_stack * sizeof(qv_exc_stack_t);
}

// ---- prelude decoding ------------------------------------------------------

struct qv_bytecode_signature_t {
    size_t n_state;
    size_t n_exc_stack;
    uint8_t scope_flags;
    size_t n_pos_args;
    size_t n_kwonly_args;
    size_t n_def_pos_args;
};

struct qv_bytecode_prelude_t {
    qv_bytecode_signature_t sig;
    const uint8_t *qstr_names;   // simple name, then parameter names (uint indices)
    const uint8_t *line_info;    // line-number table
    const uint8_t *line_info_end;
    const uint8_t *cells;        // n_cells local numbers
    size_t n_cells;
    const uint8_t *bytecode;     // first instruction
};

// Reads the signature at *ip and advances *ip past it. Inline: every call
// decodes it.
inline void qv_bytecode_decode_signature(const uint8_t **ip, qv_bytecode_signature_t *sig) {
    const uint8_t *p = *ip;
    uint8_t z = *p++;
    size_t n_state_minus_1 = (z >> 3) & 0xF;
    size_t n_exc_stack = (z >> 2) & 1;
    size_t n_pos_args = z & 3;
    size_t scope_flags = 0;
    size_t n_kwonly_args = 0;
    size_t n_def_pos_args = 0;
    // Each further byte carries one more bit of F, K, E, D and A and two of S.
    for (unsigned n = 0; z & 0x80; ++n) {
        z = *p++;
        if (n >= 14) {
            continue; // beyond any count a machine word holds; only from damaged data
        }
        scope_flags |= (size_t)((z >> 6) & 1) << n;
        n_state_minus_1 |= (size_t)((z >> 4) & 3) << (4 + 2 * n);
        n_kwonly_args |= (size_t)((z >> 3) & 1) << n;
        n_pos_args |= (size_t)((z >> 2) & 1) << (2 + n);
        n_exc_stack |= (size_t)((z >> 1) & 1) << (1 + n);
        n_def_pos_args |= (size_t)(z & 1) << n;
    }
    sig->n_state = n_state_minus_1 + 1;
    sig->n_exc_stack = n_exc_stack;
    sig->scope_flags = (uint8_t)scope_flags;
    sig->n_pos_args = n_pos_args;
    sig->n_kwonly_args = n_kwonly_args;
    sig->n_def_pos_args = n_def_pos_args;
    *ip = p;
}
// Reads the size header at *ip and advances past it.
inline void qv_bytecode_decode_size(const uint8_t **ip, size_t *n_info, size_t *n_cell) {
    const uint8_t *p = *ip;
    size_t info = 0;
    size_t cell = 0;
    uint8_t z;
    unsigned n = 0;
    do {
        z = *p++;
        // Bits beyond a machine word come only from damaged data.
        if (6 * n < 32) {
            info |= (size_t)((z >> 1) & 0x3F) << (6 * n);
        }
        if (n < 32) {
            cell |= (size_t)(z & 1) << n;
        }
        ++n;
    } while (z & 0x80);
    *n_info = info;
    *n_cell = cell;
    *ip = p;
}
void qv_bytecode_decode_prelude(const uint8_t *fun_data, qv_bytecode_prelude_t *prelude);
// Source line of the instruction at offset bc_offset from the first instruction.
size_t qv_bytecode_get_source_line(const uint8_t *line_info, const uint8_t *line_info_end, size_t bc_offset);

// ---- variable-length unsigned integers -------------------------------------

// 7-bit groups, most significant first, bit 7 set on all but the last byte.
inline size_t qv_decode_uint(const uint8_t **ptr) {
    size_t unum = 0;
    uint8_t b;
    do {
        b = *(*ptr)++;
        unum = (unum << 7) | (b & 0x7F);
    } while (b & 0x80);
    return unum;
}
inline size_t qv_decode_uint_value(const uint8_t *ptr) {
    return qv_decode_uint(&ptr);
}
inline const uint8_t *qv_decode_uint_skip(const uint8_t *ptr) {
    while (*ptr++ & 0x80) {
    }
    return ptr;
}
// Writes n at buf (at least 5 bytes) and returns the number of bytes written.
size_t qv_encode_uint(uint8_t *buf, size_t n);

// ---- running frames --------------------------------------------------------

// Prepares a frame whose fun_bc and n_state are set: binds the arguments,
// creates the cells, points ip at the first instruction, empties the stacks.
void qv_setup_code_state(qv_code_state_t *code_state, size_t n_args, size_t n_kw, const qv_obj_t *args);
// The same for a caller that has decoded the signature already; after_sig
// points just past it.
void qv_setup_code_state_from_sig(qv_code_state_t *code_state, const qv_bytecode_signature_t *sig,
                                  const uint8_t *after_sig, size_t n_args, size_t n_kw, const qv_obj_t *args);

qv_obj_t qv_obj_new_cell(qv_obj_t obj); // declared with the other cell functions in py/runtime.h

// True when a call passing n_args positional arguments and no keywords binds
// them one to one: no defaults needed, no *args, **kwargs or keyword-only
// parameters.
inline bool qv_bytecode_binds_exactly(const qv_bytecode_signature_t *sig, size_t n_args) {
    return n_args == sig->n_pos_args && sig->n_kwonly_args == 0 &&
           (sig->scope_flags & (QV_SCOPE_FLAG_VARARGS | QV_SCOPE_FLAG_VARKEYWORDS | QV_SCOPE_FLAG_DEFKWARGS)) == 0;
}
// Binds such a call: the n_prefix words at prefix (closed-over cells, a bound
// self), then the n_args words at args, become locals 0 .. n_pos - 1. The
// frame's fun_bc and n_state are set; after_sig points just past the signature.
QV_ALWAYSINLINE void qv_setup_code_state_exact(qv_code_state_t *code_state, const uint8_t *after_sig,
                                                      const qv_obj_t *prefix, size_t n_prefix, const qv_obj_t *args,
                                                      size_t n_args) {
    const size_t n_state = code_state->n_state;
    code_state->sp = &code_state->state[0] - 1;
    code_state->exc_sp_idx = 0;
    qv_obj_t *fast = &code_state->state[n_state - 1]; // local i is fast[-i]
    // Value stack and the other locals start empty. A plain loop: the
    // few words cost less than a call to memset, into which the compiler
    // would turn a loop it sees through.
    qv_obj_t *unbound = code_state->state;
    for (size_t n = n_state - n_prefix - n_args; n != 0; --n) {
        __asm__("" : "+r"(unbound));
        *unbound++ = QV_OBJ_NULL;
    }
    for (size_t i = 0; i < n_prefix; ++i) {
        *fast-- = prefix[i];
    }
    for (size_t i = 0; i < n_args; ++i) {
        *fast-- = args[i];
    }
    size_t n_info;
    size_t n_cell;
    qv_bytecode_decode_size(&after_sig, &n_info, &n_cell);
    const uint8_t *cells = after_sig + n_info;
    // Locals that inner functions close over become cells holding their value.
    fast = &code_state->state[n_state - 1];
    for (size_t i = 0; i < n_cell; ++i) {
        size_t local = cells[i];
        fast[-(qv_int_t)local] = qv_obj_new_cell(fast[-(qv_int_t)local]);
    }
    code_state->ip = cells + n_cell;
}

// Runs (or resumes) a frame. inject_exc is QV_OBJ_NULL, or an exception class
// or instance to raise where the frame resumes (generator throw).
qv_vm_return_kind_t qv_execute_bytecode(qv_code_state_t *code_state, qv_obj_t inject_exc);
