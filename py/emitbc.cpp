// The bytecode emitter (see py/emit.h for the passes and py/bc0.h for the
// instruction set).
#include "py/emitbc.h"

#include <string.h>

#include "py/bc0.h"
#include "py/emit.h"
#include "py/runtime.h"
#include "py/scope.h"

// The label table holds offsets; a label not yet assigned in any pass.
static constexpr size_t LABEL_UNASSIGNED = (size_t)-1;

emit_t *qv_emit_bc_new(qv_emit_common_t *emit_common, size_t max_num_labels) {
    emit_t *emit = m_new0(emit_t, 1);
    emit->emit_common = emit_common;
    emit->max_num_labels = max_num_labels;
    // At least one entry, so that an empty table is never a null pointer.
    emit->label_offsets = m_new(size_t, max_num_labels + 1);
    return emit;
}

void qv_emit_bc_free(emit_t *emit) {
    m_del(size_t, emit->label_offsets, emit->max_num_labels + 1);
    m_del(byte, emit->jump_is_long, emit->jump_bits_alloc);
    m_del_obj(emit_t, emit);
}

// ---- the two write cursors ---------------------------------------------------

// In the counting passes, and should a pass ever write past the sizes the
// buffer was made for, bytes go to the dummy area and only the cursor moves.
static byte *code_info_cursor(emit_t *emit, size_t n) {
    byte *c = emit->dummy;
    if (emit->pass == QV_PASS_EMIT && emit->code_info_offset + n <= emit->code_info_size) {
        c = emit->code_base + emit->code_info_offset;
    }
    emit->code_info_offset += n;
    return c;
}

static byte *bytecode_cursor(emit_t *emit, size_t n) {
    byte *c = emit->dummy;
    if (emit->pass == QV_PASS_EMIT && emit->bytecode_offset + n <= emit->bytecode_size) {
        c = emit->code_base + emit->code_info_size + emit->bytecode_offset;
    }
    emit->bytecode_offset += n;
    return c;
}

static void put_code_info_byte(emit_t *emit, byte b) {
    *code_info_cursor(emit, 1) = b;
}

static void put_bytecode_byte(emit_t *emit, byte b) {
    *bytecode_cursor(emit, 1) = b;
}

static void write_code_info_uint(emit_t *emit, size_t value) {
    qv_bc_encode_uint([emit](byte b) { put_code_info_byte(emit, b); }, value);
}

static void write_code_info_qstr(emit_t *emit, qstr qst) {
    write_code_info_uint(emit, qv_emit_common_use_qstr(emit->emit_common, qst));
}

// ---- stack depth -------------------------------------------------------------------

void qv_emit_bc_adjust_stack_size(emit_t *emit, int delta) {
    if (emit->pass == QV_PASS_SCOPE) {
        return;
    }
    emit->stack_size += delta;
    if (emit->stack_size < 0) {
        // Only a pass that also recorded a compile error (and so never
        // reaches end_pass) may get here; end_pass checks the flag.
        emit->stack_underflow = true;
        emit->stack_size = 0;
    }
    if (emit->stack_size > (int)emit->scope->stack_size) {
        // The frame counters are 16 bits; end_pass reports a frame that
        // does not fit instead of letting the count wrap.
        if (emit->stack_size > 0xFFFF) {
            emit->too_big = true;
        } else {
            emit->scope->stack_size = (uint16_t)emit->stack_size;
        }
    }
}

// ---- instruction writers -----------------------------------------------------------

static void write_op(emit_t *emit, int stack_adj, byte opcode) {
    qv_emit_bc_adjust_stack_size(emit, stack_adj);
    put_bytecode_byte(emit, opcode);
}

static void write_op_fixed(emit_t *emit, byte opcode) {
    write_op(emit, qv_bc_fixed_stack_effect(opcode), opcode);
}

static void write_op_uint(emit_t *emit, int stack_adj, byte opcode, size_t value) {
    write_op(emit, stack_adj, opcode);
    qv_bc_encode_uint([emit](byte b) { put_bytecode_byte(emit, b); }, value);
}

static void write_op_qstr(emit_t *emit, byte opcode, qstr qst) {
    write_op_uint(emit, qv_bc_fixed_stack_effect(opcode), opcode, qv_emit_common_use_qstr(emit->emit_common, qst));
}

