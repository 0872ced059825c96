// The bytecode disassembler (see py/showbc.h).
#include "py/showbc.h"

#include "py/bc0.h"
#include "py/gc.h"
#include "py/objfun.h"
#include "py/runtime.h"

// Operation names by operation number (py/ops.h); the one-byte operator
// forms cover the first ones.
#define QV_OP_NAME_ROW(name, method) #name,
// Indexed by an opcode's distance from the first of its group, so the order of the names must stay
// that of the operation numbers.
static const char *const unary_op_names[] = {QV_UNARY_OPS(QV_OP_NAME_ROW)};
static const char *const binary_op_names[] = {QV_BINARY_OPS(QV_OP_NAME_ROW)};
#undef QV_OP_NAME_ROW
// The one-byte forms end at NOT and POWER. Together with groups that start at operation 0, this
// keeps the distance print_operand computes a valid index into the name tables.
static_assert(QV_BC_UNARY_OP_MULTI_NUM == QV_UNARY_OP_NOT + 1);
static_assert(QV_BC_BINARY_OP_MULTI_NUM == QV_BINARY_OP_POWER + 1);

// Columns of the hex dump before the instruction name.
static constexpr size_t HEX_BYTES_SHOWN = 6;

// Bytecode holds an index into the module's qstr table, not the qstr itself, so the unit and its
// constants must belong together.
static qstr qstr_at(const qv_module_constants_t *constants, size_t index) {
    return constants->qstr_table[index];
}

// The first entry of the prelude's name list is the unit's own name; the argument names follow it.
// The value is read without moving the prelude's pointer.
static qstr unit_name(const qv_raw_code_t *rc, const qv_module_constants_t *constants) {
    qv_bytecode_prelude_t prelude;
    qv_bytecode_decode_prelude(rc->fun_data, &prelude);
    return qstr_at(constants, qv_decode_uint_value(prelude.qstr_names));
}

// Groups of seven bits, most significant first, where a set high bit means another byte follows.
// Bit 0x40 of the first byte is the sign: 0x7F gives -1 and 0x40 gives -64, so +64 needs two
// bytes, 0x80 0x40.
static qv_int_t decode_sint(const byte **ip) {
    const byte *p = *ip;
    qv_int_t value = (*p & 0x40) ? -1 : 0;
    byte b;
    do {
        b = *p++;
        // Shifted as unsigned because a left shift of a negative signed value is undefined before
        // C++20.
        value = (qv_int_t)((qv_uint_t)value << 7) | (b & 0x7F);
    } while (b & 0x80);
    *ip = p;
    return value;
}

// The target of a jump whose offset starts at *ip (advanced past it).
static size_t decode_jump_target(const byte **ip, const byte *bytecode, bool is_signed) {
    const byte *p = *ip;
    // One byte holds 7 bits; with the high bit set, a second byte adds 8 more above them, so the
    // low part comes first, unlike in decode_sint. Signed offsets are stored with an excess of
    // 0x40 or 0x4000: 0x45 means +5, and so does 0x85 0x80.
    qv_int_t offset = p[0];
    if (offset & 0x80) {
        offset = (offset & 0x7F) | (qv_int_t)p[1] << 7;
        p += 2;
        offset -= is_signed ? 0x4000 : 0;
    } else {
        p += 1;
        offset -= is_signed ? 0x40 : 0;
    }
    *ip = p;
    // Offsets count from the byte after the offset itself, and the result is relative to the start
    // of the bytecode, like the address column print_unit writes.
    return (size_t)((p - bytecode) + offset);
}

