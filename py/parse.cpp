// The table-driven parser (see py/parse.h for the node forms, py/grammar.h
// for the tables).
//
// The main loop pops a rule entry (rule id, source line, index of the next
// argument to try) and acts by the rule's kind. A failed child sets
// `backtrack`, which its parent consumes: an or-rule tries its next
// alternative, an and-rule or list that has not yet consumed a token passes
// the failure up, one that has is a syntax error. So a rule that consumed a
// token never backtracks, and no token ever has to be pushed back.
//
// Results go onto the result stack; every rule, optional or not, leaves
// exactly one entry there (null for an absent optional rule). When a rule is
// complete its children are popped and its node (or its simplified
// replacement) is pushed.
#include "py/parse.h"

#include "py/builtin.h"
#include "py/map.h"
#include "py/mpstate.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/parsenum.h"
#include "py/runtime.h"

namespace {

// Stack sizes: the starting room, and the smallest growth step once full.
constexpr size_t RULE_STACK_INIT = 64;
constexpr size_t RESULT_STACK_INIT = 32;
constexpr size_t STACK_GROW = 16;
// Smallest payload of a new node chunk, in bytes.
constexpr size_t CHUNK_MIN = 16;
// Strings up to this many bytes become interned string leaves.
constexpr size_t STRING_LEAF_MAX = 10;
// Integer results of folding that grow (products, left shifts, powers) are
// kept to this many bits: a short line such as 9**9**9 would otherwise keep
// the parser busy for minutes, while the run-time result is the same either
// way.
constexpr size_t FOLD_MAX_BITS = 4096;

struct rule_stack_t {
    size_t src_line : 24;
    size_t rule_id : 8;
    size_t arg_i; // next argument to try
};

struct parser_t {
    nlr_jump_callback_node_t free_on_jump; // first: its address is the parser's

    size_t rule_stack_alloc;
    size_t rule_stack_top;
    rule_stack_t *rule_stack;
    size_t rule_stack_step; // growth step once the heap ran short, else 0

    size_t result_stack_alloc;
    size_t result_stack_top;
    qv_parse_node_t *result_stack;
    size_t result_stack_step;

    qv_lexer_t *lexer;
    qv_parse_input_kind_t input_kind;

    qv_parse_tree_t tree;
    qv_parse_chunk_t *cur_chunk;

