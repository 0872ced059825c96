// Shared set-up for the lexer and parser tests: the interpreter (a GC heap
// and the interned strings), plus helpers that run a lexer or the parser
// over a source text and describe the outcome as a string (tokens, a tree
// dump, or the exception). The string sink comes from the errors tests'
// set-up.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/unit/errors_test_env.h"

#include "py/gc.h"
#include "py/lexer.h"
#include "py/mpstate.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/parse.h"
#include "py/qstr.h"
#include "py/stackctrl.h"

class ParserHeapTest : public InterpreterTest {
protected:
    ParserHeapTest() : InterpreterTest(8 << 20) {
    }
};

// "TypeName@line: message" for an exception raised by the lexer or parser;
// the line is that of its innermost traceback entry (0 when it has none).
inline std::string describe_exception(qv_obj_t exc) {
    std::string out = qstr_str(qv_obj_get_type(exc)->name);
    size_t n;
    size_t *values;
    qv_obj_exception_get_traceback(exc, &n, &values);
    out += "@" + std::to_string(n >= 3 ? values[1] : 0) + ": ";
    qv_print_t print = string_sink(&out);
    qv_obj_print_helper(&print, exc, PRINT_STR);
    return out;
}

inline qv_lexer_t *new_test_lexer(const std::string &src) {
    return qv_lexer_new_from_str_len(qstr_from_str("<test>"), src.data(), src.size(), QV_READER_MEM_NOT_OWNED);
}

// The dump of the parse tree of src, or the exception it raised.
inline std::string parse_to_string(const std::string &src, qv_parse_input_kind_t kind = QV_PARSE_FILE_INPUT) {
    std::string out;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        qv_parse_tree_t tree = qv_parse(new_test_lexer(src), kind);
        qv_print_t print = string_sink(&out);
        qv_parse_node_print(&print, tree.root);
        qv_parse_tree_clear(&tree);
        nlr_pop();
    } else {
        out = describe_exception((qv_obj_t)(uintptr_t)nlr.ret_val);
    }
    return out;
}