// Prints one instruction's operand and returns the address after it.
static const byte *print_operand(const qv_print_t *print, const qv_bc_opcode_info_t *info, byte opcode,
                                 const byte *ip, const byte *bytecode, const qv_raw_code_t *rc,
                                 const qv_module_constants_t *constants) {
    // For opcodes that come in groups, the operand is part of the opcode: its distance from the
    // group's first member.
    size_t sub = opcode - info->first;
    switch (info->form) {
        case QV_BC_FORM_NONE:
            if (info->first == QV_BC_LOAD_CONST_SMALL_INT_MULTI) {
                // The opcode at distance EXCESS stands for 0, and those before it for negative
                // numbers.
                qv_printf(print, " %d", (int)sub - QV_BC_LOAD_CONST_SMALL_INT_MULTI_EXCESS);
            } else if (info->first == QV_BC_UNARY_OP_MULTI) {
                qv_printf(print, " %s", unary_op_names[sub]);
            } else if (info->first == QV_BC_BINARY_OP_MULTI) {
                qv_printf(print, " %s", binary_op_names[sub]);
            } else if (info->count > 1) {
                qv_printf(print, " %u", (unsigned)sub);
            }
            return ip;
        case QV_BC_FORM_QSTR:
            qv_printf(print, " %q", qstr_at(constants, qv_decode_uint(&ip)));
            return ip;
        case QV_BC_FORM_CONST: {
            size_t index = qv_decode_uint(&ip);
            qv_printf(print, " #%u ", (unsigned)index);
            qv_obj_print_helper(print, constants->obj_table[index], PRINT_REPR);
            return ip;
        }
        case QV_BC_FORM_CHILD:
        case QV_BC_FORM_CLOSURE: {
            size_t index = qv_decode_uint(&ip);
            // This reads the child's own prelude, so children must hold a valid record at this
            // index. Children share the constants of the outer unit.
            qv_printf(print, " %u (%q)", (unsigned)index, unit_name(rc->children[index], constants));
            if (info->form == QV_BC_FORM_CLOSURE) {
                // The count of closed-over variables is a plain byte after the index, not a
                // variable-length number.
                qv_printf(print, " closed %u", (unsigned)*ip++);
            }
            return ip;
        }
        case QV_BC_FORM_SINT:
            qv_printf(print, " %d", (int)decode_sint(&ip));
            return ip;
        case QV_BC_FORM_UINT: {
            size_t value = qv_decode_uint(&ip);
            // Both counts are packed into one number, positional in the low byte: 0x0102 is 2
            // positional and 1 keyword argument.
            if (opcode >= QV_BC_CALL_FUNCTION && opcode <= QV_BC_CALL_METHOD_VAR_KW) {
                qv_printf(print, " n_pos %u n_kw %u", (unsigned)(value & 0xFF), (unsigned)(value >> 8));
            } else if (opcode == QV_BC_UNPACK_EX) {
                qv_printf(print, " left %u right %u", (unsigned)(value & 0xFF), (unsigned)(value >> 8));
            } else if (opcode == QV_BC_STORE_COMP) {
                // The low two bits select the kind and the rest is the distance: 9 gives dict at
                // distance 2. The "?" keeps the fourth possible value inside the table.
                static const char *const kinds[] = {"list", "dict", "set", "?"};
                qv_printf(print, " %s distance %u", kinds[value & 3], (unsigned)(value >> 2));
            } else {
                qv_printf(print, " %u", (unsigned)value);
            }
            return ip;
        }
        case QV_BC_FORM_JUMP_SIGNED:
        case QV_BC_FORM_JUMP_UNSIGNED:
            qv_printf(print, " %04u",
                      (unsigned)decode_jump_target(&ip, bytecode, info->form == QV_BC_FORM_JUMP_SIGNED));
            return ip;
        case QV_BC_FORM_UNWIND: {
            size_t target = decode_jump_target(&ip, bytecode, true);
            // This byte lies after the point the jump is measured from, so it must be read after
            // the target is decoded.
            byte extra = *ip++;
            qv_printf(print, " %04u blocks %u%s", (unsigned)target, (unsigned)(extra & 0x7F),
                      (extra & QV_BC_UNWIND_JUMP_FOR_FLAG) ? " for" : "");
            return ip;
        }
    }
    return ip;
}

