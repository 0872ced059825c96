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

struct qv_raw_code_t;

struct qv_obj_fun_bc_t {
    qv_obj_base_t base;
    const qv_module_context_t *context;   // module globals and constant tables
    qv_raw_code_t *const *child_table;    // raw codes of nested functions
    const uint8_t *bytecode;              // prelude, then bytecode
    qv_obj_t extra_args[];                // defaults, then the keyword-default dict
};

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