static void write_op_obj(emit_t *emit, byte opcode, qv_obj_t obj) {
    write_op_uint(emit, qv_bc_fixed_stack_effect(opcode), opcode,
                  qv_emit_common_use_const_obj(emit->emit_common, obj));
}

// A child operand: the running child index, whose table slot is filled in the
// emit pass.
static void write_op_child(emit_t *emit, int stack_adj, byte opcode, scope_t *child) {
    qv_emit_common_t *common = emit->emit_common;
    size_t index = common->ct_cur_child++;
    if (emit->pass == QV_PASS_EMIT) {
        QV_ASSERT(common->children != nullptr);
        common->children[index] = child->raw_code;
    }
    write_op_uint(emit, stack_adj, opcode, index);
}

static bool jump_was_long(emit_t *emit, size_t index) {
    return (emit->jump_is_long[index >> 3] >> (index & 7)) & 1;
}

static void set_jump_long(emit_t *emit, size_t index, bool is_long) {
    byte mask = (byte)(1 << (index & 7));
    if (is_long) {
        emit->jump_is_long[index >> 3] |= mask;
    } else {
        emit->jump_is_long[index >> 3] &= (byte)~mask;
    }
}

// An instruction with a label operand (signed up to POP_JUMP_IF_FALSE,
// unsigned after). The offset a counts from the opcode plus two; the short
// form holds a in one byte, the long form a - 1 in two.
static void write_op_label(emit_t *emit, int stack_adj, byte opcode, size_t label) {
    qv_emit_bc_adjust_stack_size(emit, stack_adj);
    if (emit->suppress) {
        return;
    }
    bool is_signed = opcode <= QV_BC_LAST_SIGNED_JUMP;
    size_t jump_index = emit->jump_count++;
    bool is_long = true;
    qv_int_t a = 0;
    if (emit->pass >= QV_PASS_CODE_SIZE) {
        QV_ASSERT(label < emit->max_num_labels);
        // The latest recorded offset: this pass's for a label already passed
        // (backward), the previous pass's (an upper bound) for a forward one.
        a = (qv_int_t)emit->label_offsets[label] - (qv_int_t)(emit->bytecode_offset + 2);
        bool fits = is_signed ? (a >= -64 && a <= 63) : (a >= 0 && a <= 127);
        bool was_long = emit->pass == QV_PASS_CODE_SIZE || jump_was_long(emit, jump_index);
        is_long = was_long && !fits;
        set_jump_long(emit, jump_index, is_long);
    }
    put_bytecode_byte(emit, opcode);
    if (!is_long) {
        put_bytecode_byte(emit, (byte)(is_signed ? a + 0x40 : a));
    } else {
        qv_int_t v = a - 1 + (is_signed ? 0x4000 : 0);
        if (emit->pass == QV_PASS_EMIT && (v < 0 || v > 0x7FFF)) {
            emit->overflow = true;
        }
        put_bytecode_byte(emit, (byte)(0x80 | (v & 0x7F)));
        put_bytecode_byte(emit, (byte)((v >> 7) & 0xFF));
    }
}

// ---- passes ----------------------------------------------------------------------------

// Room for one bit per jump of the scope (counted in the stack-size pass).
static void size_jump_bits(emit_t *emit) {
    size_t need = (emit->jump_count + 7) / 8;
    if (need > emit->jump_bits_alloc) {
        emit->jump_is_long = m_renew(byte, emit->jump_is_long, emit->jump_bits_alloc, need);
        emit->jump_bits_alloc = need;
    }
}