// The address of the instruction after the one at ip.
static const byte *next_instruction(const byte *ip) {
    // Must agree with print_operand on the length of each form, or the scan in qv_showbc_function
    // falls out of step. An unknown opcode counts as one byte, as in print_unit.
    const qv_bc_opcode_info_t *info = qv_bc_opcode_info(*ip++);
    if (info == nullptr) {
        return ip;
    }
    switch (info->form) {
        case QV_BC_FORM_NONE:
            return ip;
        case QV_BC_FORM_QSTR:
        case QV_BC_FORM_CONST:
        case QV_BC_FORM_CHILD:
        case QV_BC_FORM_SINT:
        case QV_BC_FORM_UINT:
            return qv_decode_uint_skip(ip);
        case QV_BC_FORM_CLOSURE:
            return qv_decode_uint_skip(ip) + 1;
        case QV_BC_FORM_JUMP_SIGNED:
        case QV_BC_FORM_JUMP_UNSIGNED:
            return ip + ((*ip & 0x80) ? 2 : 1);
        case QV_BC_FORM_UNWIND:
            return ip + ((*ip & 0x80) ? 2 : 1) + 1;
    }
    return ip;
}

// The line table as "offset:line" pairs: the line from each offset on
// (steps that skip no bytes are merged with the step before them).
static void print_line_table(const qv_print_t *print, const byte *info, const byte *info_end) {
    qv_printf(print, "  lines:");
    size_t offset = 0;
    size_t line = 1;
    bool pending = false;
    while (info < info_end) {
        byte c = *info++;
        size_t skip_bytes;
        size_t skip_lines;
        // The short form has 5 bits of bytes and 2 of lines: 0x43 skips 3 bytes and 2 lines. The
        // long form has 4 bits of bytes and 11 of lines, the low 8 in a second byte: 0x92 0x05
        // skips 2 bytes and 261 lines.
        if ((c & 0x80) == 0) {
            skip_bytes = c & 0x1F;
            skip_lines = (c >> 5) & 3;
        } else {
            skip_bytes = c & 0x0F;
            skip_lines = (size_t)((c >> 4) & 7) << 8 | (info < info_end ? *info++ : 0);
        }
        // A pair is held back until the offset moves on, since further steps at the same offset
        // may still raise the line. The entries 0x43, 0x20, 0x05 print just 3:4.
        if (pending && skip_bytes != 0) {
            qv_printf(print, " %u:%u", (unsigned)offset, (unsigned)line);
            pending = false;
        }
        offset += skip_bytes;
        line += skip_lines;
        pending = pending || skip_lines != 0;
    }
    // The last change of line has no later step to push it out.
    if (pending) {
        qv_printf(print, " %u:%u", (unsigned)offset, (unsigned)line);
    }
    qv_printf(print, "\n");
}

