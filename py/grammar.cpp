// The grammar tables, expanded from py/grammar.def at compile time. The counts
// and the offset rule are checked here, so an edit of the grammar that breaks
// the table format fails to build instead of misparsing.
#include "py/grammar.h"

namespace {

enum rule_kind_t { OR, AND, AND_IDENT, AND_BLANK, LIST, LIST_WITH_END, ONE_OR_MORE, SPECIAL };

template <typename... Args>
constexpr size_t count_args(Args...) {
    return sizeof...(Args);
}

#define TOK(kind) uint16_t(QV_RULE_ARG_TOK | QV_TOKEN_##kind)
#define RULE(name) uint16_t(QV_RULE_ARG_RULE | QV_RULE_##name)
#define OPT_RULE(name) uint16_t(QV_RULE_ARG_OPT_RULE | QV_RULE_##name)

constexpr rule_kind_t rule_kinds[] = {
#define DEF_RULE(name, kind, ...) kind,
#define DEF_RULE_SPECIAL(name) SPECIAL,
#include "py/grammar.def"
#undef DEF_RULE
#undef DEF_RULE_SPECIAL
};

constexpr size_t rule_arg_counts[] = {
#define DEF_RULE(name, kind, ...) count_args(__VA_ARGS__),
#define DEF_RULE_SPECIAL(name) 0,
#include "py/grammar.def"
#undef DEF_RULE
#undef DEF_RULE_SPECIAL
};

constexpr uint8_t act_byte(rule_kind_t kind, size_t n_args) {
    switch (kind) {
        case OR:
            return uint8_t(QV_RULE_ACT_OR | n_args);
        case AND:
            return uint8_t(QV_RULE_ACT_AND | n_args);
        case AND_IDENT:
            return uint8_t(QV_RULE_ACT_AND | QV_RULE_ACT_ALLOW_IDENT | n_args);
        case AND_BLANK:
            return uint8_t(QV_RULE_ACT_AND | QV_RULE_ACT_ADD_BLANK | n_args);
        case LIST:
            return QV_RULE_ACT_LIST | 1;
        case ONE_OR_MORE:
            return QV_RULE_ACT_LIST | 2;
        case LIST_WITH_END:
            return QV_RULE_ACT_LIST | 3;
        case SPECIAL:
            break;
    }
    return 0;
}

// Every rule's argument count fits its act byte, and list rules carry exactly
// their item (and separator).
constexpr bool arg_counts_are_valid() {
    for (size_t id = 0; id < QV_RULE_NUMBER_OF; ++id) {
        size_t n = rule_arg_counts[id];
        switch (rule_kinds[id]) {
            case LIST:
            case LIST_WITH_END:
                if (n != 2) {
                    return false;
                }
                break;
            case ONE_OR_MORE:
                if (n != 1) {
                    return false;
                }
                break;
            case SPECIAL:
                if (n != 0) {
                    return false;
                }
                break;
            default:
                if (n == 0 || n > QV_RULE_ACT_ARG_MASK) {
                    return false;
                }
                break;
        }
    }
    return true;
}

struct offsets_t {
    uint8_t offset[QV_RULE_NUMBER_OF];
    size_t total;
    bool fits; // every offset is representable with the +256 rule
};

constexpr offsets_t compute_offsets() {
    offsets_t result{};
    result.fits = true;
    size_t next = 0;
    for (size_t id = 0; id < QV_RULE_NUMBER_OF; ++id) {
        size_t base = id >= QV_RULE_FIRST_WITH_OFFSET_ABOVE_255 ? 256 : 0;
        // The rule's first argument (or, for an argument-less rule, where it
        // would be) must be addressable from its base.
        if (next < base || next - base > 255) {
            result.fits = false;
        }
        result.offset[id] = uint8_t(next - base);
        next += rule_arg_counts[id];
    }
    result.total = next;
    return result;
}

constexpr offsets_t offsets = compute_offsets();

static_assert(QV_ARRAY_SIZE(rule_kinds) == QV_RULE_NUMBER_OF, "one kind per rule");
static_assert(arg_counts_are_valid(), "a rule's arguments do not fit its kind");
static_assert(offsets.total == QV_RULE_ARG_WORDS, "the grammar has 452 argument words");
static_assert(offsets.fits, "rules below 100 start before word 256, the others at 256 or later");

} // namespace

const uint8_t qv_rule_act_table[QV_RULE_NUMBER_OF] = {
#define DEF_RULE(name, kind, ...) act_byte(kind, count_args(__VA_ARGS__)),
#define DEF_RULE_SPECIAL(name) 0,
#include "py/grammar.def"
#undef DEF_RULE
#undef DEF_RULE_SPECIAL
};

const uint16_t qv_rule_arg_combined_table[QV_RULE_ARG_WORDS] = {
#define DEF_RULE(name, kind, ...) __VA_ARGS__,
#define DEF_RULE_SPECIAL(name)
#include "py/grammar.def"
#undef DEF_RULE
#undef DEF_RULE_SPECIAL
};

const uint8_t qv_rule_arg_offset_table[QV_RULE_NUMBER_OF] = {
#define DEF_RULE(name, kind, ...) offsets.offset[QV_RULE_##name],
#define DEF_RULE_SPECIAL(name) offsets.offset[QV_RULE_##name],
#include "py/grammar.def"
#undef DEF_RULE
#undef DEF_RULE_SPECIAL
};
