// Shared set-up for the map, exception, argument and printing tests: the
// interpreter (see interpreter_test_env.h), a string sink and a helper that
// catches what a piece of native code raises. The tests link the real
// console, port and host program, as the interpreter does.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "py/compile.h"
#include "py/gc.h"
#include "py/map.h"
#include "py/mpstate.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objfloat.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/pystack.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "py/vstr.h"
#include "tests/unit/interpreter_test_env.h"

// ---- helpers -------------------------------------------------------------------------------

inline void string_sink_strn(void *data, const char *str, size_t len) {
    static_cast<std::string *>(data)->append(str, len);
}
inline qv_print_t string_sink(std::string *out) {
    return qv_print_t{out, string_sink_strn};
}

// Runs f under a handler; the exception it raised, or QV_OBJ_NULL. f must
// not own objects with destructors in frames the jump crosses.
template <typename F> qv_obj_t catch_exception(F &&f) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        f();
        nlr_pop();
        return QV_OBJ_NULL;
    }
    return (qv_obj_t)(uintptr_t)nlr.ret_val;
}

// str() of an object, or "<raised TypeName: message>" when printing raised.
inline std::string print_to_string(qv_obj_t o, qv_print_kind_t kind = PRINT_STR) {
    std::string out;
    qv_print_t print = string_sink(&out);
    qv_obj_t exc = catch_exception([&] { qv_obj_print_helper(&print, o, kind); });
    if (exc != QV_OBJ_NULL) {
        return "<raised " + print_to_string(exc, PRINT_EXC) + ">";
    }
    return out;
}

// "TypeName: message" of what f raised, or "no exception".
template <typename F> std::string raised_by(F &&f) {
    qv_obj_t exc = catch_exception(f);
    return exc == QV_OBJ_NULL ? "no exception" : print_to_string(exc, PRINT_EXC);
}

inline qv_obj_t qstr_obj(const char *s) {
    return QV_OBJ_NEW_QSTR(qstr_from_str(s));
}

class ErrorsHeapTest : public InterpreterTest {
protected:
    ErrorsHeapTest() : InterpreterTest(4 << 20) {
    }
};
