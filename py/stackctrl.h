// The machine-stack depth check.
//
// stack_top is the highest address of the interpreter thread's stack and
// stack_limit the number of bytes below it that may be used; the run cycle
// sets the limit to the stack size less a margin (QV_STACK_MARGIN), so that
// native code called after the last check still has room. Recursive paths
// (printing, the interpreter loop, calls, the compiler, recursive codecs) call
// qv_cstack_check on entry and get RuntimeError instead of a stack overflow.
#pragma once

#include "py/misc.h"
#include "py/mpstate.h"

void qv_stack_set_top(void *top);
void qv_stack_set_limit(size_t limit);
// stack_top = the caller's frame (inlined, so the address is the caller's).
QV_ALWAYSINLINE void qv_stack_ctrl_init() {
    volatile char stack_dummy = 0;
    qv_stack_set_top((void *)&stack_dummy);
}
size_t qv_stack_usage(); // bytes in use below stack_top
// Zeroes the stack below the caller's frame down to the limit. The collector
// scans every frame whole, and a frame built later over the dead frames of
// a finished call keeps their old words in the slots it has not written yet:
// pointers to memory since freed, which would keep whatever the heap puts
// there next alive as long as that frame lasts.
void qv_stack_clear_unused();

[[noreturn]] void qv_cstack_raise();
// Raises RuntimeError (maximum recursion depth exceeded) when the stack is
// used up to the limit. Inline, measured at the caller's frame address (not
// a local's: under the address sanitizer locals may live in a separate fake
// stack): every native call into Python code checks.
QV_ALWAYSINLINE void qv_cstack_check() {
    if (QV_UNLIKELY((size_t)(QV_STATE_THREAD(stack_top) - (const char *)__builtin_frame_address(0)) >=
                    QV_STATE_THREAD(stack_limit))) {
        qv_cstack_raise();
    }
}
