// Shared set-up for the compiler tests: the interpreter (a GC heap, the
// interned strings) and helpers that compile a source text and describe the result as a listing
// (py/showbc.h) or as the compile error it raised.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "py/compile.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/mpstate.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/parse.h"
#include "py/qstr.h"
#include "py/showbc.h"
#include "py/stackctrl.h"
#include "tests/unit/interpreter_test_env.h"

class CompileTest : public InterpreterTest {};

inline void compile_test_sink_strn(void *data, const char *str, size_t len) {
    static_cast<std::string *>(data)->append(str, len);
}
inline qv_print_t compile_test_sink(std::string *out) {
    return qv_print_t{out, compile_test_sink_strn};
}

// "TypeName@line in scope: message" for a raised exception, from its
// innermost traceback entry.
inline std::string describe_compile_exception(qv_obj_t exc) {
    std::string out = qstr_str(qv_obj_get_type(exc)->name);
    size_t n;
    size_t *values;
    qv_obj_exception_get_traceback(exc, &n, &values);
    if (n >= 3) {
        out += "@" + std::to_string(values[1]);
        if (values[2] != 0) {
            out += std::string(" in ") + qstr_str(values[2]);
        }
    }
    out += ": ";
    qv_print_t print = compile_test_sink(&out);
    qv_obj_print_helper(&print, exc, PRINT_STR);
    return out;
}

struct compiled_t {
    qv_raw_code_t *rc;           // null when compiling raised
    qv_module_context_t context; // its tables
    std::string error;           // the exception, when rc is null
};

// Parses and compiles src (file input unless told otherwise).
inline compiled_t compile_source(const std::string &src, qv_parse_input_kind_t kind = QV_PARSE_FILE_INPUT) {
    compiled_t result = {};
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        qv_lexer_t *lex = qv_lexer_new_from_str_len(qstr_from_str("<test>"), src.data(), src.size(),
                                                    QV_READER_MEM_NOT_OWNED);
        qv_parse_tree_t tree = qv_parse(lex, kind);
        result.rc = qv_compile_to_raw_code(&tree, qstr_from_str("<test>"), kind == QV_PARSE_SINGLE_INPUT,
                                           &result.context);
        nlr_pop();
    } else {
        result.rc = nullptr;
        result.error = describe_compile_exception((qv_obj_t)(uintptr_t)nlr.ret_val);
    }
    return result;
}

// The listing of every unit of src, or the exception compiling it raised.
inline std::string listing(const std::string &src, qv_parse_input_kind_t kind = QV_PARSE_FILE_INPUT) {
    compiled_t c = compile_source(src, kind);
    if (c.rc == nullptr) {
        return c.error;
    }
    std::string out;
    qv_print_t print = compile_test_sink(&out);
    qv_raw_code_print(&print, c.rc, &c.context.constants);
    return out;
}