void qv_emit_bc_start_pass(emit_t *emit, qv_pass_kind_t pass, scope_t *scope) {
    if (pass == QV_PASS_CODE_SIZE) {
        size_jump_bits(emit);
    }
    emit->pass = pass;
    emit->stack_size = 0;
    emit->suppress = false;
    emit->scope = scope;
    emit->last_source_line_offset = 0;
    emit->last_source_line = 1;
    emit->bytecode_offset = 0;
    emit->code_info_offset = 0;
    emit->overflow = false;
    emit->too_big = false;
    emit->stack_underflow = false;
    emit->jump_count = 0;
    if (pass == QV_PASS_SCOPE) {
        return;
    }
    if (pass == QV_PASS_STACK_SIZE) {
        for (size_t i = 0; i < emit->max_num_labels; ++i) {
            emit->label_offsets[i] = LABEL_UNASSIGNED;
        }
    }

    // 1. signature
    size_t n_state = scope->num_locals + scope->stack_size;
    if (n_state == 0) {
        n_state = 1;
    }
    if (n_state > 0xFFFF) {
        emit->too_big = true;
    }
    qv_bc_encode_signature([emit](byte b) { put_code_info_byte(emit, b); }, n_state, scope->exc_stack_size,
                           scope->scope_flags, scope->num_pos_args, scope->num_kwonly_args,
                           scope->num_def_pos_args);

    // 2. size header, from the previous pass's counts
    if (pass >= QV_PASS_CODE_SIZE) {
        emit->header_n_info = emit->n_info;
        emit->header_n_cell = emit->n_cell;
        qv_bc_encode_size([emit](byte b) { put_code_info_byte(emit, b); }, emit->n_info, emit->n_cell);
    }

    // 3. code info: simple name and parameter names by local number ("*" for
    // slots that are not parameters: closed-over values)
    emit->code_info_start = emit->code_info_offset;
    write_code_info_qstr(emit, scope->simple_name);
    size_t n_names = (size_t)scope->num_pos_args + scope->num_kwonly_args;
    for (size_t i = 0; i < n_names; ++i) {
        qstr qst = QV_QSTR__star_;
        for (size_t j = 0; j < scope->id_info_len; ++j) {
            const id_info_t *id = &scope->id_info[j];
            if ((id->flags & ID_FLAG_IS_PARAM) && id->local_num == i) {
                qst = id->qst;
                break;
            }
        }
        write_code_info_qstr(emit, qst);
    }
}

bool qv_emit_bc_end_pass(emit_t *emit) {
    if (emit->pass == QV_PASS_SCOPE) {
        return true;
    }
    QV_ASSERT(emit->stack_size == 0 && !emit->stack_underflow);
    scope_t *scope = emit->scope;

    // n_info covers the names and the line table; then the cell list
    emit->n_info = emit->code_info_offset - emit->code_info_start;
    size_t n_cell = 0;
    for (size_t i = 0; i < scope->id_info_len; ++i) {
        const id_info_t *id = &scope->id_info[i];
        if (id->kind == ID_INFO_KIND_CELL) {
            // The compiler refuses cells beyond one byte before this point.
            QV_ASSERT(id->local_num <= 255);
            put_code_info_byte(emit, (byte)id->local_num);
            ++n_cell;
        }
    }
    emit->n_cell = n_cell;

    if (emit->pass == QV_PASS_CODE_SIZE) {
        emit->code_info_size = emit->code_info_offset;
        emit->bytecode_size = emit->bytecode_offset;
        size_t total = emit->code_info_size + emit->bytecode_size;
        // Byte code holds no object pointers: the block is never scanned.
        emit->code_base = (byte *)m_malloc_without_collect(total == 0 ? 1 : total);
        emit->code_base_alloc = total;
        return true;
    }
    if (emit->pass != QV_PASS_EMIT) {
        return true;
    }

    bool sizes_changed = emit->code_info_size != emit->code_info_offset ||
                         emit->bytecode_size != emit->bytecode_offset || emit->header_n_info != emit->n_info ||
                         emit->header_n_cell != emit->n_cell;
    if (sizes_changed) {
        emit->code_info_size = emit->code_info_offset;
        emit->bytecode_size = emit->bytecode_offset;
        size_t total = emit->code_info_size + emit->bytecode_size;
        if (total > emit->code_base_alloc) {
            emit->code_base = (byte *)m_realloc(emit->code_base, total);
            emit->code_base_alloc = total;
        }
        return false;
    }

    if (emit->overflow) {
        qv_raise_msg(&qv_type_RuntimeError, QV_ERROR_TEXT("bytecode jump too large"));
    }
    if (emit->too_big) {
        qv_raise_msg(&qv_type_RuntimeError, QV_ERROR_TEXT("function too large"));
    }

    size_t len = emit->code_info_size + emit->bytecode_size;
    // Bytes left over from a longer earlier pass are cleared, so that the
    // block holds the code followed by zeros only.
    memset(emit->code_base + len, 0, emit->code_base_alloc - len);
    qv_emit_common_t *common = emit->emit_common;
    qv_emit_glue_assign_bytecode(scope->raw_code, emit->code_base, len, common->children, common->ct_cur_child,
                                 scope->scope_flags);
    emit->code_base = nullptr;
    emit->code_base_alloc = 0;
    return true;
}

