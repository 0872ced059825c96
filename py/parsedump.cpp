// The parse-tree dump, for debugging and tests (format in py/parse.h). Kept
// apart from the parser so that the name tables are only linked when a dump
// is wanted.
#include "py/parse.h"

namespace {

// Indexed by rule id, so the entries must keep the order of the rule ids. Both macros emit exactly
// one string per grammar entry, whichever form the entry takes; the assert below checks the count
// but not the order.
const char *const rule_names[] = {
#define DEF_RULE(name, kind, ...) #name,
#define DEF_RULE_SPECIAL(name) #name,
#include "py/grammar.def"
#undef DEF_RULE
#undef DEF_RULE_SPECIAL
};
static_assert(QV_ARRAY_SIZE(rule_names) == QV_RULE_NUMBER_OF, "one name per rule");

const char *const token_names[] = {
#define TOKEN(name) #name,
#define KEYWORD(name, text) "KW_" #name,
#define OPERATOR(name, text) #name,
#include "py/token.def"
#undef TOKEN
#undef KEYWORD
#undef OPERATOR
};
static_assert(QV_ARRAY_SIZE(token_names) == QV_TOKEN_NUMBER_OF, "one name per token kind");

// Kinds declared with TOKEN have no fixed spelling but still take a null slot, which keeps this
// table in step with token_names and tells print_node to fall back to the name.
const char *const token_texts[] = {
#define TOKEN(name) nullptr,
#define KEYWORD(name, text) text,
#define OPERATOR(name, text) text,
#include "py/token.def"
#undef TOKEN
#undef KEYWORD
#undef OPERATOR
};
static_assert(QV_ARRAY_SIZE(token_texts) == QV_TOKEN_NUMBER_OF, "one text slot per token kind");

// Trees deeper than this print their deeper parts as "...": the dump is for
// people, and it recurses on the machine stack.
constexpr size_t MAX_DEPTH = 200;

// Goes by the stored length, so an embedded zero byte prints as \x00 instead of ending the text.
// Bytes from 0x80 up pass through unchanged, which keeps UTF-8 sequences whole.
void print_string_leaf(const qv_print_t *print, qstr q) {
    size_t len;
    const byte *data = qstr_data(q, &len);
    qv_print_str(print, "'");
    for (size_t i = 0; i < len; ++i) {
        byte c = data[i];
        if (c == '\'' || c == '\\') {
            qv_printf(print, "\\%c", c);
        } else if (c == '\n') {
            qv_print_str(print, "\\n");
        } else if (c < 0x20 || c == 0x7F) {
            qv_printf(print, "\\x%02x", c);
        } else {
            qv_print_strn(print, (const char *)&c, 1, 0, ' ', 0);
        }
    }
    qv_print_str(print, "'");
}

void print_node(const qv_print_t *print, qv_parse_node_t pn, size_t depth) {
    // Null must be tested first: its low bits are all zero, so it would otherwise reach the final
    // branch, which takes what is left to be a struct pointer and dereferences it.
    if (qv_parse_node_is_null(pn)) {
        qv_print_str(print, "()");
    } else if (qv_parse_node_is_small_int(pn)) {
        qv_printf(print, "%d", (int)qv_parse_node_leaf_small_int(pn));
    } else if (qv_parse_node_is_id(pn)) {
        qv_printf(print, "%q", (qstr)qv_parse_node_leaf_arg(pn));
    } else if (qv_parse_node_is_string(pn)) {
        print_string_leaf(print, (qstr)qv_parse_node_leaf_arg(pn));
    } else if (qv_parse_node_is_token(pn)) {
        qv_token_kind_t kind = (qv_token_kind_t)qv_parse_node_leaf_arg(pn);
        const char *text = qv_token_text(kind);
        qv_print_str(print, text != nullptr ? text : qv_token_name(kind));
    } else {
        qv_parse_node_struct_t *pns = qv_parse_node_as_struct(pn);
        size_t kind = qv_parse_node_struct_kind(pns);
        size_t n = qv_parse_node_struct_num_nodes(pns);
        // The child here is an object word, so it must not reach the loop below, where print_node
        // would read its bits as a node tag.
        if (kind == QV_RULE_const_object) {
            qv_print_str(print, "{");
            qv_obj_print_helper(print, (qv_obj_t)pns->nodes[0], PRINT_REPR);
            qv_print_str(print, "}");
            return;
        }
        qv_printf(print, "(%s", qv_parse_rule_name(kind));
        // Tested after the rule name is written, so a struct at depth 200 still shows as (name
        // ...) with balanced parentheses. Leaves and constant objects at that depth print in full.
        if (depth >= MAX_DEPTH) {
            qv_print_str(print, " ...)");
            return;
        }
        for (size_t i = 0; i < n; ++i) {
            qv_print_str(print, " ");
            print_node(print, pns->nodes[i], depth + 1);
        }
        qv_print_str(print, ")");
    }
}

} // namespace

const char *qv_parse_rule_name(size_t rule_id) {
    return rule_id < QV_RULE_NUMBER_OF ? rule_names[rule_id] : "?";
}

const char *qv_token_name(qv_token_kind_t kind) {
    return kind < QV_TOKEN_NUMBER_OF ? token_names[kind] : "?";
}

const char *qv_token_text(qv_token_kind_t kind) {
    // An out-of-range kind gives null here, and print_node then prints the "?" from qv_token_name.
    return kind < QV_TOKEN_NUMBER_OF ? token_texts[kind] : nullptr;
}

void qv_parse_node_print(const qv_print_t *print, qv_parse_node_t pn) {
    print_node(print, pn, 0);
}
