// The unary and binary operations, each written once as a row of
// (NAME, special method): expanded into the operation enums (py/obj.h), the
// special-method names of classes and error messages (py/runtime.cpp) and
// the disassembler's names (py/showbc.cpp, the NAME). Rows are in operation
// number order, which the bytecode and the tables index by; QV_QSTRnull
// where Python has no method.
#pragma once

// X is a macro the user supplies, taking a name and a method; the list calls it once per row and
// puts nothing between the calls, so X itself must supply the comma or other separator its
// expansion needs. Every row but the last must end in a backslash, and notes between rows must use
// the block form, because a line comment would swallow the rows spliced after it. In constant
// folding, fold_constants picks only POSITIVE, NEGATIVE and INVERT from here, the last for
// integers alone. A constant operand of not goes through the truth test in push_result_rule
// instead, without the NOT row.
#define QV_UNARY_OPS(X)                                                                                              \
    X(POSITIVE, QV_QSTR___pos__)                                                                                     \
    X(NEGATIVE, QV_QSTR___neg__)                                                                                     \
    X(INVERT, QV_QSTR___invert__)                                                                                    \
    X(NOT, QV_QSTRnull)                                                                                              \
    /* The slots of these three answer True/False, a small int, a small int, or NULL. */                           \
    X(BOOL, QV_QSTR___bool__)                                                                                        \
    X(LEN, QV_QSTR___len__)                                                                                          \
    X(HASH, QV_QSTR___hash__)                                                                                        \
    X(ABS, QV_QSTR___abs__)                                                                                          \
    X(INT_MAYBE, QV_QSTR___int__)                                                                                    \
    X(FLOAT_MAYBE, QV_QSTR___float__)                                                                                \
    X(COMPLEX_MAYBE, QV_QSTR___complex__)                                                                            \
    X(SIZEOF, QV_QSTR___sizeof__)

// Counting rows from 0, INPLACE_ADD is 14, ADD is 27 (14 + 13) and REVERSE_ADD is 42 (27 + 15).
// This holds only while the three blocks list their thirteen shared operators in the same order.
// DIVMOD and CONTAINS have no partners in the other blocks and sit between, making the second
// distance 15. A new shared operator needs a row at the same place in each block, and both
// distances then change. The rows LSHIFT to MODULO must also follow the lexer's token order:
// fold_constants adds a token's distance from QV_TOKEN_OP_DBL_LESS to LSHIFT, so distance 2 gives
// 25 + 2, ADD.
#define QV_BINARY_OPS(X)                                                                                             \
    /* Relational. */                                                                                                \
    X(LESS, QV_QSTR___lt__)                                                                                          \
    X(MORE, QV_QSTR___gt__)                                                                                          \
    X(EQUAL, QV_QSTR___eq__)                                                                                         \
    X(LESS_EQUAL, QV_QSTR___le__)                                                                                    \
    X(MORE_EQUAL, QV_QSTR___ge__)                                                                                    \
    X(NOT_EQUAL, QV_QSTR___ne__)                                                                                     \
    X(IN, QV_QSTR___contains__)                                                                                      \
    X(IS, QV_QSTRnull)                                                                                               \
    X(EXCEPTION_MATCH, QV_QSTRnull)                                                                                  \
    /* In place: plain - 13. */                                                                                      \
    X(INPLACE_OR, QV_QSTR___ior__)                                                                                   \
    X(INPLACE_XOR, QV_QSTR___ixor__)                                                                                 \
    X(INPLACE_AND, QV_QSTR___iand__)                                                                                 \
    X(INPLACE_LSHIFT, QV_QSTR___ilshift__)                                                                           \
    X(INPLACE_RSHIFT, QV_QSTR___irshift__)                                                                           \
    X(INPLACE_ADD, QV_QSTR___iadd__)                                                                                 \
    X(INPLACE_SUBTRACT, QV_QSTR___isub__)                                                                            \
    X(INPLACE_MULTIPLY, QV_QSTR___imul__)                                                                            \
    X(INPLACE_MAT_MULTIPLY, QV_QSTR___imatmul__)                                                                     \
    X(INPLACE_FLOOR_DIVIDE, QV_QSTR___ifloordiv__)                                                                   \
    X(INPLACE_TRUE_DIVIDE, QV_QSTR___itruediv__)                                                                     \
    X(INPLACE_MODULO, QV_QSTR___imod__)                                                                              \
    X(INPLACE_POWER, QV_QSTR___ipow__)                                                                               \
    /* Plain. */                                                                                                     \
    X(OR, QV_QSTR___or__)                                                                                            \
    X(XOR, QV_QSTR___xor__)                                                                                          \
    X(AND, QV_QSTR___and__)                                                                                          \
    X(LSHIFT, QV_QSTR___lshift__)                                                                                    \
    X(RSHIFT, QV_QSTR___rshift__)                                                                                    \
    X(ADD, QV_QSTR___add__)                                                                                          \
    X(SUBTRACT, QV_QSTR___sub__)                                                                                     \
    X(MULTIPLY, QV_QSTR___mul__)                                                                                     \
    X(MAT_MULTIPLY, QV_QSTR___matmul__)                                                                              \
    X(FLOOR_DIVIDE, QV_QSTR___floordiv__)                                                                            \
    X(TRUE_DIVIDE, QV_QSTR___truediv__)                                                                              \
    X(MODULO, QV_QSTR___mod__)                                                                                       \
    X(POWER, QV_QSTR___pow__)                                                                                        \
    X(DIVMOD, QV_QSTR___divmod__)                                                                                    \
    X(CONTAINS, QV_QSTR___contains__) /* lhs is the container */                                                     \
    /* Reflected: plain + 15. */                                                                                     \
    X(REVERSE_OR, QV_QSTR___ror__)                                                                                   \
    X(REVERSE_XOR, QV_QSTR___rxor__)                                                                                 \
    X(REVERSE_AND, QV_QSTR___rand__)                                                                                 \
    X(REVERSE_LSHIFT, QV_QSTR___rlshift__)                                                                           \
    X(REVERSE_RSHIFT, QV_QSTR___rrshift__)                                                                           \
    X(REVERSE_ADD, QV_QSTR___radd__)                                                                                 \
    X(REVERSE_SUBTRACT, QV_QSTR___rsub__)                                                                            \
    X(REVERSE_MULTIPLY, QV_QSTR___rmul__)                                                                            \
    X(REVERSE_MAT_MULTIPLY, QV_QSTR___rmatmul__)                                                                     \
    X(REVERSE_FLOOR_DIVIDE, QV_QSTR___rfloordiv__)                                                                   \
    X(REVERSE_TRUE_DIVIDE, QV_QSTR___rtruediv__)                                                                     \
    X(REVERSE_MODULO, QV_QSTR___rmod__)                                                                              \
    X(REVERSE_POWER, QV_QSTR___rpow__)                                                                               \
    /* Rewritten by the compiler into IN / IS plus NOT. */                                                           \
    X(NOT_IN, QV_QSTRnull)                                                                                           \
    X(IS_NOT, QV_QSTRnull)