    qv_map_t consts; // names declared with const(): qstr word -> value
};

// Releases what the parser owns apart from the tree: on the normal exit and
// when an exception leaves qv_parse.
void parser_free(void *ctx) {
    parser_t *p = static_cast<parser_t *>(ctx);
    qv_map_deinit(&p->consts);
    m_del(rule_stack_t, p->rule_stack, p->rule_stack_alloc);
    m_del(qv_parse_node_t, p->result_stack, p->result_stack_alloc);
    p->rule_stack = nullptr;
    p->result_stack = nullptr;
    qv_lexer_free(p->lexer);
    p->lexer = nullptr;
}

// A stack of `initial` entries of `size` bytes, halving the request down to
// one entry before giving up.
void *alloc_stack(size_t size, size_t initial, size_t *alloc) {
    for (size_t n = initial; n > 0; n /= 2) {
        void *stack = m_malloc_maybe(n * size);
        if (stack != nullptr) {
            *alloc = n;
            return stack;
        }
    }
    m_malloc_fail(size);
}

// ---- syntax errors ---------------------------------------------------------------------

[[noreturn]] void raise_at_line(qv_obj_t exc, qv_lexer_t *lex, size_t line) {
    qv_obj_exception_add_traceback(exc, lex->source_name, line, QV_QSTRnull);
    nlr_raise(exc);
}

// The error the current token stands for, at its line.
[[noreturn]] void raise_syntax_error(parser_t *p) {
    qv_lexer_t *lex = p->lexer;
    qv_obj_t exc;
    switch (lex->tok_kind) {
        case QV_TOKEN_INDENT:
            exc = qv_obj_new_exception_msg(&qv_type_IndentationError, QV_ERROR_TEXT("unexpected indent"));
            break;
        case QV_TOKEN_DEDENT_MISMATCH:
            exc = qv_obj_new_exception_msg(&qv_type_IndentationError,
                                           QV_ERROR_TEXT("unindent doesn't match any outer indent level"));
            break;
        case QV_TOKEN_MALFORMED_FSTRING:
            exc = qv_obj_new_exception_msg(&qv_type_SyntaxError, QV_ERROR_TEXT("malformed f-string"));
            break;
        default:
            exc = qv_obj_new_exception_msg(&qv_type_SyntaxError, QV_ERROR_TEXT("invalid syntax"));
            break;
    }
    raise_at_line(exc, lex, lex->tok_line);
}

// ---- the stacks ------------------------------------------------------------------------

// Grows a full stack. Steps of half the size keep deep nesting linear (a
// resize walks, and may copy, the whole block). When the heap cannot give a
// step, the step is halved, down to the smallest one, and stays small: near
// exhaustion every failed try costs a collection, so sizes are not retried.
template <typename T>
T *grow_stack(T *stack, size_t *alloc, size_t *step) {
    size_t extra = *step != 0 ? *step : (*alloc / 2 > STACK_GROW ? *alloc / 2 : STACK_GROW);
    for (;;) {
        T *grown = m_renew_maybe(T, stack, *alloc, *alloc + extra, true);
        if (grown != nullptr) {
            *alloc += extra;
            return grown;
        }
        if (extra <= STACK_GROW) {
            m_malloc_fail((*alloc + extra) * sizeof(T));
        }
        extra = extra / 2 > STACK_GROW ? extra / 2 : STACK_GROW;
        *step = extra;
    }
}

void push_rule(parser_t *p, size_t src_line, size_t rule_id, size_t arg_i) {
    if (p->rule_stack_top >= p->rule_stack_alloc) {
        p->rule_stack = grow_stack(p->rule_stack, &p->rule_stack_alloc, &p->rule_stack_step);
    }
    rule_stack_t *entry = &p->rule_stack[p->rule_stack_top++];
    entry->src_line = src_line;
    entry->rule_id = rule_id;
    entry->arg_i = arg_i;
}

// A child rule starts at the current token's line.
void push_rule_from_arg(parser_t *p, uint16_t arg) {
    push_rule(p, p->lexer->tok_line, arg & QV_RULE_ARG_ARG_MASK, 0);
}

size_t pop_rule(parser_t *p, size_t *arg_i, size_t *src_line) {
    rule_stack_t *entry = &p->rule_stack[--p->rule_stack_top];
    *arg_i = entry->arg_i;
    *src_line = entry->src_line;
    return entry->rule_id;
}

// The rule `depth` entries below the top of the rule stack (0 = the top).
bool rule_below_is(const parser_t *p, size_t depth, size_t rule_id) {
    return p->rule_stack_top > depth && p->rule_stack[p->rule_stack_top - 1 - depth].rule_id == rule_id;
}

void push_result_node(parser_t *p, qv_parse_node_t pn) {
    if (p->result_stack_top >= p->result_stack_alloc) {
        p->result_stack = grow_stack(p->result_stack, &p->result_stack_alloc, &p->result_stack_step);
    }
    p->result_stack[p->result_stack_top++] = pn;
}

qv_parse_node_t pop_result(parser_t *p) {
    QV_ASSERT(p->result_stack_top > 0);
    return p->result_stack[--p->result_stack_top];
}

// The entry `pos` places below the top of the result stack (0 = the top).
qv_parse_node_t peek_result(const parser_t *p, size_t pos) {
    QV_ASSERT(p->result_stack_top > pos);
    return p->result_stack[p->result_stack_top - 1 - pos];
}

// ---- node memory -----------------------------------------------------------------------

inline size_t chunk_bytes(size_t payload) {
    return sizeof(qv_parse_chunk_t) + payload;
}

// Shrinks the current chunk to what it uses and links it into the tree.
void retire_chunk(parser_t *p) {
    qv_parse_chunk_t *chunk = p->cur_chunk;
    (void)m_renew_maybe(byte, chunk, chunk_bytes(chunk->alloc), chunk_bytes(chunk->union_.used), false);
    chunk->alloc = chunk->union_.used;
    chunk->union_.next = p->tree.chunk;
    p->tree.chunk = chunk;
    p->cur_chunk = nullptr;
}

void *parser_alloc(parser_t *p, size_t num_bytes) {
    qv_parse_chunk_t *chunk = p->cur_chunk;
    if (chunk != nullptr && chunk->union_.used + num_bytes > chunk->alloc) {
        // Grow the chunk in place if its neighbour is free, else start anew.
        // It doubles rather than growing by the request: a resize walks the
        // whole block, so node-sized steps would make large trees quadratic.
        // The spare room goes back when the chunk is retired.
        size_t extra = num_bytes > chunk->alloc ? num_bytes : chunk->alloc;
        if (m_renew_maybe(byte, chunk, chunk_bytes(chunk->alloc), chunk_bytes(chunk->alloc + extra), false) !=
            nullptr) {
            chunk->alloc += extra;
        } else {
            retire_chunk(p);
            chunk = nullptr;
        }
    }
    if (chunk == nullptr) {
        size_t alloc = num_bytes > CHUNK_MIN ? num_bytes : CHUNK_MIN;
        chunk = (qv_parse_chunk_t *)m_new(byte, chunk_bytes(alloc));
        chunk->alloc = alloc;
        chunk->union_.used = 0;
        p->cur_chunk = chunk;
    }
    byte *mem = chunk->data + chunk->union_.used;
    chunk->union_.used += num_bytes;
    return mem;
}

inline size_t struct_node_bytes(size_t num_nodes) {
    return sizeof(qv_parse_node_struct_t) + num_nodes * sizeof(qv_parse_node_t);
}

// Gives back the memory of a struct node that was the chunk's latest allocation.
void release_node_if_last(parser_t *p, qv_parse_node_t pn) {
    qv_parse_chunk_t *chunk = p->cur_chunk;
    if (!qv_parse_node_is_struct(pn) || chunk == nullptr) {
        return;
    }
    size_t size = struct_node_bytes(qv_parse_node_struct_num_nodes(qv_parse_node_as_struct(pn)));
    if ((byte *)pn + size == chunk->data + chunk->union_.used) {
        chunk->union_.used -= size;
    }
}

qv_parse_node_struct_t *new_struct_node(parser_t *p, size_t src_line, size_t rule_id, size_t num_nodes) {
    qv_parse_node_struct_t *pns = (qv_parse_node_struct_t *)parser_alloc(p, struct_node_bytes(num_nodes));
    pns->source_line = (uint32_t)src_line;
    pns->kind_num_nodes = (uint32_t)(rule_id | num_nodes << 8);
    return pns;
}

qv_parse_node_t make_node_const_object(parser_t *p, size_t src_line, qv_obj_t obj) {
    qv_parse_node_struct_t *pns = new_struct_node(p, src_line, QV_RULE_const_object, 1);
    pns->nodes[0] = (qv_parse_node_t)obj;
    return (qv_parse_node_t)pns;
}

// An integer that fits a small integer becomes a leaf (the node and object
// forms share the bit pattern), even when arithmetic gave it as an int
// object; any other object a const_object node.
qv_parse_node_t make_node_const_object_optimise_int(parser_t *p, size_t src_line, qv_obj_t obj) {
    if (qv_obj_is_type(obj, &qv_type_int)) {
        int32_t value;
        if (mpz_as_int_checked(&((qv_obj_int_t *)QV_OBJ_TO_PTR(obj))->mpz, &value) && qv_small_int_fits(value)) {
            obj = QV_OBJ_NEW_SMALL_INT(value);
        }
    }
    if (qv_obj_is_small_int(obj)) {
        return (qv_parse_node_t)obj;
    }
    return make_node_const_object(p, src_line, obj);
}

// ---- leaves ----------------------------------------------------------------------------

void push_result_token(parser_t *p, size_t rule_id) {
    qv_lexer_t *lex = p->lexer;
    const char *text = lex->vstr.buf;
    size_t len = lex->vstr.len;
    qv_parse_node_t pn;
    switch (lex->tok_kind) {
        case QV_TOKEN_NAME: {
            qstr id = qstr_from_strn(text, len);
            if (rule_id == QV_RULE_atom) {
                qv_map_elem_t *elem = qv_map_lookup(&p->consts, QV_OBJ_NEW_QSTR(id), QV_MAP_LOOKUP);
                if (elem != nullptr) {
                    pn = make_node_const_object_optimise_int(p, lex->tok_line, elem->value);
                    break;
                }
            }
            pn = qv_parse_node_new_leaf(QV_PARSE_NODE_ID, id);
            break;
        }
        case QV_TOKEN_INTEGER:
            pn = make_node_const_object_optimise_int(p, lex->tok_line, qv_parse_num_integer(text, len, 0, lex));
            break;
        case QV_TOKEN_FLOAT_OR_IMAG:
            pn = make_node_const_object(p, lex->tok_line, qv_parse_num_decimal(text, len, true, false, lex));
            break;
        case QV_TOKEN_STRING: {
            // Short strings are interned; long ones (doc strings) are not,
            // unless the text happens to be interned already.
            qstr q = len <= STRING_LEAF_MAX ? qstr_from_strn(text, len) : qstr_find_strn(text, len);
            if (q != QV_QSTRnull) {
                pn = qv_parse_node_new_leaf(QV_PARSE_NODE_STRING, q);
            } else {
                pn = make_node_const_object(p, lex->tok_line, qv_obj_new_str_copy(&qv_type_str, (const byte *)text, len));
            }
            break;
        }
        case QV_TOKEN_BYTES:
            pn = make_node_const_object(p, lex->tok_line, qv_obj_new_bytes((const byte *)text, len));
            break;
        default:
            pn = qv_parse_node_new_leaf(QV_PARSE_NODE_TOKEN, lex->tok_kind);
            break;
    }
    push_result_node(p, pn);
}

// ---- simplifications -------------------------------------------------------------------

// Replaces the top n results by one constant tuple when all are constants.
bool build_tuple_from_stack(parser_t *p, size_t src_line, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (!qv_parse_node_is_const(peek_result(p, i))) {
            return false;
        }
    }
    qv_obj_t tuple = qv_obj_new_tuple(n, nullptr);
    qv_obj_tuple_t *t = QV_OBJ_TO_PTR(tuple);
    for (size_t i = n; i > 0; --i) {
        qv_parse_node_t pn = pop_result(p);
        t->items[i - 1] = qv_parse_node_convert_to_obj(pn);
        release_node_if_last(p, pn);
    }
    push_result_node(p, make_node_const_object(p, src_line, tuple));
    return true;
}

