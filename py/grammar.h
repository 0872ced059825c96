// The grammar tables that drive the parser, generated from py/grammar.def.
//
// Three constant tables describe every rule:
//   qv_rule_act_table[id]        bits 0-3 the argument count n, bits 4-5 the
//                                kind (1 or, 2 and, 3 list), bit 6 "ident",
//                                bit 7 "blank"; for a list, n is 1 (item
//                                (sep item)*), 2 (item+) or 3 (as 1 with an
//                                optional trailing separator)
//   qv_rule_arg_combined_table[] 16-bit argument words: bits 12-15 the kind
//                                (1 token, 2 rule, 3 optional rule), bits
//                                0-11 the token kind or rule id
//   qv_rule_arg_offset_table[id] index of the rule's first argument word;
//                                rules from QV_RULE_FIRST_WITH_OFFSET_ABOVE_255
//                                on add 256 to it
// The rule ids below are the numbers the compiler's dispatch table uses.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "py/lexer.h"

enum qv_parse_rule_id_t : uint8_t {
#define DEF_RULE(name, kind, ...) QV_RULE_##name,
#define DEF_RULE_SPECIAL(name) QV_RULE_##name,
#include "py/grammar.def"
#undef DEF_RULE
#undef DEF_RULE_SPECIAL
    QV_RULE_NUMBER_OF,
};
static_assert(QV_RULE_const_object == 58, "the constant-object node follows the compiled rules");
static_assert(QV_RULE_yield_arg_from == 175 && QV_RULE_NUMBER_OF == 176, "rule ids are fixed");

// Rules below this id have a compile function.
#define QV_RULE_FIRST_WITHOUT_COMPILE (QV_RULE_const_object)
#define QV_RULE_FIRST_WITH_OFFSET_ABOVE_255 (100)
#define QV_RULE_ARG_WORDS (452)

// Fields of an act byte.
#define QV_RULE_ACT_ARG_MASK (0x0f)
#define QV_RULE_ACT_KIND_MASK (0x30)
#define QV_RULE_ACT_OR (0x10)
#define QV_RULE_ACT_AND (0x20)
#define QV_RULE_ACT_LIST (0x30)
#define QV_RULE_ACT_ALLOW_IDENT (0x40)
#define QV_RULE_ACT_ADD_BLANK (0x80)

// Fields of an argument word.
#define QV_RULE_ARG_KIND_MASK (0xf000)
#define QV_RULE_ARG_ARG_MASK (0x0fff)
#define QV_RULE_ARG_TOK (0x1000)
#define QV_RULE_ARG_RULE (0x2000)
#define QV_RULE_ARG_OPT_RULE (0x3000)

extern const uint8_t qv_rule_act_table[QV_RULE_NUMBER_OF];
extern const uint16_t qv_rule_arg_combined_table[QV_RULE_ARG_WORDS];
extern const uint8_t qv_rule_arg_offset_table[QV_RULE_NUMBER_OF];

// The argument words of a rule start here.
inline const uint16_t *qv_rule_args(size_t rule_id) {
    size_t offset = qv_rule_arg_offset_table[rule_id];
    if (rule_id >= QV_RULE_FIRST_WITH_OFFSET_ABOVE_255) {
        offset += 256;
    }
    return &qv_rule_arg_combined_table[offset];
}