// ---- bookkeeping ----------------------------------------------------------------------

void qv_emit_bc_set_source_line(emit_t *emit, size_t line) {
    if (emit->pass == QV_PASS_SCOPE || QV_STATE_VM(qv_optimise_value) >= 3) {
        return;
    }
    if (line > emit->last_source_line) {
        size_t bytes_to_skip = emit->bytecode_offset - emit->last_source_line_offset;
        size_t lines_to_skip = line - emit->last_source_line;
        qv_bc_encode_line_steps([emit](byte b) { put_code_info_byte(emit, b); }, bytes_to_skip, lines_to_skip);
        emit->last_source_line_offset = emit->bytecode_offset;
        emit->last_source_line = line;
    }
}

void qv_emit_bc_label_assign(emit_t *emit, size_t label) {
    emit->suppress = false;
    if (emit->pass == QV_PASS_SCOPE) {
        return;
    }
    QV_ASSERT(label < emit->max_num_labels);
    // Jumps never grow between passes, so a label never moves forward.
    QV_ASSERT(emit->pass < QV_PASS_CODE_SIZE || emit->bytecode_offset <= emit->label_offsets[label]);
    emit->label_offsets[label] = emit->bytecode_offset;
}

// ---- constants and names ----------------------------------------------------------

void qv_emit_bc_load_const_tok(emit_t *emit, int tok) {
    if (emit->pass == QV_PASS_SCOPE) {
        return;
    }
    switch (tok) {
        case QV_TOKEN_KW_FALSE:
            write_op_fixed(emit, QV_BC_LOAD_CONST_FALSE);
            break;
        case QV_TOKEN_KW_NONE:
            write_op_fixed(emit, QV_BC_LOAD_CONST_NONE);
            break;
        case QV_TOKEN_KW_TRUE:
            write_op_fixed(emit, QV_BC_LOAD_CONST_TRUE);
            break;
        default:
            QV_ASSERT(tok == QV_TOKEN_ELLIPSIS);
            write_op_obj(emit, QV_BC_LOAD_CONST_OBJ, QV_OBJ_FROM_PTR(&qv_const_ellipsis_obj));
            break;
    }
}

void qv_emit_bc_load_const_small_int(emit_t *emit, qv_int_t arg) {
    if (emit->pass == QV_PASS_SCOPE) {
        return;
    }
    if (arg >= QV_BC_LOAD_CONST_SMALL_INT_MULTI_MIN && arg <= QV_BC_LOAD_CONST_SMALL_INT_MULTI_MAX) {
        write_op_fixed(emit, (byte)(QV_BC_LOAD_CONST_SMALL_INT_MULTI + QV_BC_LOAD_CONST_SMALL_INT_MULTI_EXCESS + arg));
    } else {
        write_op_fixed(emit, QV_BC_LOAD_CONST_SMALL_INT);
        qv_bc_encode_sint([emit](byte b) { put_bytecode_byte(emit, b); }, arg);
    }
}

void qv_emit_bc_load_const_str(emit_t *emit, qstr qst) {
    if (emit->pass == QV_PASS_SCOPE) {
        return;
    }
    write_op_qstr(emit, QV_BC_LOAD_CONST_STRING, qst);
}

void qv_emit_bc_load_const_obj(emit_t *emit, qv_obj_t obj) {
    if (emit->pass == QV_PASS_SCOPE) {
        return;
    }
    write_op_obj(emit, QV_BC_LOAD_CONST_OBJ, obj);
}

void qv_emit_bc_load_null(emit_t *emit) {
    if (emit->pass == QV_PASS_SCOPE) {
        return;
    }
    write_op_fixed(emit, QV_BC_LOAD_NULL);
}

// A local operation: the first 16 fast locals have one-byte forms.
static void write_local_op(emit_t *emit, size_t local_num, byte multi, byte fast_n, byte deref, int kind) {
    if (emit->pass == QV_PASS_SCOPE) {
        return;
    }
    if (kind == QV_EMIT_IDOP_LOCAL_DEREF) {
        write_op_uint(emit, qv_bc_fixed_stack_effect(deref), deref, local_num);
    } else if (multi != 0 && local_num < QV_BC_FAST_MULTI_NUM) {
        write_op_fixed(emit, (byte)(multi + local_num));
    } else {
        write_op_uint(emit, qv_bc_fixed_stack_effect(fast_n), fast_n, local_num);
    }
}