// The number a node stands for, if it is one (an int or a float).
bool node_number(qv_parse_node_t pn, qv_obj_t *out) {
    if (qv_parse_node_is_small_int(pn)) {
        *out = (qv_obj_t)pn;
        return true;
    }
    if (qv_parse_node_is_struct_kind(pn, QV_RULE_const_object)) {
        qv_obj_t o = (qv_obj_t)qv_parse_node_as_struct(pn)->nodes[0];
        if (qv_obj_is_int(o) || qv_obj_is_float(o)) {
            *out = o;
            return true;
        }
    }
    return false;
}

// Bits of an integer's magnitude.
size_t int_bits(qv_obj_t o) {
    if (qv_obj_is_small_int(o)) {
        qv_int_t v = QV_OBJ_SMALL_INT_VALUE(o);
        qv_uint_t magnitude = v < 0 ? (qv_uint_t)-v : (qv_uint_t)v;
        size_t bits = 0;
        for (; magnitude != 0; magnitude >>= 1) {
            ++bits;
        }
        return bits;
    }
    return mpz_bit_length(&((qv_obj_int_t *)QV_OBJ_TO_PTR(o))->mpz);
}

// Whether op is cheap enough to evaluate while parsing. Multiplying,
// shifting left and raising to a power make integers (and the cost of the
// next step) grow beyond their operands, so they are only folded while the
// result stays within FOLD_MAX_BITS; the other operations and float
// arithmetic cost no more than reading their operands.
bool fold_is_cheap(qv_binary_op_t op, qv_obj_t lhs, qv_obj_t rhs) {
    if (!qv_obj_is_int(lhs) || !qv_obj_is_int(rhs)) {
        return true;
    }
    switch (op) {
        case QV_BINARY_OP_MULTIPLY:
            return int_bits(lhs) + int_bits(rhs) <= FOLD_MAX_BITS;
        case QV_BINARY_OP_LSHIFT:
        case QV_BINARY_OP_POWER: {
            if (!qv_obj_is_small_int(rhs) || QV_OBJ_SMALL_INT_VALUE(rhs) < 0) {
                // A negative count raises; a negative exponent gives a float.
                return qv_obj_is_small_int(rhs);
            }
            size_t n = (size_t)QV_OBJ_SMALL_INT_VALUE(rhs);
            size_t bits = int_bits(lhs);
            if (op == QV_BINARY_OP_LSHIFT) {
                return bits + n <= FOLD_MAX_BITS;
            }
            return bits <= 1 || n <= FOLD_MAX_BITS / bits; // 0, 1 and -1 stay small
        }
        default:
            return true;
    }
}

