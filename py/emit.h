// The bytecode emitter: the compiler's one back end.
//
// The compiler drives the emitter with one call per operation; the emitter
// writes the variable-length bytecode (opcodes in py/bc0.h), counts the
// value-stack depth that sizes each frame, writes the prelude (signature,
// size header, names, line table, cell list) and finally attaches the code
// to the scope's raw-code record.
//
// Every scope runs through the passes below. In the scope pass the emitter
// writes and counts nothing. From the stack-size pass on, label offsets are
// recorded; jumps are three bytes until the code-size pass, after which each
// jump is sized from the latest recorded offset of its label. A jump never
// grows from one pass to the next, so labels only move backwards; the emit
// pass is repeated until the sizes stop changing, and then every offset that
// was written is exact.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "py/emitglue.h"
#include "py/map.h"
#include "py/obj.h"
#include "py/qstr.h"

struct scope_t;

enum qv_pass_kind_t : uint8_t {
    QV_PASS_SCOPE = 1,      // name classification only
    QV_PASS_STACK_SIZE = 2, // counts the maximum stack depth
    QV_PASS_CODE_SIZE = 3,  // sizes jumps and the whole code
    QV_PASS_EMIT = 4,       // writes the code, repeated until sizes settle
};

// Identifier operations by kind of name.
enum : uint8_t {
    QV_EMIT_IDOP_LOCAL_FAST = 0,  // a local slot
    QV_EMIT_IDOP_LOCAL_DEREF = 1, // the contents of a cell in a local slot
};
enum : uint8_t {
    QV_EMIT_IDOP_GLOBAL_NAME = 0,   // locals, globals, builtins
    QV_EMIT_IDOP_GLOBAL_GLOBAL = 1, // globals, builtins
};

// Kinds of attribute and subscript operations.
enum : uint8_t {
    QV_EMIT_ATTR_LOAD = 0,
    QV_EMIT_ATTR_STORE = 1,
    QV_EMIT_ATTR_DELETE = 2,
};
enum : uint8_t {
    QV_EMIT_SUBSCR_LOAD = 0,
    QV_EMIT_SUBSCR_STORE = 1,
    QV_EMIT_SUBSCR_DELETE = 2,
};

// Kinds of built collections.
enum : uint8_t {
    QV_EMIT_BUILD_TUPLE = 0,
    QV_EMIT_BUILD_LIST = 1,
    QV_EMIT_BUILD_MAP = 2,
    QV_EMIT_BUILD_SET = 3,
    QV_EMIT_BUILD_SLICE = 4,
};

// Kinds of exception blocks (also the compiler's level steps).
enum : uint8_t {
    QV_EMIT_SETUP_BLOCK_WITH = 0,
    QV_EMIT_SETUP_BLOCK_EXCEPT = 1,
    QV_EMIT_SETUP_BLOCK_FINALLY = 2,
};

enum : uint8_t {
    QV_EMIT_YIELD_VALUE = 0,
    QV_EMIT_YIELD_FROM = 1,
};

enum : uint8_t {
    QV_EMIT_IMPORT_NAME = 0,
    QV_EMIT_IMPORT_FROM = 1,
    QV_EMIT_IMPORT_STAR = 2,
};

// Call star flags: at least one * or ** argument, so the VAR_KW form with a
// star bitmap on top of the arguments is used.
#define QV_EMIT_STAR_FLAG_SINGLE (0x01)
#define QV_EMIT_STAR_FLAG_DOUBLE (0x02)

// A break label may carry this flag: break out of a for loop, so the 4 slots
// of its iterator must be popped as well.
#define QV_EMIT_BREAK_FROM_FOR (0x8000)

// Number of value-stack slots an iterator kept on the stack occupies.
#define QV_OBJ_ITER_BUF_NSLOTS (4)

// State shared by all scopes of one compilation.
struct qv_emit_common_t {
    qv_pass_kind_t pass;
    uint16_t ct_cur_child;   // children made so far in the current scope
    qv_raw_code_t **children; // the current scope's child table
    qv_map_t qstr_map;       // qstr word -> small-integer index; source name is 0
    size_t const_obj_len;
    size_t const_obj_alloc;
    qv_obj_t *const_obj_list; // constants in the order of their indices
};

// Per-scope emitter state (one is reused for every scope).
struct emit_t {
    qv_pass_kind_t pass;
    bool suppress; // after an unconditional transfer: drop jumps until the next label
    bool overflow; // a jump offset did not fit 15 bits
    bool too_big;  // the frame would not fit its 16-bit counters
    bool stack_underflow; // the depth went below 0 (only after a compile error)
    int stack_size; // current value-stack depth
    qv_emit_common_t *emit_common;
    scope_t *scope;

    size_t last_source_line_offset;
    size_t last_source_line;

    size_t max_num_labels;
    size_t *label_offsets;

    size_t code_info_offset;
    size_t code_info_size;
    size_t bytecode_offset;
    size_t bytecode_size;
    byte *code_base; // code info then bytecode, allocated after the code-size pass
    size_t code_base_alloc;
    size_t code_info_start; // where the simple name begins: n_info counts from here

    size_t n_info;
    size_t n_cell;
    size_t header_n_info; // the values written in this pass's size header
    size_t header_n_cell;

    // One bit per jump of the scope: it used the three-byte form in the last
    // sizing pass. A jump never grows back, which keeps labels moving backwards.
    size_t jump_count;
    size_t jump_bits_alloc; // bytes
    byte *jump_is_long;

    byte dummy[8]; // target of writes in the counting passes
};

// ---- the emitter's life -------------------------------------------------------

emit_t *qv_emit_bc_new(qv_emit_common_t *emit_common, size_t max_num_labels);
void qv_emit_bc_free(emit_t *emit);

