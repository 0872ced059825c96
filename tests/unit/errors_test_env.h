// Shared set-up for the map, exception, argument and printing tests: a GC
// heap, interned strings, a string sink and a helper that catches what a
// piece of native code raises.
//
// Stand-ins: a few pieces that the interpreter library refers to belong to
// the console, the port and the host program and are not in the tree yet.
// So that these tests link meanwhile, this header defines weak stand-ins for
// them (the console and sys.stdout write to the process's stdout; the rest
// abort if ever called). A real definition, once linked, takes precedence.
#pragma once

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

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

// ---- stand-ins -------------------------------------------------------------------------------

#define TW_WEAK __attribute__((weak))

[[noreturn]] inline void stand_in_missing(const char *what) {
    fprintf(stderr, "stand-in called: %s is not in the tree yet\n", what);
    abort();
}

inline void stand_in_stdout_strn(void *data, const char *str, size_t len) {
    fwrite(str, 1, len, stdout);
}
TW_WEAK extern const qv_print_t qv_plat_print = {nullptr, stand_in_stdout_strn};
TW_WEAK extern const qv_print_t qv_sys_stdout_print = {nullptr, stand_in_stdout_strn};
TW_WEAK void nlr_jump_fail(void *) {
    stand_in_missing("the port's nlr_jump_fail");
}

// The host program's files and console objects, and types of later parts.
TW_WEAK extern const qv_obj_base_t qv_sys_stdin_obj = {&qv_type_object};
TW_WEAK extern const qv_obj_base_t qv_sys_stdout_obj = {&qv_type_object};
TW_WEAK extern const qv_obj_base_t qv_sys_stderr_obj = {&qv_type_object};
TW_WEAK extern const qv_obj_type_t qv_type_bytearray = {{&qv_type_type}, 0, QV_QSTR_bytearray};
TW_WEAK extern const qv_obj_type_t qv_type_memoryview = {{&qv_type_type}, 0, 0};
TW_WEAK extern const qv_obj_module_t qv_module_array = {{&qv_type_module}, nullptr};
TW_WEAK extern const qv_obj_module_t qv_module_struct = {{&qv_type_module}, nullptr};
TW_WEAK extern const qv_obj_fun_builtin_var_t qv_vfs_open_obj = {{&qv_type_fun_builtin_var}, 0, {}};
TW_WEAK int qv_hal_input_line(vstr_t *) {
    stand_in_missing("the console's line input");
}
TW_WEAK void qv_reader_new_file(qv_reader_t *, qstr) {
    stand_in_missing("the file reader");
}
TW_WEAK int qv_vfs_import_stat(const char *) {
    stand_in_missing("the filesystem");
}