void qv_emit_bc_load_local(emit_t *emit, qstr qst, size_t local_num, int kind) {
    (void)qst;
    write_local_op(emit, local_num, QV_BC_LOAD_FAST_MULTI, QV_BC_LOAD_FAST_N, QV_BC_LOAD_DEREF, kind);
}

void qv_emit_bc_store_local(emit_t *emit, qstr qst, size_t local_num, int kind) {
    (void)qst;
    write_local_op(emit, local_num, QV_BC_STORE_FAST_MULTI, QV_BC_STORE_FAST_N, QV_BC_STORE_DEREF, kind);
}

void qv_emit_bc_delete_local(emit_t *emit, qstr qst, size_t local_num, int kind) {
    (void)qst;
    write_local_op(emit, local_num, 0, QV_BC_DELETE_FAST, QV_BC_DELETE_DEREF, kind);
}

static void write_global_op(emit_t *emit, qstr qst, byte name_op, byte global_op, int kind) {
    if (emit->pass == QV_PASS_SCOPE) {
        return;
    }
    write_op_qstr(emit, kind == QV_EMIT_IDOP_GLOBAL_NAME ? name_op : global_op, qst);
}

void qv_emit_bc_load_global(emit_t *emit, qstr qst, int kind) {
    write_global_op(emit, qst, QV_BC_LOAD_NAME, QV_BC_LOAD_GLOBAL, kind);
}

void qv_emit_bc_store_global(emit_t *emit, qstr qst, int kind) {
    write_global_op(emit, qst, QV_BC_STORE_NAME, QV_BC_STORE_GLOBAL, kind);
}

void qv_emit_bc_delete_global(emit_t *emit, qstr qst, int kind) {
    write_global_op(emit, qst, QV_BC_DELETE_NAME, QV_BC_DELETE_GLOBAL, kind);
}

// ---- attributes and subscripts --------------------------------------------------------

void qv_emit_bc_load_method(emit_t *emit, qstr qst, bool is_super) {
    if (emit->pass == QV_PASS_SCOPE) {
        return;
    }
    write_op_qstr(emit, is_super ? QV_BC_LOAD_SUPER_METHOD : QV_BC_LOAD_METHOD, qst);
}

void qv_emit_bc_load_build_class(emit_t *emit) {
    if (emit->pass == QV_PASS_SCOPE) {
        return;
    }
    write_op_fixed(emit, QV_BC_LOAD_BUILD_CLASS);
}

void qv_emit_bc_attr(emit_t *emit, qstr qst, int kind) {
    if (emit->pass == QV_PASS_SCOPE) {
        return;
    }
    if (kind == QV_EMIT_ATTR_LOAD) {
        write_op_qstr(emit, QV_BC_LOAD_ATTR, qst);
        return;
    }
    if (kind == QV_EMIT_ATTR_DELETE) {
        // A null value below the object makes the store a delete.
        write_op_fixed(emit, QV_BC_LOAD_NULL);
        write_op_fixed(emit, QV_BC_ROT_TWO);
    }
    write_op_qstr(emit, QV_BC_STORE_ATTR, qst);
}

void qv_emit_bc_subscr(emit_t *emit, int kind) {
    if (emit->pass == QV_PASS_SCOPE) {
        return;
    }
    if (kind == QV_EMIT_SUBSCR_LOAD) {
        write_op_fixed(emit, QV_BC_LOAD_SUBSCR);
        return;
    }
    if (kind == QV_EMIT_SUBSCR_DELETE) {
        write_op_fixed(emit, QV_BC_LOAD_NULL);
        write_op_fixed(emit, QV_BC_ROT_THREE);
    }
    write_op_fixed(emit, QV_BC_STORE_SUBSCR);
}

// ---- stack shuffles -------------------------------------------------------------------

static void write_simple(emit_t *emit, byte opcode) {
    if (emit->pass == QV_PASS_SCOPE) {
        return;
    }
    write_op_fixed(emit, opcode);
}

void qv_emit_bc_dup_top(emit_t *emit) {
    write_simple(emit, QV_BC_DUP_TOP);
}