// The compile-time module-constant map: name.attr folds to an integer for
// these modules.
const qv_map_elem_t constant_modules[] = {
    {QV_ROM_QSTR(QV_QSTR_errno), QV_ROM_PTR(&qv_module_errno)},
};

// The module that `name` refers to in compile-time constant folding, or null.
const qv_obj_module_t *constant_module(qstr name) {
    for (const qv_map_elem_t &elem : constant_modules) {
        if (elem.key == QV_OBJ_NEW_QSTR(name)) {
            return (const qv_obj_module_t *)QV_OBJ_TO_PTR(elem.value);
        }
    }
    return nullptr;
}

// The operation's result, or QV_OBJ_NULL when it raises (division by zero,
// a negative shift, an unsupported operand): the error then happens at run
// time instead.
qv_obj_t try_unary_op(qv_unary_op_t op, qv_obj_t operand) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) != 0) {
        return QV_OBJ_NULL;
    }
    qv_obj_t result = qv_unary_op(op, operand);
    nlr_pop();
    return result;
}

qv_obj_t try_binary_op(qv_binary_op_t op, qv_obj_t lhs, qv_obj_t rhs) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) != 0) {
        return QV_OBJ_NULL;
    }
    qv_obj_t result = qv_binary_op(op, lhs, rhs);
    nlr_pop();
    return result;
}

// Folds the operands of an arithmetic rule into one number. Returns false,
// leaving the stack alone, when an operand is not a number or evaluating
// raises (the error then happens at run time) or gives a complex number.
bool fold_constants(parser_t *p, size_t src_line, size_t rule_id, size_t num_args) {
    qv_obj_t result;
    if (rule_id == QV_RULE_atom_expr_normal) {
        // name.attr of a constant module, such as errno.ENOENT.
        if (num_args != 2) {
            return false;
        }
        qv_parse_node_t pn_name = peek_result(p, 1);
        qv_parse_node_t pn_trailer = peek_result(p, 0);
        if (!qv_parse_node_is_id(pn_name) ||
            !qv_parse_node_is_struct_kind(pn_trailer, QV_RULE_trailer_period)) {
            return false;
        }
        const qv_obj_module_t *module = constant_module(qv_parse_node_leaf_arg(pn_name));
        if (module == nullptr) {
            return false;
        }
        qv_obj_t dest[2];
        qstr attr = qv_parse_node_leaf_arg(qv_parse_node_as_struct(pn_trailer)->nodes[0]);
        qv_load_method_maybe(QV_OBJ_FROM_PTR(module), attr, dest);
        if (dest[0] == QV_OBJ_NULL || dest[1] != QV_OBJ_NULL || !qv_obj_is_int(dest[0])) {
            return false;
        }
        result = dest[0];
    } else if (rule_id == QV_RULE_factor_2) {
        qv_parse_node_t pn_op = peek_result(p, 1);
        qv_obj_t operand;
        if (!node_number(peek_result(p, 0), &operand)) {
            return false;
        }
        qv_unary_op_t op;
        if (qv_parse_node_is_token_kind(pn_op, QV_TOKEN_OP_PLUS)) {
            op = QV_UNARY_OP_POSITIVE;
        } else if (qv_parse_node_is_token_kind(pn_op, QV_TOKEN_OP_MINUS)) {
            op = QV_UNARY_OP_NEGATIVE;
        } else {
            if (!qv_obj_is_int(operand)) {
                return false; // ~ only folds on integers
            }
            op = QV_UNARY_OP_INVERT;
        }
        result = try_unary_op(op, operand);
    } else {
        // A binary chain. expr, xor_expr, and_expr and power hold only
        // operands; shift_expr, arith_expr and term alternate operand and
        // operator token.
        bool has_op_tokens = rule_id == QV_RULE_shift_expr || rule_id == QV_RULE_arith_expr || rule_id == QV_RULE_term;
        size_t step = has_op_tokens ? 2 : 1;
        qv_binary_op_t fixed_op = rule_id == QV_RULE_expr       ? QV_BINARY_OP_OR
                                  : rule_id == QV_RULE_xor_expr ? QV_BINARY_OP_XOR
                                  : rule_id == QV_RULE_and_expr ? QV_BINARY_OP_AND
                                                                : QV_BINARY_OP_POWER;
        qv_parse_node_t *children = &p->result_stack[p->result_stack_top - num_args];
        qv_obj_t operand;
        for (size_t i = 0; i < num_args; i += step) {
            if (!node_number(children[i], &operand)) {
                return false;
            }
        }
        node_number(children[0], &result);
        for (size_t i = step; i < num_args && result != QV_OBJ_NULL; i += step) {
            qv_binary_op_t op = fixed_op;
            if (has_op_tokens) {
                qv_token_kind_t tok = (qv_token_kind_t)qv_parse_node_leaf_arg(children[i - 1]);
                op = (qv_binary_op_t)(QV_BINARY_OP_LSHIFT + (tok - QV_TOKEN_OP_DBL_LESS));
            }
            node_number(children[i], &operand);
            if (!fold_is_cheap(op, result, operand)) {
                return false;
            }
            result = try_binary_op(op, result, operand);
        }
    }
    if (result == QV_OBJ_NULL || qv_obj_is_type(result, &qv_type_complex)) {
        return false;
    }
    p->result_stack_top -= num_args;
    push_result_node(p, make_node_const_object_optimise_int(p, src_line, result));
    return true;
}

