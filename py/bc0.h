// Quorrel bytecode opcodes: the one list of opcode numbers, operand forms and
// stack effects. The emitter, the interpreter loop's dispatch table and the
// disassembler all expand QV_BC_OPCODE_LIST, so they cannot drift apart.
//
// An instruction is one opcode byte followed by its operand:
//
//   form          operand bytes
//   NONE          -
//   QSTR          uint: index into the module's qstr table
//   CONST         uint: index into the module's constant table
//   CHILD         uint: index into the unit's child table
//   CLOSURE       uint child index, then one byte: number of closed-over values
//   SINT          signed variable-length integer
//   UINT          unsigned variable-length integer
//   JUMP_SIGNED   signed jump offset: 1 byte b<0x80 -> b-0x40,
//                 else 2 bytes -> ((b0&0x7F)|(b1<<7)) - 0x4000
//   JUMP_UNSIGNED unsigned jump offset: 1 byte b<0x80 -> b,
//                 else 2 bytes -> (b0&0x7F)|(b1<<7)
//   UNWIND        a signed jump offset, then one byte: bits 0-6 the number of
//                 exception blocks to leave, bit 7 "also pop a for iterator"
//
// Jump offsets are relative to the first byte after the offset itself.
// Unsigned varints are 7-bit groups, most significant first, bit 7 set on
// every byte but the last. Signed varints are the same, with bit 6 of the
// first byte as the sign.
//
// The stack column is the change of value-stack depth the compiler counts;
// QV_BC_STACK_VARIES marks opcodes whose change depends on the operand (the
// emitter computes it where it knows the operand's meaning).
#ifndef QV_PY_BC0_H
#define QV_PY_BC0_H

#include <stdint.h>

enum qv_bc_operand_form_t : uint8_t {
    QV_BC_FORM_NONE,
    QV_BC_FORM_QSTR,
    QV_BC_FORM_CONST,
    QV_BC_FORM_CHILD,
    QV_BC_FORM_CLOSURE,
    QV_BC_FORM_SINT,
    QV_BC_FORM_UINT,
    QV_BC_FORM_JUMP_SIGNED,
    QV_BC_FORM_JUMP_UNSIGNED,
    QV_BC_FORM_UNWIND,
};

#define QV_BC_STACK_VARIES (-100)