void qv_emit_bc_dup_top_two(emit_t *emit) {
    write_simple(emit, QV_BC_DUP_TOP_TWO);
}

void qv_emit_bc_pop_top(emit_t *emit) {
    write_simple(emit, QV_BC_POP_TOP);
}

void qv_emit_bc_rot_two(emit_t *emit) {
    write_simple(emit, QV_BC_ROT_TWO);
}

void qv_emit_bc_rot_three(emit_t *emit) {
    write_simple(emit, QV_BC_ROT_THREE);
}

// ---- control flow ---------------------------------------------------------------------

static void write_jump(emit_t *emit, byte opcode, size_t label) {
    if (emit->pass == QV_PASS_SCOPE) {
        return;
    }
    write_op_label(emit, qv_bc_fixed_stack_effect(opcode), opcode, label);
}

void qv_emit_bc_jump(emit_t *emit, size_t label) {
    write_jump(emit, QV_BC_JUMP, label);
    emit->suppress = true;
}

void qv_emit_bc_pop_jump_if(emit_t *emit, bool cond, size_t label) {
    write_jump(emit, cond ? QV_BC_POP_JUMP_IF_TRUE : QV_BC_POP_JUMP_IF_FALSE, label);
}

void qv_emit_bc_jump_if_or_pop(emit_t *emit, bool cond, size_t label) {
    write_jump(emit, cond ? QV_BC_JUMP_IF_TRUE_OR_POP : QV_BC_JUMP_IF_FALSE_OR_POP, label);
}

void qv_emit_bc_unwind_jump(emit_t *emit, size_t label, size_t except_depth) {
    if (emit->pass == QV_PASS_SCOPE) {
        return;
    }
    bool from_for = (label & QV_EMIT_BREAK_FROM_FOR) != 0;
    label &= ~(size_t)QV_EMIT_BREAK_FROM_FOR;
    if (except_depth == 0) {
        if (from_for) {
            // Leaving a for loop: its iterator's slots go first (written
            // even where the jump itself is dropped as unreachable).
            for (int i = 0; i < QV_OBJ_ITER_BUF_NSLOTS; ++i) {
                put_bytecode_byte(emit, QV_BC_POP_TOP);
            }
        }
        write_op_label(emit, 0, QV_BC_JUMP, label);
    } else {
        // The compiler refuses deeper nesting than the 7-bit count holds.
        QV_ASSERT(except_depth <= 0x7F);
        // Unreachable code drops the instruction, and its count byte with it:
        // a lone count byte would read as an opcode and throw anything that
        // walks the code instruction by instruction out of step.
        bool dropped = emit->suppress;
        write_op_label(emit, 0, QV_BC_UNWIND_JUMP, label);
        if (!dropped) {
            put_bytecode_byte(emit, (byte)((from_for ? QV_BC_UNWIND_JUMP_FOR_FLAG : 0) | except_depth));
        }
    }
    emit->suppress = true;
}

void qv_emit_bc_setup_block(emit_t *emit, size_t label, int kind) {
    static constexpr byte setup_ops[] = {QV_BC_SETUP_WITH, QV_BC_SETUP_EXCEPT, QV_BC_SETUP_FINALLY};
    static_assert(QV_EMIT_SETUP_BLOCK_WITH == 0 && QV_EMIT_SETUP_BLOCK_EXCEPT == 1 && QV_EMIT_SETUP_BLOCK_FINALLY == 2);
    write_jump(emit, setup_ops[kind], label);
}

void qv_emit_bc_with_cleanup(emit_t *emit, size_t label) {
    if (emit->pass == QV_PASS_SCOPE) {
        qv_emit_bc_label_assign(emit, label);
        return;
    }
    write_op_fixed(emit, QV_BC_LOAD_CONST_NONE);
    qv_emit_bc_label_assign(emit, label);
    // WITH_CLEANUP needs two slots while it calls __exit__, then leaves the
    // exit method, its self, the marker and the value below it consumed.
    write_op_fixed(emit, QV_BC_WITH_CLEANUP);
    qv_emit_bc_adjust_stack_size(emit, -QV_BC_WITH_CLEANUP_POPS);
}

void qv_emit_bc_end_finally(emit_t *emit) {
    write_simple(emit, QV_BC_END_FINALLY);
}

