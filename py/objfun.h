// Function objects: bytecode functions, closures, cells, bound methods,
// checked functions and generators.
//
// A bytecode function is the same record whether it is plain, a generator
// function or an async function; only its type word differs (function,
// generator, coroutine). Its default arguments are copied into the record at
// creation: the positional defaults first, then, when the function has
// keyword-only defaults, the dict of them.
#pragma once

#include "py/bc.h"
#include "py/obj.h"
#include "py/pystack.h"

struct qv_raw_code_t;

struct qv_obj_fun_bc_t {
    qv_obj_base_t base;
    const qv_module_context_t *context;   // module globals and constant tables
    qv_raw_code_t *const *child_table;    // raw codes of nested functions
    const uint8_t *bytecode;              // prelude, then bytecode
    uint32_t call_info;                   // see qv_fun_bc_call_info_t; 0: decode the prelude
    qv_obj_t extra_args[];                // defaults, then the keyword-default dict
};

// What a call that binds its arguments one to one needs from the prelude,
// decoded once when the function object is made, for functions without
// cells, *args, **kwargs or keyword-only parameters whose counts fit.
// Zero for every other function: its calls decode the prelude.
struct qv_fun_bc_call_info_t {
    static constexpr unsigned POS_BITS = 8;    // positional parameters
    static constexpr unsigned EXC_BITS = 4;    // exception-stack entries
    static constexpr unsigned STATE_BITS = 10; // n_state
    static constexpr unsigned CODE_BITS = 10;  // offset of the first instruction
    static uint32_t n_pos(uint32_t info) {
        return info & ((1u << POS_BITS) - 1);
    }
    static uint32_t n_exc_stack(uint32_t info) {
        return (info >> POS_BITS) & ((1u << EXC_BITS) - 1);
    }
    static uint32_t n_state(uint32_t info) {
        return (info >> (POS_BITS + EXC_BITS)) & ((1u << STATE_BITS) - 1);
    }
    static uint32_t code_offset(uint32_t info) {
        return info >> (POS_BITS + EXC_BITS + STATE_BITS);
    }
};
static_assert(qv_fun_bc_call_info_t::POS_BITS + qv_fun_bc_call_info_t::EXC_BITS +
                      qv_fun_bc_call_info_t::STATE_BITS + qv_fun_bc_call_info_t::CODE_BITS ==
                  32,
              "the call info fills one word");

struct qv_obj_closure_t {
    qv_obj_base_t base;
    qv_obj_t fun;
    size_t n_closed;
    qv_obj_t closed[]; // cells, in the order the compiler lists them
};

struct qv_obj_cell_t {
    qv_obj_base_t base;
    qv_obj_t obj; // QV_OBJ_NULL when empty
};

struct qv_obj_bound_meth_t {
    qv_obj_base_t base;
    qv_obj_t meth;
    qv_obj_t self;
};

// A built-in function found on a built-in type itself (list.append): calling
// it checks that the first argument is exactly of that type.
struct qv_obj_checked_fun_t {
    qv_obj_base_t base;
    const qv_obj_type_t *type;
    qv_obj_t fun;
};

// A generator or coroutine: the suspended frame lives inside it.
struct qv_obj_gen_instance_t {
    qv_obj_base_t base;
    // None when idle with nothing pending, QV_OBJ_NULL while running, or an
    // exception stored by pend_throw.
    qv_obj_t pend_exc;
    qv_code_state_t code_state; // must be last: its state array follows
};

extern const qv_obj_type_t qv_type_fun_bc;
extern const qv_obj_type_t qv_type_gen_wrap;
extern const qv_obj_type_t qv_type_coro_wrap;
extern const qv_obj_type_t qv_type_closure;
extern const qv_obj_type_t qv_type_cell;
extern const qv_obj_type_t qv_type_bound_meth;
extern const qv_obj_type_t qv_type_checked_fun;
extern const qv_obj_type_t qv_type_gen_instance;
extern const qv_obj_type_t qv_type_coro_instance;

// def_args is null or two words: positional-defaults tuple (or null) and
// keyword-defaults dict (or null).
qv_obj_t qv_obj_new_fun_bc(const qv_obj_t *def_args, const uint8_t *fun_data, const qv_module_context_t *context,
                           qv_raw_code_t *const *child_table);
// The simple name of a bytecode function (also for generator and coroutine
// functions).
qstr qv_obj_fun_get_name(qv_obj_t fun);

// Allocates the frame of a call to self on the Python stack and binds the
// arguments: the n_prefix words at prefix (closed-over cells, a bound self),
// then the n_args positional words and n_kw (name, value) pairs at args.
// Null when a prefix is given and the arguments do not bind one to one (the
// caller then combines them). Raises as the caller (Python stack exhausted,
// argument errors). Inline: every call from bytecode comes here.
QV_ALWAYSINLINE qv_code_state_t *qv_fun_bc_push_frame(qv_obj_fun_bc_t *self, const qv_obj_t *prefix, size_t n_prefix,
                                                      size_t n_args, size_t n_kw, const qv_obj_t *args) {
    const uint32_t info = self->call_info;
    if (info != 0 && n_kw == 0 && n_prefix + n_args == qv_fun_bc_call_info_t::n_pos(info)) {
        // The common call, from what the function object decoded once.
        const size_t n_state = qv_fun_bc_call_info_t::n_state(info);
        qv_code_state_t *code_state = (qv_code_state_t *)qv_pystack_alloc(
            qv_code_state_size(n_state, qv_fun_bc_call_info_t::n_exc_stack(info)));
        code_state->fun_bc = self;
        code_state->n_state = (uint16_t)n_state;
        code_state->sp = &code_state->state[0] - 1;
        code_state->exc_sp_idx = 0;
        qv_obj_t *unbound = code_state->state;
        for (size_t n = n_state - n_prefix - n_args; n != 0; --n) {
            __asm__("" : "+r"(unbound)); // a plain loop, as in qv_setup_code_state_exact
            *unbound++ = QV_OBJ_NULL;
        }
        qv_obj_t *fast = &code_state->state[n_state - 1]; // local i is fast[-i]
        for (size_t i = 0; i < n_prefix; ++i) {
            *fast-- = prefix[i];
        }
        for (size_t i = 0; i < n_args; ++i) {
            *fast-- = args[i];
        }
        code_state->ip = self->bytecode + qv_fun_bc_call_info_t::code_offset(info);
        return code_state;
    }
    const uint8_t *after_sig = self->bytecode;
    qv_bytecode_signature_t sig;
    qv_bytecode_decode_signature(&after_sig, &sig);
    const bool exact = n_kw == 0 && qv_bytecode_binds_exactly(&sig, n_prefix + n_args);
    if (!exact && n_prefix != 0) {
        return nullptr;
    }
    qv_code_state_t *code_state =
        (qv_code_state_t *)qv_pystack_alloc(qv_code_state_size(sig.n_state, sig.n_exc_stack));
    code_state->fun_bc = self;
    code_state->n_state = (uint16_t)sig.n_state;
    if (exact) {
        qv_setup_code_state_exact(code_state, after_sig, prefix, n_prefix, args, n_args);
    } else {
        qv_setup_code_state_from_sig(code_state, &sig, after_sig, n_args, n_kw, args);
    }
    return code_state;
}