// X(name, first opcode, number of opcodes, operand form, stack effect)
// Entries with a count above 1 are ranges whose operand is in the opcode.
#define QV_BC_OPCODE_LIST(X) \
    X(LOAD_CONST_STRING,         0x10,  1, QSTR,          1) /* push the qstr as a string */ \
    X(LOAD_NAME,                 0x11,  1, QSTR,          1) /* locals, globals, builtins */ \
    X(LOAD_GLOBAL,               0x12,  1, QSTR,          1) /* globals, builtins */ \
    X(LOAD_ATTR,                 0x13,  1, QSTR,          0) /* obj -> obj.attr */ \
    X(LOAD_METHOD,               0x14,  1, QSTR,          1) /* obj -> fun, self-or-null */ \
    X(LOAD_SUPER_METHOD,         0x15,  1, QSTR,         -1) /* super, class, self -> fun, self */ \
    X(STORE_NAME,                0x16,  1, QSTR,         -1) \
    X(STORE_GLOBAL,              0x17,  1, QSTR,         -1) \
    X(STORE_ATTR,                0x18,  1, QSTR,         -2) /* value, obj; null value deletes */ \
    X(DELETE_NAME,               0x19,  1, QSTR,          0) \
    X(DELETE_GLOBAL,             0x1A,  1, QSTR,          0) \
    X(IMPORT_NAME,               0x1B,  1, QSTR,         -1) /* level, fromlist -> module */ \
    X(IMPORT_FROM,               0x1C,  1, QSTR,          1) /* module -> module, attribute */ \
    X(MAKE_CLOSURE,              0x20,  1, CLOSURE, QV_BC_STACK_VARIES) /* 1 - n_closed */ \
    X(MAKE_CLOSURE_DEFARGS,      0x21,  1, CLOSURE, QV_BC_STACK_VARIES) /* -1 - n_closed */ \
    X(LOAD_CONST_SMALL_INT,      0x22,  1, SINT,          1) \
    X(LOAD_CONST_OBJ,            0x23,  1, CONST,         1) \
    X(LOAD_FAST_N,               0x24,  1, UINT,          1) \
    X(LOAD_DEREF,                0x25,  1, UINT,          1) /* contents of the cell in a local */ \
    X(STORE_FAST_N,              0x26,  1, UINT,         -1) \
    X(STORE_DEREF,               0x27,  1, UINT,         -1) \
    X(DELETE_FAST,               0x28,  1, UINT,          0) \
    X(DELETE_DEREF,              0x29,  1, UINT,          0) \
    X(BUILD_TUPLE,               0x2A,  1, UINT, QV_BC_STACK_VARIES) /* 1 - n */ \
    X(BUILD_LIST,                0x2B,  1, UINT, QV_BC_STACK_VARIES) /* 1 - n */ \
    X(BUILD_MAP,                 0x2C,  1, UINT,          1) /* operand is a size hint */ \
    X(BUILD_SET,                 0x2D,  1, UINT, QV_BC_STACK_VARIES) /* 1 - n */ \
    X(BUILD_SLICE,               0x2E,  1, UINT, QV_BC_STACK_VARIES) /* 1 - n, n is 2 or 3 */ \
    X(STORE_COMP,                0x2F,  1, UINT, QV_BC_STACK_VARIES) /* -1, dict -2 */ \
    X(UNPACK_SEQUENCE,           0x30,  1, UINT, QV_BC_STACK_VARIES) /* n - 1 */ \
    X(UNPACK_EX,                 0x31,  1, UINT, QV_BC_STACK_VARIES) /* n_left + n_right */ \
    X(MAKE_FUNCTION,             0x32,  1, CHILD,         1) \
    X(MAKE_FUNCTION_DEFARGS,     0x33,  1, CHILD,        -1) /* defaults, kw defaults -> fun */ \
    X(CALL_FUNCTION,             0x34,  1, UINT, QV_BC_STACK_VARIES) /* -(n_pos + 2 n_kw) */ \
    X(CALL_FUNCTION_VAR_KW,      0x35,  1, UINT, QV_BC_STACK_VARIES) /* one more: star bitmap */ \
    X(CALL_METHOD,               0x36,  1, UINT, QV_BC_STACK_VARIES) /* -(n_pos + 2 n_kw) - 1 */ \
    X(CALL_METHOD_VAR_KW,        0x37,  1, UINT, QV_BC_STACK_VARIES) /* one more: star bitmap */ \
    X(UNWIND_JUMP,               0x40,  1, UNWIND,        0) \
    X(JUMP,                      0x42,  1, JUMP_SIGNED,   0) \
    X(POP_JUMP_IF_TRUE,          0x43,  1, JUMP_SIGNED,  -1) \
    X(POP_JUMP_IF_FALSE,         0x44,  1, JUMP_SIGNED,  -1) \
    X(JUMP_IF_TRUE_OR_POP,       0x45,  1, JUMP_UNSIGNED, -1) /* the kept value reappears at the target */ \
    X(JUMP_IF_FALSE_OR_POP,      0x46,  1, JUMP_UNSIGNED, -1) \
    X(SETUP_WITH,                0x47,  1, JUMP_UNSIGNED, 2) /* manager -> exit, self, entered value */ \
    X(SETUP_EXCEPT,              0x48,  1, JUMP_UNSIGNED, 0) \
    X(SETUP_FINALLY,             0x49,  1, JUMP_UNSIGNED, 0) \
    X(POP_EXCEPT_JUMP,           0x4A,  1, JUMP_UNSIGNED, 0) \
    X(FOR_ITER,                  0x4B,  1, JUMP_UNSIGNED, 1) /* exhausted: pops the 4 slots, jumps */ \
    X(LOAD_CONST_FALSE,          0x50,  1, NONE,          1) \
    X(LOAD_CONST_NONE,           0x51,  1, NONE,          1) \
    X(LOAD_CONST_TRUE,           0x52,  1, NONE,          1) \
    X(LOAD_NULL,                 0x53,  1, NONE,          1) \
    X(LOAD_BUILD_CLASS,          0x54,  1, NONE,          1) \
    X(LOAD_SUBSCR,               0x55,  1, NONE,         -1) \
    X(STORE_SUBSCR,              0x56,  1, NONE,         -3) /* value, obj, index; null deletes */ \
    X(DUP_TOP,                   0x57,  1, NONE,          1) \
    X(DUP_TOP_TWO,               0x58,  1, NONE,          2) \
    X(POP_TOP,                   0x59,  1, NONE,         -1) \
    X(ROT_TWO,                   0x5A,  1, NONE,          0) \
    X(ROT_THREE,                 0x5B,  1, NONE,          0) \
    X(WITH_CLEANUP,              0x5C,  1, NONE,          2) /* the emitter then counts -4 */ \
    X(END_FINALLY,               0x5D,  1, NONE,         -1) \
    X(GET_ITER,                  0x5E,  1, NONE,          0) \
    X(GET_ITER_STACK,            0x5F,  1, NONE,          3) /* obj -> iterator in 4 slots */ \
    X(STORE_MAP,                 0x62,  1, NONE,         -2) /* dict, value, key -> dict */ \
    X(RETURN_VALUE,              0x63,  1, NONE,         -1) \
    X(RAISE_LAST,                0x64,  1, NONE,          0) \
    X(RAISE_OBJ,                 0x65,  1, NONE,         -1) \
    X(RAISE_FROM,                0x66,  1, NONE,         -2) \
    X(YIELD_VALUE,               0x67,  1, NONE,          0) \
    X(YIELD_FROM,                0x68,  1, NONE,         -1) \
    X(IMPORT_STAR,               0x69,  1, NONE,         -1) \
    X(LOAD_CONST_SMALL_INT_MULTI, 0x70, 64, NONE,         1) /* opcode - 0x70 - 16: -16..47 */ \
    X(LOAD_FAST_MULTI,           0xB0, 16, NONE,          1) /* local opcode - 0xB0 */ \
    X(STORE_FAST_MULTI,          0xC0, 16, NONE,         -1) /* local opcode - 0xC0 */ \
    X(UNARY_OP_MULTI,            0xD0,  4, NONE,          0) /* POSITIVE, NEGATIVE, INVERT, NOT */ \
    X(BINARY_OP_MULTI,           0xD7, 35, NONE,         -1) /* LESS .. POWER, in-place forms too */