void qv_emit_bc_get_iter(emit_t *emit, bool use_stack) {
    write_simple(emit, use_stack ? QV_BC_GET_ITER_STACK : QV_BC_GET_ITER);
}

void qv_emit_bc_for_iter(emit_t *emit, size_t label) {
    write_jump(emit, QV_BC_FOR_ITER, label);
}

void qv_emit_bc_for_iter_end(emit_t *emit) {
    qv_emit_bc_adjust_stack_size(emit, -QV_OBJ_ITER_BUF_NSLOTS);
}

void qv_emit_bc_pop_except_jump(emit_t *emit, size_t label) {
    write_jump(emit, QV_BC_POP_EXCEPT_JUMP, label);
    emit->suppress = true;
}

// The handler starts with the exception pushed, and room for the three
// words an unwinding jump may leave.
void qv_emit_bc_start_except_handler(emit_t *emit) {
    qv_emit_bc_adjust_stack_size(emit, 4);
}

void qv_emit_bc_end_except_handler(emit_t *emit) {
    qv_emit_bc_adjust_stack_size(emit, -3);
}

// ---- operators and collections --------------------------------------------------------

void qv_emit_bc_unary_op(emit_t *emit, qv_unary_op_t op) {
    QV_ASSERT((unsigned)op < QV_BC_UNARY_OP_MULTI_NUM);
    write_simple(emit, (byte)(QV_BC_UNARY_OP_MULTI + (int)op));
}

void qv_emit_bc_binary_op(emit_t *emit, qv_binary_op_t op) {
    // "not in" and "is not" are the positive test followed by a not.
    bool invert = false;
    if (op == QV_BINARY_OP_NOT_IN) {
        invert = true;
        op = QV_BINARY_OP_IN;
    } else if (op == QV_BINARY_OP_IS_NOT) {
        invert = true;
        op = QV_BINARY_OP_IS;
    }
    QV_ASSERT((unsigned)op < QV_BC_BINARY_OP_MULTI_NUM);
    write_simple(emit, (byte)(QV_BC_BINARY_OP_MULTI + (int)op));
    if (invert) {
        write_simple(emit, (byte)(QV_BC_UNARY_OP_MULTI + (int)QV_UNARY_OP_NOT));
    }
}

void qv_emit_bc_build(emit_t *emit, size_t n_args, int kind) {
    static constexpr byte build_ops[] = {QV_BC_BUILD_TUPLE, QV_BC_BUILD_LIST, QV_BC_BUILD_MAP, QV_BC_BUILD_SET,
                                         QV_BC_BUILD_SLICE};
    static_assert(QV_EMIT_BUILD_TUPLE == 0 && QV_EMIT_BUILD_LIST == 1 && QV_EMIT_BUILD_MAP == 2 &&
                  QV_EMIT_BUILD_SET == 3 && QV_EMIT_BUILD_SLICE == 4);
    if (emit->pass == QV_PASS_SCOPE) {
        return;
    }
    // A map's operand is only a size hint; the others consume their items.
    int stack_adj = kind == QV_EMIT_BUILD_MAP ? 1 : 1 - (int)n_args;
    write_op_uint(emit, stack_adj, build_ops[kind], n_args);
}

void qv_emit_bc_store_map(emit_t *emit) {
    write_simple(emit, QV_BC_STORE_MAP);
}

void qv_emit_bc_store_comp(emit_t *emit, int scope_kind, size_t stack_index) {
    if (emit->pass == QV_PASS_SCOPE) {
        return;
    }
    // Type 0 list (append the top), 1 dict (key on top, value below, so the
    // collection is one slot further down), 2 set.
    size_t type = 0;
    size_t items = 1;
    if (scope_kind == SCOPE_DICT_COMP) {
        type = 1;
        items = 2;
    } else if (scope_kind == SCOPE_SET_COMP) {
        type = 2;
    }
    write_op_uint(emit, -(int)items, QV_BC_STORE_COMP, (stack_index + items - 1) << 2 | type);
}

void qv_emit_bc_unpack_sequence(emit_t *emit, size_t n_args) {
    if (emit->pass == QV_PASS_SCOPE) {
        return;
    }
    write_op_uint(emit, (int)n_args - 1, QV_BC_UNPACK_SEQUENCE, n_args);
}

