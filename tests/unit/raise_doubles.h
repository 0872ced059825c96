// Stand-ins for the exception subsystem's raise helpers: each records what
// was raised and jumps back to the test, so that the allocator, the pools and
// the stacks are tested on their own. Include in one test file per program.
#pragma once

#include <setjmp.h>

#include "py/objexcept.h"

const qv_obj_type_t qv_type_RuntimeError = {};
const qv_obj_type_t qv_type_MemoryError = {};

static jmp_buf raise_target;
static const qv_obj_type_t *raised;
static qv_rom_error_text_t raised_msg;
static bool raised_recursion;

void qv_raise_msg(const qv_obj_type_t *type, qv_rom_error_text_t msg) {
    raised = type;
    raised_msg = msg;
    longjmp(raise_target, 1);
}
void qv_raise_msg_varg(const qv_obj_type_t *type, qv_rom_error_text_t fmt, ...) {
    raised = type;
    raised_msg = fmt;
    longjmp(raise_target, 1);
}
void qv_raise_recursion_depth() {
    raised = &qv_type_RuntimeError;
    raised_msg = nullptr;
    raised_recursion = true;
    longjmp(raise_target, 1);
}

// The type raised by `code`, or null when it returns normally.
#define RAISED_BY(code)                   \
    ([&]() -> const qv_obj_type_t * {     \
        raised = nullptr;                 \
        raised_msg = nullptr;             \
        raised_recursion = false;         \
        if (setjmp(raise_target) == 0) {  \
            code;                         \
        }                                 \
        return raised;                    \
    }())