// `a or b or c` and `a and b and c` with constant operands: drop the operands
// that cannot decide, stop at the first that does. The last operand always
// stays. Returns the operands left.
size_t fold_logical(parser_t *p, size_t rule_id, size_t num_args) {
    bool is_or = rule_id == QV_RULE_or_test;
    qv_parse_node_t *children = &p->result_stack[p->result_stack_top - num_args];
    size_t kept = 0;
    for (size_t i = 0; i < num_args; ++i) {
        qv_parse_node_t pn = children[i];
        bool is_last = i + 1 == num_args;
        if (!is_last && (is_or ? qv_parse_node_is_const_false(pn) : qv_parse_node_is_const_true(pn))) {
            continue;
        }
        children[kept++] = pn;
        if (is_or ? qv_parse_node_is_const_true(pn) : qv_parse_node_is_const_false(pn)) {
            break;
        }
    }
    p->result_stack_top -= num_args - kept;
    return kept;
}

// `NAME = const(value)`: records the value for NAME. Returns true when the
// statement was replaced on the result stack.
bool fold_const_assignment(parser_t *p, size_t src_line) {
    qv_parse_node_t pn_target = peek_result(p, 1);
    qv_parse_node_t pn_value = peek_result(p, 0);
    if (!qv_parse_node_is_id(pn_target) || !qv_parse_node_is_struct_kind(pn_value, QV_RULE_atom_expr_normal)) {
        return false;
    }
    qv_parse_node_struct_t *pns = qv_parse_node_as_struct(pn_value);
    if (qv_parse_node_struct_num_nodes(pns) != 2 ||
        pns->nodes[0] != qv_parse_node_new_leaf(QV_PARSE_NODE_ID, QV_QSTR_const) ||
        !qv_parse_node_is_struct_kind(pns->nodes[1], QV_RULE_trailer_paren)) {
        return false;
    }
    qv_parse_node_t pn_arg = qv_parse_node_as_struct(pns->nodes[1])->nodes[0];
    if (!qv_parse_node_is_const(pn_arg)) {
        qv_obj_t exc = qv_obj_new_exception_msg(&qv_type_SyntaxError, QV_ERROR_TEXT("const() argument must be a constant"));
        raise_at_line(exc, p->lexer, src_line);
    }
    qstr id = qv_parse_node_leaf_arg(pn_target);
    qv_obj_t value = qv_parse_node_convert_to_obj(pn_arg);
    qv_map_lookup(&p->consts, QV_OBJ_NEW_QSTR(id), QV_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;

    p->result_stack_top -= 2;
    if (qstr_str(id)[0] == '_') {
        // A private constant needs no binding at run time.
        push_result_node(p, (qv_parse_node_t)new_struct_node(p, src_line, QV_RULE_pass_stmt, 0));
    } else {
        qv_parse_node_struct_t *stmt = new_struct_node(p, src_line, QV_RULE_expr_stmt, 2);
        stmt->nodes[0] = pn_target;
        stmt->nodes[1] = pn_arg;
        push_result_node(p, (qv_parse_node_t)stmt);
    }
    return true;
}

bool is_foldable_rule(size_t rule_id) {
    switch (rule_id) {
        case QV_RULE_expr:
        case QV_RULE_xor_expr:
        case QV_RULE_and_expr:
        case QV_RULE_shift_expr:
        case QV_RULE_arith_expr:
        case QV_RULE_term:
        case QV_RULE_power:
        case QV_RULE_factor_2:
        case QV_RULE_atom_expr_normal:
            return true;
        default:
            return false;
    }
}

// Pushes the result of a complete rule whose num_args children are on the
// result stack, simplified where possible.
void push_result_rule(parser_t *p, size_t src_line, size_t rule_id, size_t num_args) {
    switch (rule_id) {
        case QV_RULE_atom_paren: {
            qv_parse_node_t child = peek_result(p, 0);
            if (!qv_parse_node_is_null(child) && !qv_parse_node_is_struct_kind(child, QV_RULE_testlist_comp)) {
                return; // (x) is x: the child stays as the result
            }
            break;
        }
        case QV_RULE_testlist_comp: {
            qv_parse_node_t second = peek_result(p, 0);
            if (qv_parse_node_is_struct_kind(second, QV_RULE_testlist_comp_3b)) {
                // (x,): one item and a trailing comma.
                release_node_if_last(p, pop_result(p));
                num_args = 1;
            } else if (qv_parse_node_is_struct_kind(second, QV_RULE_testlist_comp_3c)) {
                // (x, y, z): the list node already holds the first item too.
                pop_result(p);
                qv_parse_node_struct_t *list = qv_parse_node_as_struct(peek_result(p, 0));
                list->kind_num_nodes = (list->kind_num_nodes & ~(uint32_t)0xff) | QV_RULE_testlist_comp;
                return;
            }
            if (rule_below_is(p, 0, QV_RULE_atom_paren) && build_tuple_from_stack(p, src_line, num_args)) {
                return;
            }
            break;
        }
        case QV_RULE_testlist_comp_3c: {
            // Take in the first item, which the enclosing testlist_comp left
            // just below. Above this rule wait testlist_comp_3b, then
            // testlist_comp, then (for a tuple) atom_paren.
            ++num_args;
            if (rule_below_is(p, 2, QV_RULE_atom_paren) && build_tuple_from_stack(p, src_line, num_args)) {
                p->rule_stack_top -= 2; // testlist_comp_3b and testlist_comp are done
                return;
            }
            qv_parse_node_struct_t *pns = new_struct_node(p, src_line, rule_id, num_args);
            for (size_t i = num_args; i > 0; --i) {
                pns->nodes[i - 1] = pop_result(p);
            }
            // The second copy stands in for the first item it took.
            push_result_node(p, (qv_parse_node_t)pns);
            push_result_node(p, (qv_parse_node_t)pns);
            return;
        }
        case QV_RULE_or_test:
        case QV_RULE_and_test:
            num_args = fold_logical(p, rule_id, num_args);
            if (num_args == 1) {
                return;
            }
            break;
        case QV_RULE_not_test_2: {
            qv_parse_node_t operand = peek_result(p, 0);
            if (qv_parse_node_is_const(operand)) {
                bool value_false = qv_parse_node_is_const_false(operand);
                pop_result(p);
                push_result_node(p, qv_parse_node_new_leaf(QV_PARSE_NODE_TOKEN,
                                                           value_false ? QV_TOKEN_KW_TRUE : QV_TOKEN_KW_FALSE));
                return;
            }
            break;
        }
        case QV_RULE_expr_stmt: {
            qv_parse_node_t value = peek_result(p, 0);
            bool is_plain_assignment = !qv_parse_node_is_null(value) &&
                                       !qv_parse_node_is_struct_kind(value, QV_RULE_annassign) &&
                                       !qv_parse_node_is_struct_kind(value, QV_RULE_expr_stmt_augassign) &&
                                       !qv_parse_node_is_struct_kind(value, QV_RULE_expr_stmt_assign_list);
            if (is_plain_assignment && fold_const_assignment(p, src_line)) {
                return;
            }
            break;
        }
        case QV_RULE_testlist_star_expr:
        case QV_RULE_testlist:
        case QV_RULE_subscriptlist:
            if (build_tuple_from_stack(p, src_line, num_args)) {
                return;
            }
            break;
        default:
            if (is_foldable_rule(rule_id) && fold_constants(p, src_line, rule_id, num_args)) {
                return;
            }
            break;
    }

    qv_parse_node_struct_t *pns = new_struct_node(p, src_line, rule_id, num_args);
    for (size_t i = num_args; i > 0; --i) {
        pns->nodes[i - 1] = pop_result(p);
    }
    push_result_node(p, (qv_parse_node_t)pns);
}

// ---- the rule kinds --------------------------------------------------------------------

inline size_t arg_kind(uint16_t arg) {
    return arg & QV_RULE_ARG_KIND_MASK;
}

inline bool token_matches(const qv_lexer_t *lex, uint16_t arg) {
    return lex->tok_kind == (arg & QV_RULE_ARG_ARG_MASK);
}

// Builds the result of a matched and-rule.
void complete_and_rule(parser_t *p, size_t rule_id, size_t src_line) {
    uint8_t act = qv_rule_act_table[rule_id];
    const uint16_t *args = qv_rule_args(rule_id);
    size_t n = act & QV_RULE_ACT_ARG_MASK;

    // A lone constant statement (a doc string) does nothing, except in
    // interactive input where its value is printed.
    if (p->input_kind != QV_PARSE_SINGLE_INPUT && rule_id == QV_RULE_expr_stmt &&
        qv_parse_node_is_null(peek_result(p, 0))) {
        qv_parse_node_t pn = peek_result(p, 1);
        if ((qv_parse_node_is_leaf(pn) && !qv_parse_node_is_id(pn)) ||
            qv_parse_node_is_struct_kind(pn, QV_RULE_const_object)) {
            p->result_stack_top -= 2;
            push_result_rule(p, src_line, QV_RULE_pass_stmt, 0);
            return;
        }
    }

    // The children are the rule arguments and the NAME tokens.
    size_t num_children = 0;
    size_t num_not_null = 0;
    for (size_t i = 0; i < n; ++i) {
        if (arg_kind(args[i]) != QV_RULE_ARG_TOK || (args[i] & QV_RULE_ARG_ARG_MASK) == QV_TOKEN_NAME) {
            if (!qv_parse_node_is_null(peek_result(p, num_children))) {
                ++num_not_null;
            }
            ++num_children;
        }
    }
    if ((act & QV_RULE_ACT_ALLOW_IDENT) && num_not_null == 1) {
        qv_parse_node_t only = QV_PARSE_NODE_NULL;
        for (size_t i = 0; i < num_children; ++i) {
            qv_parse_node_t pn = pop_result(p);
            if (!qv_parse_node_is_null(pn)) {
                only = pn;
            }
        }
        push_result_node(p, only);
        return;
    }
    if (act & QV_RULE_ACT_ADD_BLANK) {
        push_result_node(p, QV_PARSE_NODE_NULL); // the compiler's scope goes here
        ++num_children;
    }
    push_result_rule(p, src_line, rule_id, num_children);
}

// Ends a list rule whose position arg_i - 1 failed to match.
void complete_list_rule(parser_t *p, size_t rule_id, size_t src_line, size_t arg_i) {
    uint8_t act = qv_rule_act_table[rule_id];
    const uint16_t *args = qv_rule_args(rule_id);
    size_t n = act & QV_RULE_ACT_ARG_MASK;
    bool separated = (n & 1) != 0;
    size_t failed = arg_i - 1;
    bool trailing_separator = false;
    if (separated && (failed & 1) == 0) {
        // An item after a separator is missing.
        if (n != 3) {
            raise_syntax_error(p);
        }
        trailing_separator = true;
    }
    size_t num = failed; // positions matched
    if (separated && arg_kind(args[1]) == QV_RULE_ARG_TOK) {
        num = (num + 1) / 2; // separator tokens are not children
    }
    if (num == 1 && !trailing_separator) {
        return; // a one-element list is its element
    }
    push_result_rule(p, src_line, rule_id, num);
}

} // namespace