void qv_emit_bc_start_pass(emit_t *emit, qv_pass_kind_t pass, scope_t *scope);
// Returns false when the emit pass must run again (sizes changed). Raises
// RuntimeError for a jump that does not fit.
bool qv_emit_bc_end_pass(emit_t *emit);
void qv_emit_bc_adjust_stack_size(emit_t *emit, int delta);
void qv_emit_bc_set_source_line(emit_t *emit, size_t line);

// ---- shared tables (py/emitcommon.cpp) -----------------------------------------

void qv_emit_common_init(qv_emit_common_t *common, qstr source_file);
// Index of a qstr in the module's qstr table (added when new).
size_t qv_emit_common_use_qstr(qv_emit_common_t *common, qstr qst);
// Index of a constant in the module's constant table: an equal constant of the
// same type (floats with the same sign) is shared.
size_t qv_emit_common_use_const_obj(qv_emit_common_t *common, qv_obj_t obj);
// Fills the context's qstr and constant tables from the shared state.
void qv_emit_common_populate_module_context(qv_emit_common_t *common, qv_module_context_t *context);

// Load, store or delete a name by the kind the scope analysis gave it.
enum qv_emit_id_op_t : uint8_t {
    QV_EMIT_ID_LOAD,
    QV_EMIT_ID_STORE,
    QV_EMIT_ID_DELETE,
};
void qv_emit_common_id_op(emit_t *emit, scope_t *scope, qstr qst, qv_emit_id_op_t op);

// ---- operations ----------------------------------------------------------------

void qv_emit_bc_load_const_tok(emit_t *emit, int tok);
void qv_emit_bc_load_const_small_int(emit_t *emit, qv_int_t arg);
void qv_emit_bc_load_const_str(emit_t *emit, qstr qst);
void qv_emit_bc_load_const_obj(emit_t *emit, qv_obj_t obj);
void qv_emit_bc_load_null(emit_t *emit);

void qv_emit_bc_load_local(emit_t *emit, qstr qst, size_t local_num, int kind);
void qv_emit_bc_store_local(emit_t *emit, qstr qst, size_t local_num, int kind);
void qv_emit_bc_delete_local(emit_t *emit, qstr qst, size_t local_num, int kind);
void qv_emit_bc_load_global(emit_t *emit, qstr qst, int kind);
void qv_emit_bc_store_global(emit_t *emit, qstr qst, int kind);
void qv_emit_bc_delete_global(emit_t *emit, qstr qst, int kind);

void qv_emit_bc_load_method(emit_t *emit, qstr qst, bool is_super);
void qv_emit_bc_load_build_class(emit_t *emit);
void qv_emit_bc_attr(emit_t *emit, qstr qst, int kind);
void qv_emit_bc_subscr(emit_t *emit, int kind);

void qv_emit_bc_dup_top(emit_t *emit);
void qv_emit_bc_dup_top_two(emit_t *emit);
void qv_emit_bc_pop_top(emit_t *emit);
void qv_emit_bc_rot_two(emit_t *emit);
void qv_emit_bc_rot_three(emit_t *emit);

void qv_emit_bc_label_assign(emit_t *emit, size_t label);
void qv_emit_bc_jump(emit_t *emit, size_t label);
void qv_emit_bc_pop_jump_if(emit_t *emit, bool cond, size_t label);
void qv_emit_bc_jump_if_or_pop(emit_t *emit, bool cond, size_t label);
// label may carry QV_EMIT_BREAK_FROM_FOR.
void qv_emit_bc_unwind_jump(emit_t *emit, size_t label, size_t except_depth);
void qv_emit_bc_setup_block(emit_t *emit, size_t label, int kind);
void qv_emit_bc_with_cleanup(emit_t *emit, size_t label);
void qv_emit_bc_end_finally(emit_t *emit);
void qv_emit_bc_get_iter(emit_t *emit, bool use_stack);
void qv_emit_bc_for_iter(emit_t *emit, size_t label);
void qv_emit_bc_for_iter_end(emit_t *emit);
void qv_emit_bc_pop_except_jump(emit_t *emit, size_t label);
void qv_emit_bc_start_except_handler(emit_t *emit);
void qv_emit_bc_end_except_handler(emit_t *emit);

void qv_emit_bc_unary_op(emit_t *emit, qv_unary_op_t op);
void qv_emit_bc_binary_op(emit_t *emit, qv_binary_op_t op);
void qv_emit_bc_build(emit_t *emit, size_t n_args, int kind);
void qv_emit_bc_store_map(emit_t *emit);
// kind is the comprehension's scope kind; stack_index the collection's
// distance below the top value.
void qv_emit_bc_store_comp(emit_t *emit, int scope_kind, size_t stack_index);
void qv_emit_bc_unpack_sequence(emit_t *emit, size_t n_args);
void qv_emit_bc_unpack_ex(emit_t *emit, size_t n_left, size_t n_right);

void qv_emit_bc_make_function(emit_t *emit, scope_t *scope, size_t n_pos_defaults, size_t n_kw_defaults);
void qv_emit_bc_make_closure(emit_t *emit, scope_t *scope, size_t n_closed_over, size_t n_pos_defaults,
                             size_t n_kw_defaults);
void qv_emit_bc_call_function(emit_t *emit, size_t n_positional, size_t n_keyword, int star_flags);
void qv_emit_bc_call_method(emit_t *emit, size_t n_positional, size_t n_keyword, int star_flags);
void qv_emit_bc_return_value(emit_t *emit);
void qv_emit_bc_raise_varargs(emit_t *emit, size_t n_args);
void qv_emit_bc_yield(emit_t *emit, int kind);
void qv_emit_bc_import(emit_t *emit, qstr qst, int kind);