enum : uint8_t {
#define QV_BC_X_ENUM(name, first, count, form, stack) QV_BC_##name = first,
    QV_BC_OPCODE_LIST(QV_BC_X_ENUM)
#undef QV_BC_X_ENUM
};

// Ranges of the one-byte forms.
#define QV_BC_LOAD_CONST_SMALL_INT_MULTI_EXCESS (16)
#define QV_BC_LOAD_CONST_SMALL_INT_MULTI_MIN (-16)
#define QV_BC_LOAD_CONST_SMALL_INT_MULTI_MAX (47)
#define QV_BC_FAST_MULTI_NUM (16)
#define QV_BC_UNARY_OP_MULTI_NUM (4)
#define QV_BC_BINARY_OP_MULTI_NUM (35)

// WITH_CLEANUP needs the table's two words above the payload while it calls
// the exit method, then leaves this many fewer: the exit method, its self,
// the payload's word and one of those two.
#define QV_BC_WITH_CLEANUP_POPS (4)

// The UNWIND_JUMP extra byte: "also pop the 4 slots of a for iterator".
#define QV_BC_UNWIND_JUMP_FOR_FLAG (0x80)

// Every opcode from the first jump up to this one takes a signed offset; the
// later jump opcodes take unsigned ones.
#define QV_BC_LAST_SIGNED_JUMP QV_BC_POP_JUMP_IF_FALSE