qv_parse_tree_t qv_parse(qv_lexer_t *lex, qv_parse_input_kind_t input_kind) {
    parser_t parser = {};
    parser.lexer = lex;
    parser.input_kind = input_kind;
    nlr_push_jump_callback(&parser.free_on_jump, parser_free);

    parser.rule_stack = (rule_stack_t *)alloc_stack(sizeof(rule_stack_t), RULE_STACK_INIT, &parser.rule_stack_alloc);
    parser.result_stack =
        (qv_parse_node_t *)alloc_stack(sizeof(qv_parse_node_t), RESULT_STACK_INIT, &parser.result_stack_alloc);
    qv_map_init(&parser.consts, 0);

    size_t top_rule = input_kind == QV_PARSE_SINGLE_INPUT ? QV_RULE_single_input
                      : input_kind == QV_PARSE_FILE_INPUT ? QV_RULE_file_input
                                                          : QV_RULE_eval_input;
    push_rule(&parser, lex->tok_line, top_rule, 0);

    bool backtrack = false;
    while (parser.rule_stack_top > 0) {
        size_t arg_i;
        size_t src_line;
        size_t rule_id = pop_rule(&parser, &arg_i, &src_line);
        uint8_t act = qv_rule_act_table[rule_id];
        const uint16_t *args = qv_rule_args(rule_id);
        size_t n = act & QV_RULE_ACT_ARG_MASK;
        QV_ASSERT(!backtrack || arg_i > 0); // only a parent receives a failure

        switch (act & QV_RULE_ACT_KIND_MASK) {
            case QV_RULE_ACT_OR: {
                if (backtrack) {
                    backtrack = false; // try the next alternative
                } else if (arg_i > 0) {
                    break; // the alternative pushed last matched
                }
                bool pushed = false;
                for (; arg_i < n && !pushed; ++arg_i) {
                    uint16_t a = args[arg_i];
                    if (arg_kind(a) == QV_RULE_ARG_TOK) {
                        if (token_matches(lex, a)) {
                            push_result_token(&parser, rule_id);
                            qv_lexer_to_next(lex);
                            pushed = true;
                        }
                    } else {
                        if (arg_i + 1 < n) {
                            push_rule(&parser, src_line, rule_id, arg_i + 1);
                        }
                        push_rule_from_arg(&parser, a);
                        pushed = true;
                    }
                }
                if (!pushed) {
                    backtrack = true;
                }
                break;
            }

            case QV_RULE_ACT_AND: {
                if (backtrack) {
                    if (arg_kind(args[arg_i - 1]) == QV_RULE_ARG_OPT_RULE) {
                        push_result_node(&parser, QV_PARSE_NODE_NULL);
                        backtrack = false;
                    } else if (arg_i == 1) {
                        break; // nothing consumed: the failure goes up
                    } else {
                        raise_syntax_error(&parser);
                    }
                }
                bool child_pushed = false;
                for (; arg_i < n && !child_pushed; ++arg_i) {
                    uint16_t a = args[arg_i];
                    if (arg_kind(a) == QV_RULE_ARG_TOK) {
                        if (!token_matches(lex, a)) {
                            if (arg_i != 0) {
                                raise_syntax_error(&parser);
                            }
                            backtrack = true;
                            break;
                        }
                        if (lex->tok_kind == QV_TOKEN_NAME) {
                            push_result_token(&parser, rule_id);
                        }
                        qv_lexer_to_next(lex);
                    } else {
                        push_rule(&parser, src_line, rule_id, arg_i + 1);
                        push_rule_from_arg(&parser, a);
                        child_pushed = true;
                    }
                }
                if (!backtrack && !child_pushed) {
                    complete_and_rule(&parser, rule_id, src_line);
                }
                break;
            }

            default: { // list
                bool separated = (n & 1) != 0;
                if (!backtrack) {
                    bool child_pushed = false;
                    for (;;) {
                        bool is_separator = separated && (arg_i & 1) != 0;
                        uint16_t a = args[is_separator ? 1 : 0];
                        if (arg_kind(a) == QV_RULE_ARG_TOK) {
                            ++arg_i; // a mismatch counts as an attempted position too
                            if (!token_matches(lex, a)) {
                                break;
                            }
                            if (!is_separator) {
                                push_result_token(&parser, rule_id);
                            }
                            qv_lexer_to_next(lex);
                        } else {
                            push_rule(&parser, src_line, rule_id, arg_i + 1);
                            push_rule_from_arg(&parser, a);
                            child_pushed = true;
                            break;
                        }
                    }
                    if (child_pushed) {
                        break;
                    }
                }
                backtrack = false;
                if (arg_i == 1) {
                    backtrack = true; // the first item failed: nothing consumed
                    break;
                }
                complete_list_rule(&parser, rule_id, src_line, arg_i);
                break;
            }
        }
    }

    if (lex->tok_kind != QV_TOKEN_END || parser.result_stack_top == 0) {
        raise_syntax_error(&parser);
    }
    QV_ASSERT(parser.result_stack_top == 1);
    parser.tree.root = parser.result_stack[0];
    if (parser.cur_chunk != nullptr) {
        retire_chunk(&parser);
    }
    qv_parse_tree_t tree = parser.tree;
    nlr_pop_jump_callback(true); // frees the lexer and the stacks
    return tree;
}