void qv_emit_bc_unpack_ex(emit_t *emit, size_t n_left, size_t n_right) {
    if (emit->pass == QV_PASS_SCOPE) {
        return;
    }
    // The compiler keeps n_left within the low byte of the operand.
    QV_ASSERT(n_left <= 0xFF);
    write_op_uint(emit, (int)(n_left + n_right), QV_BC_UNPACK_EX, n_left | n_right << 8);
}

// ---- functions ---------------------------------------------------------------------------

void qv_emit_bc_make_function(emit_t *emit, scope_t *scope, size_t n_pos_defaults, size_t n_kw_defaults) {
    if (emit->pass == QV_PASS_SCOPE) {
        return;
    }
    if (n_pos_defaults == 0 && n_kw_defaults == 0) {
        write_op_child(emit, 1, QV_BC_MAKE_FUNCTION, scope);
    } else {
        write_op_child(emit, -1, QV_BC_MAKE_FUNCTION_DEFARGS, scope);
    }
}

void qv_emit_bc_make_closure(emit_t *emit, scope_t *scope, size_t n_closed_over, size_t n_pos_defaults,
                             size_t n_kw_defaults) {
    if (emit->pass == QV_PASS_SCOPE) {
        return;
    }
    // The compiler refuses more closed-over values than the byte holds.
    QV_ASSERT(n_closed_over <= 0xFF);
    if (n_pos_defaults == 0 && n_kw_defaults == 0) {
        write_op_child(emit, 1 - (int)n_closed_over, QV_BC_MAKE_CLOSURE, scope);
    } else {
        write_op_child(emit, -1 - (int)n_closed_over, QV_BC_MAKE_CLOSURE_DEFARGS, scope);
    }
    put_bytecode_byte(emit, (byte)n_closed_over);
}

static void write_call(emit_t *emit, byte opcode, byte var_kw_opcode, int extra, size_t n_positional,
                       size_t n_keyword, int star_flags) {
    if (emit->pass == QV_PASS_SCOPE) {
        return;
    }
    // The compiler keeps the positional count within the operand's low byte.
    QV_ASSERT(n_positional <= 0xFF);
    int stack_adj = extra - (int)n_positional - 2 * (int)n_keyword;
    if (star_flags != 0) {
        write_op_uint(emit, stack_adj - 1, var_kw_opcode, n_positional | n_keyword << 8);
    } else {
        write_op_uint(emit, stack_adj, opcode, n_positional | n_keyword << 8);
    }
}

void qv_emit_bc_call_function(emit_t *emit, size_t n_positional, size_t n_keyword, int star_flags) {
    write_call(emit, QV_BC_CALL_FUNCTION, QV_BC_CALL_FUNCTION_VAR_KW, 0, n_positional, n_keyword, star_flags);
}

void qv_emit_bc_call_method(emit_t *emit, size_t n_positional, size_t n_keyword, int star_flags) {
    write_call(emit, QV_BC_CALL_METHOD, QV_BC_CALL_METHOD_VAR_KW, -1, n_positional, n_keyword, star_flags);
}

void qv_emit_bc_return_value(emit_t *emit) {
    write_simple(emit, QV_BC_RETURN_VALUE);
    emit->suppress = true;
}

void qv_emit_bc_raise_varargs(emit_t *emit, size_t n_args) {
    static constexpr byte raise_ops[] = {QV_BC_RAISE_LAST, QV_BC_RAISE_OBJ, QV_BC_RAISE_FROM};
    QV_ASSERT(n_args <= 2);
    write_simple(emit, raise_ops[n_args]);
    emit->suppress = true;
}

void qv_emit_bc_yield(emit_t *emit, int kind) {
    emit->scope->scope_flags |= QV_SCOPE_FLAG_GENERATOR;
    write_simple(emit, kind == QV_EMIT_YIELD_VALUE ? QV_BC_YIELD_VALUE : QV_BC_YIELD_FROM);
}

void qv_emit_bc_import(emit_t *emit, qstr qst, int kind) {
    if (emit->pass == QV_PASS_SCOPE) {
        return;
    }
    if (kind == QV_EMIT_IMPORT_STAR) {
        write_op_fixed(emit, QV_BC_IMPORT_STAR);
    } else {
        write_op_qstr(emit, kind == QV_EMIT_IMPORT_NAME ? QV_BC_IMPORT_NAME : QV_BC_IMPORT_FROM, qst);
    }
}
