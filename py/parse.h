// The parser: tokens to a compact parse tree, driven by the grammar tables of
// py/grammar.h with an explicit rule stack and result stack (no recursion, so
// deep nesting costs heap, not machine stack).
//
// A parse node is one word:
//   0                                   the null node (an absent optional part)
//   vvvv vvvv ... vvv1                  small integer, value = word >> 1 (signed),
//                                       the same pattern as a small-int object
//   qqqq qqqq ... qqqq 0010             identifier, qstr = word >> 4
//   qqqq qqqq ... qqqq 0110             string, qstr of its text = word >> 4
//   kkkk kkkk ... kkkk 1010             token, token kind = word >> 4
//   pppp pppp ... pp00 (non-zero)       pointer to a qv_parse_node_struct_t
// A struct node holds its source line, its rule id (low 8 bits of
// kind_num_nodes) and its child count (the bits above), then the children.
// A const_object node has one child that is an object word instead of a node.
//
// While it builds nodes the parser simplifies: redundant parentheses go,
// constant arithmetic and and/or/not are folded, `X = const(v)` names are
// replaced by their values, all-constant tuples become one constant object,
// and lone constant statements (doc strings) become pass statements except in
// interactive input. Struct nodes are carved from chunks that belong to the
// tree and are freed with it.
#pragma once

#include "py/grammar.h"
#include "py/lexer.h"
#include "py/obj.h"
#include "py/print.h"

typedef uintptr_t qv_parse_node_t;

#define QV_PARSE_NODE_NULL ((qv_parse_node_t)0)
#define QV_PARSE_NODE_SMALL_INT (0x1)
#define QV_PARSE_NODE_ID (0x02)
#define QV_PARSE_NODE_STRING (0x06)
#define QV_PARSE_NODE_TOKEN (0x0a)

struct qv_parse_node_struct_t {
    uint32_t source_line;
    uint32_t kind_num_nodes; // rule id in bits 0-7, child count above
    qv_parse_node_t nodes[];
};

inline bool qv_parse_node_is_null(qv_parse_node_t pn) {
    return pn == QV_PARSE_NODE_NULL;
}
inline bool qv_parse_node_is_small_int(qv_parse_node_t pn) {
    return (pn & 1) != 0;
}
inline bool qv_parse_node_is_id(qv_parse_node_t pn) {
    return (pn & 0x0f) == QV_PARSE_NODE_ID;
}
inline bool qv_parse_node_is_string(qv_parse_node_t pn) {
    return (pn & 0x0f) == QV_PARSE_NODE_STRING;
}
inline bool qv_parse_node_is_token(qv_parse_node_t pn) {
    return (pn & 0x0f) == QV_PARSE_NODE_TOKEN;
}
inline bool qv_parse_node_is_token_kind(qv_parse_node_t pn, qv_token_kind_t kind) {
    return pn == ((qv_parse_node_t)kind << 4 | QV_PARSE_NODE_TOKEN);
}
// Any non-null node that is not a struct.
inline bool qv_parse_node_is_leaf(qv_parse_node_t pn) {
    return (pn & 3) != 0;
}
inline bool qv_parse_node_is_struct(qv_parse_node_t pn) {
    return pn != QV_PARSE_NODE_NULL && (pn & 3) == 0;
}

inline qv_parse_node_t qv_parse_node_new_small_int(qv_int_t value) {
    return (qv_parse_node_t)value << 1 | QV_PARSE_NODE_SMALL_INT;
}
// kind is QV_PARSE_NODE_ID, _STRING or _TOKEN.
inline qv_parse_node_t qv_parse_node_new_leaf(size_t kind, qv_uint_t arg) {
    return (qv_parse_node_t)(kind | (arg << 4));
}
inline qv_int_t qv_parse_node_leaf_small_int(qv_parse_node_t pn) {
    return (qv_int_t)pn >> 1;
}
// The qstr of an identifier or string leaf, or the kind of a token leaf.
inline qv_uint_t qv_parse_node_leaf_arg(qv_parse_node_t pn) {
    return pn >> 4;
}

inline qv_parse_node_struct_t *qv_parse_node_as_struct(qv_parse_node_t pn) {
    return (qv_parse_node_struct_t *)pn;
}
inline size_t qv_parse_node_struct_kind(const qv_parse_node_struct_t *pns) {
    return pns->kind_num_nodes & 0xff;
}
inline size_t qv_parse_node_struct_num_nodes(const qv_parse_node_struct_t *pns) {
    return pns->kind_num_nodes >> 8;
}
inline bool qv_parse_node_is_struct_kind(qv_parse_node_t pn, size_t rule_id) {
    return qv_parse_node_is_struct(pn) && qv_parse_node_struct_kind(qv_parse_node_as_struct(pn)) == rule_id;
}

// Memory for struct nodes. While a chunk is the current one, union_.used
// counts its used bytes; once retired it links to the next older chunk.
struct qv_parse_chunk_t {
    size_t alloc; // bytes of payload
    union {
        size_t used;
        qv_parse_chunk_t *next;
    } union_;
    byte data[];
};

struct qv_parse_tree_t {
    qv_parse_node_t root;
    qv_parse_chunk_t *chunk;
};

enum qv_parse_input_kind_t {
    QV_PARSE_SINGLE_INPUT = 0, // one interactive statement (start rule single_input)
    QV_PARSE_FILE_INPUT = 1,   // a module (file_input)
    QV_PARSE_EVAL_INPUT = 2,   // an expression list (eval_input)
};

// Parses the whole input. Takes ownership of lex: it is freed on return and
// also when an exception leaves (SyntaxError / IndentationError with a
// traceback entry of the source name and line, MemoryError, the lexer's own).
qv_parse_tree_t qv_parse(qv_lexer_t *lex, qv_parse_input_kind_t input_kind);
// Frees every chunk of the tree.
void qv_parse_tree_clear(qv_parse_tree_t *tree);

// Helpers for the compiler. Constant nodes: small integers, string leaves,
// the tokens ELLIPSIS, False, None, True, const_object nodes, and "()".
bool qv_parse_node_is_const(qv_parse_node_t pn);
// Constant, and false (or true) by the value's truth.
bool qv_parse_node_is_const_false(qv_parse_node_t pn);
bool qv_parse_node_is_const_true(qv_parse_node_t pn);
// The object of a constant node.
qv_obj_t qv_parse_node_convert_to_obj(qv_parse_node_t pn);
// The children of *pn when it is a struct node of rule_id; otherwise pn
// itself as a one-element list (0 elements for null).
size_t qv_parse_node_extract_list(qv_parse_node_t *pn, size_t rule_id, qv_parse_node_t **nodes);

// Debug dump (py/parsedump.cpp), as one line in prefix form:
//   (rule_name child ...)  a struct node        ()       the null node
//   x                      an identifier        5        a small integer
//   'text'                 a string leaf        +  None  a token by its spelling
//   NEWLINE                another token        {obj}    a const_object, its repr
// For example `x = -y + 1` dumps as (expr_stmt x (arith_expr (factor_2 - y) + 1)).
void qv_parse_node_print(const qv_print_t *print, qv_parse_node_t pn);
// The name of a rule ("expr_stmt").
const char *qv_parse_rule_name(size_t rule_id);
// The name of a token kind without the prefix ("DEL_COMMA"); its spelling
// for keywords and operators is given by qv_token_text.
const char *qv_token_name(qv_token_kind_t kind);
// How a keyword or operator token is written ("def", "+="); null for others.
const char *qv_token_text(qv_token_kind_t kind);