void qv_parse_tree_clear(qv_parse_tree_t *tree) {
    qv_parse_chunk_t *chunk = tree->chunk;
    while (chunk != nullptr) {
        qv_parse_chunk_t *next = chunk->union_.next;
        m_del(byte, chunk, chunk_bytes(chunk->alloc));
        chunk = next;
    }
    tree->chunk = nullptr;
}

// ---- helpers for the compiler ------------------------------------------------------------

bool qv_parse_node_is_const(qv_parse_node_t pn) {
    if (qv_parse_node_is_small_int(pn) || qv_parse_node_is_string(pn)) {
        return true;
    }
    if (qv_parse_node_is_token(pn)) {
        qv_uint_t kind = qv_parse_node_leaf_arg(pn);
        return kind == QV_TOKEN_ELLIPSIS || kind == QV_TOKEN_KW_FALSE || kind == QV_TOKEN_KW_NONE ||
               kind == QV_TOKEN_KW_TRUE;
    }
    if (qv_parse_node_is_struct_kind(pn, QV_RULE_const_object)) {
        return true;
    }
    // () is the constant empty tuple.
    return qv_parse_node_is_struct_kind(pn, QV_RULE_atom_paren) &&
           qv_parse_node_is_null(qv_parse_node_as_struct(pn)->nodes[0]);
}