static void print_unit(const qv_print_t *print, const qv_raw_code_t *rc, const qv_module_constants_t *constants) {
    qv_bytecode_prelude_t prelude;
    qv_bytecode_decode_prelude(rc->fun_data, &prelude);
    const qv_bytecode_signature_t *sig = &prelude.sig;
    const byte *end = rc->fun_data + rc->fun_data_len;

    qv_printf(print, "unit %q (%u bytes)\n", unit_name(rc, constants), (unsigned)rc->fun_data_len);
    qv_printf(print, "  signature: n_state %u, n_exc_stack %u, flags 0x%02x, pos %u, kwonly %u, defaults %u\n",
              (unsigned)sig->n_state, (unsigned)sig->n_exc_stack, (unsigned)sig->scope_flags,
              (unsigned)sig->n_pos_args, (unsigned)sig->n_kwonly_args, (unsigned)sig->n_def_pos_args);
    qv_printf(print, "  names:");
    const byte *names = prelude.qstr_names;
    // The extra one is the unit's own name, ahead of the positional and keyword-only arguments.
    for (size_t i = 0; i < 1 + sig->n_pos_args + sig->n_kwonly_args; ++i) {
        qv_printf(print, " %q", qstr_at(constants, qv_decode_uint(&names)));
    }
    qv_printf(print, "\n  cells:");
    for (size_t i = 0; i < prelude.n_cells; ++i) {
        qv_printf(print, " %u", (unsigned)prelude.cells[i]);
    }
    qv_printf(print, prelude.n_cells == 0 ? " -\n" : "\n");
    print_line_table(print, prelude.line_info, prelude.line_info_end);

    const byte *bytecode = prelude.bytecode;
    const byte *ip = bytecode;
    while (ip < end) {
        byte opcode = *ip;
        const qv_bc_opcode_info_t *info = qv_bc_opcode_info(opcode);
        if (info == nullptr) {
            qv_printf(print, "  %04u  %02x           <not an opcode>\n", (unsigned)(ip - bytecode), opcode);
            ++ip;
            continue;
        }
        // Decode into a buffer first so the bytes can be shown before the name.
        vstr_t operand;
        qv_print_t operand_print;
        vstr_init_print(&operand, 32, &operand_print);
        // The returned address also tells how many bytes to dump and where the next instruction
        // starts.
        const byte *next = print_operand(&operand_print, info, opcode, ip + 1, bytecode, rc, constants);
        qv_printf(print, "  %04u ", (unsigned)(ip - bytecode));
        for (size_t i = 0; i < HEX_BYTES_SHOWN; ++i) {
            if (ip + i < next) {
                qv_printf(print, " %02x", ip[i]);
            } else {
                qv_printf(print, "   ");
            }
        }
        // Short instructions were padded to keep the names aligned; a "+" marks one with more
        // bytes than the dump has room for.
        qv_printf(print, "%s %s%s\n", next - ip > (qv_int_t)HEX_BYTES_SHOWN ? "+" : " ", info->name,
                  vstr_null_terminated_str(&operand));
        vstr_clear(&operand);
        ip = next;
    }
}

void qv_showbc_function(const qv_print_t *print, qv_obj_t fun) {
    const qv_obj_fun_bc_t *f = QV_OBJ_TO_PTR(fun);
    // The length comes from the heap block, and zeros at its end are dropped so that they are not
    // listed as instructions.
    size_t len = gc_nbytes(f->bytecode);
    while (len > 0 && f->bytecode[len - 1] == 0) {
        --len;
    }
    // A record for the outer unit; its children are complete records.
    qv_raw_code_t rc = {};
    rc.kind = QV_CODE_BYTECODE;
    rc.fun_data = f->bytecode;
    rc.fun_data_len = (uint32_t)len;
    // The record lives on the stack and borrows the function's bytecode and child table, so
    // nothing here is freed.
    rc.children = (qv_raw_code_t **)f->child_table;
    // The children are those the bytecode's MAKE_FUNCTION/MAKE_CLOSURE name.
    qv_bytecode_prelude_t prelude;
    qv_bytecode_decode_prelude(rc.fun_data, &prelude);
    for (const byte *ip = prelude.bytecode; ip < rc.fun_data + len;) {
        const qv_bc_opcode_info_t *info = qv_bc_opcode_info(*ip);
        if (info != nullptr && (info->form == QV_BC_FORM_CHILD || info->form == QV_BC_FORM_CLOSURE)) {
            const byte *p = ip + 1;
            size_t index = qv_decode_uint(&p);
            // The count becomes the highest index named plus one, whatever the order: indexes 2
            // and 0 give 3.
            if (index + 1 > rc.n_children) {
                rc.n_children = (uint16_t)(index + 1);
            }
        }
        ip = next_instruction(ip);
    }
    qv_raw_code_print(print, &rc, &f->context->constants);
}

// Prints a unit before its children, depth first, with one constants table for the whole tree; a
// unit without children ends the recursion.
void qv_raw_code_print(const qv_print_t *print, const qv_raw_code_t *rc, const qv_module_constants_t *constants) {
    print_unit(print, rc, constants);
    for (size_t i = 0; i < rc->n_children; ++i) {
        qv_printf(print, "\n");
        qv_raw_code_print(print, rc->children[i], constants);
    }
}
