// libFuzzer target: the input is Python source, lexed and parsed.
//
// Whatever the bytes, the lexer must hand out tokens until END and the parser
// must give a tree or raise SyntaxError (IndentationError), MemoryError,
// RuntimeError (a name longer than an interned string may be) or
// NotImplementedError (a named Unicode escape); never crash, assert, hang or
// touch memory it does not own. Each input is lexed to its end (errors are
// tokens, so this reaches past the first one), then parsed as a module, as
// interactive input and as an expression, and every tree is dumped.
//
// The regression corpus is tests/fuzz/corpus/parse/; test_parse_corpus replays it.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "py/gc.h"
#include "py/lexer.h"
#include "py/mpstate.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/parse.h"
#include "py/qstr.h"
#include "py/stackctrl.h"

namespace {

alignas(16) byte heap[4 << 20];

void null_strn(void *, const char *, size_t) {
}

const qv_print_t null_print = {nullptr, null_strn};

// The exceptions the front end may raise for bad source.
bool is_expected_exception(qv_obj_t exc) {
    const qv_obj_type_t *type = qv_obj_get_type(exc);
    return type == &qv_type_SyntaxError || type == &qv_type_IndentationError || type == &qv_type_MemoryError ||
           type == &qv_type_RuntimeError || type == &qv_type_NotImplementedError;
}

void check_exception(void *ret_val) {
    qv_obj_t exc = (qv_obj_t)(uintptr_t)ret_val;
    if (!is_expected_exception(exc)) {
        fprintf(stderr, "fuzz_parse: unexpected exception %s\n", qstr_str(qv_obj_get_type(exc)->name));
        abort();
    }
}

qv_lexer_t *new_lexer(const uint8_t *data, size_t size) {
    return qv_lexer_new_from_str_len(qstr_from_str("<fuzz>"), (const char *)data, size, QV_READER_MEM_NOT_OWNED);
}

void lex_all(const uint8_t *data, size_t size) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        qv_lexer_t *lex = new_lexer(data, size);
        // Every call consumes input or emits a pending token, so the input
        // length bounds the stream; the bound here turns a lexer that stops
        // making progress into a failure instead of a hang.
        size_t limit = 16 * size + 64;
        while (lex->tok_kind != QV_TOKEN_END) {
            if (limit-- == 0) {
                fprintf(stderr, "fuzz_parse: the lexer makes no progress\n");
                abort();
            }
            qv_lexer_to_next(lex);
        }
        qv_lexer_free(lex);
        nlr_pop();
    } else {
        check_exception(nlr.ret_val);
    }
}

void parse_as(const uint8_t *data, size_t size, qv_parse_input_kind_t kind) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        qv_parse_tree_t tree = qv_parse(new_lexer(data, size), kind);
        qv_parse_node_print(&null_print, tree.root);
        qv_parse_tree_clear(&tree);
        nlr_pop();
    } else {
        check_exception(nlr.ret_val);
    }
}

} // namespace

// The console (print sinks, sys streams) comes from quorrel's host port
// library, in the fuzzer as in the replay test.

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    int stack_marker;
    qv_stack_set_top(&stack_marker);
    qv_stack_set_limit(256 * 1024);
    gc_init(heap, heap + sizeof(heap));
    qstr_init();
    QV_STATE_VM(qv_optimise_value) = 0;

    lex_all(data, size);
    parse_as(data, size, QV_PARSE_FILE_INPUT);
    parse_as(data, size, QV_PARSE_SINGLE_INPUT);
    parse_as(data, size, QV_PARSE_EVAL_INPUT);

    gc_deinit();
    return 0;
}