qv_obj_t qv_parse_node_convert_to_obj(qv_parse_node_t pn) {
    QV_ASSERT(qv_parse_node_is_const(pn));
    if (qv_parse_node_is_small_int(pn)) {
        return (qv_obj_t)pn;
    }
    if (qv_parse_node_is_string(pn)) {
        return QV_OBJ_NEW_QSTR(qv_parse_node_leaf_arg(pn));
    }
    if (qv_parse_node_is_token(pn)) {
        switch (qv_parse_node_leaf_arg(pn)) {
            case QV_TOKEN_KW_FALSE:
                return qv_const_false;
            case QV_TOKEN_KW_NONE:
                return qv_const_none;
            case QV_TOKEN_KW_TRUE:
                return qv_const_true;
            default:
                return qv_const_ellipsis;
        }
    }
    qv_parse_node_struct_t *pns = qv_parse_node_as_struct(pn);
    if (qv_parse_node_struct_kind(pns) == QV_RULE_const_object) {
        return (qv_obj_t)pns->nodes[0];
    }
    return qv_obj_new_tuple(0, nullptr);
}

bool qv_parse_node_is_const_false(qv_parse_node_t pn) {
    return qv_parse_node_is_const(pn) && !qv_obj_is_true(qv_parse_node_convert_to_obj(pn));
}

bool qv_parse_node_is_const_true(qv_parse_node_t pn) {
    return qv_parse_node_is_const(pn) && qv_obj_is_true(qv_parse_node_convert_to_obj(pn));
}

size_t qv_parse_node_extract_list(qv_parse_node_t *pn, size_t rule_id, qv_parse_node_t **nodes) {
    if (qv_parse_node_is_null(*pn)) {
        *nodes = nullptr;
        return 0;
    }
    if (qv_parse_node_is_struct_kind(*pn, rule_id)) {
        qv_parse_node_struct_t *pns = qv_parse_node_as_struct(*pn);
        *nodes = pns->nodes;
        return qv_parse_node_struct_num_nodes(pns);
    }
    *nodes = pn;
    return 1;
}