// One row of the opcode table, for tools that walk bytecode.
struct qv_bc_opcode_info_t {
    const char *name;
    uint8_t first;
    uint8_t count;
    qv_bc_operand_form_t form;
    int8_t stack;
};

inline constexpr qv_bc_opcode_info_t qv_bc_opcode_table[] = {
#define QV_BC_X_INFO(name, first, count, form, stack) {#name, first, count, QV_BC_FORM_##form, stack},
    QV_BC_OPCODE_LIST(QV_BC_X_INFO)
#undef QV_BC_X_INFO
};

inline constexpr unsigned qv_bc_opcode_table_len = sizeof(qv_bc_opcode_table) / sizeof(qv_bc_opcode_table[0]);

// Index of the row holding an opcode byte, or -1 for a byte that is not an
// opcode. (An index rather than a pointer keeps it usable in constant
// expressions under the sanitizers.)
constexpr int qv_bc_opcode_row(uint8_t opcode) {
    for (unsigned i = 0; i < qv_bc_opcode_table_len; ++i) {
        const qv_bc_opcode_info_t &row = qv_bc_opcode_table[i];
        if (opcode >= row.first && opcode - row.first < row.count) {
            return (int)i;
        }
    }
    return -1;
}

// The row of every byte, so that tools walking code look each opcode up once.
struct qv_bc_opcode_rows_t {
    int8_t row[256];
};
constexpr qv_bc_opcode_rows_t qv_bc_make_opcode_rows() {
    qv_bc_opcode_rows_t rows = {};
    for (unsigned op = 0; op < 256; ++op) {
        rows.row[op] = (int8_t)qv_bc_opcode_row((uint8_t)op);
    }
    return rows;
}
inline constexpr qv_bc_opcode_rows_t qv_bc_opcode_rows = qv_bc_make_opcode_rows();

// Row of the table holding an opcode byte, or null for a byte that is not an opcode.
inline const qv_bc_opcode_info_t *qv_bc_opcode_info(uint8_t opcode) {
    int row = qv_bc_opcode_rows.row[opcode];
    return row < 0 ? nullptr : &qv_bc_opcode_table[row];
}

// The stack effect of an opcode with a fixed effect, usable in constant expressions.
constexpr int qv_bc_fixed_stack_effect(uint8_t opcode) {
    int row = qv_bc_opcode_row(opcode);
    return row < 0 ? 0 : qv_bc_opcode_table[row].stack;
}

namespace qv_bc_table_check {
constexpr bool rows_ascend_without_overlap() {
    for (unsigned i = 1; i < qv_bc_opcode_table_len; ++i) {
        const qv_bc_opcode_info_t &prev = qv_bc_opcode_table[i - 1];
        if (prev.first + prev.count > qv_bc_opcode_table[i].first) {
            return false;
        }
    }
    return true;
}
static_assert(rows_ascend_without_overlap(), "opcode rows must ascend and not overlap");
static_assert(QV_BC_BINARY_OP_MULTI + QV_BC_BINARY_OP_MULTI_NUM - 1 == 0xF9, "binary ops end at 0xF9");
static_assert(QV_BC_LOAD_CONST_SMALL_INT_MULTI + 64 == QV_BC_LOAD_FAST_MULTI, "small ints fill 0x70-0xAF");
static_assert(qv_bc_fixed_stack_effect(QV_BC_STORE_SUBSCR) == -3, "table lookup works in constant expressions");
} // namespace qv_bc_table_check

#endif // QV_PY_BC0_H
