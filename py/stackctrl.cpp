// The machine-stack depth check.
#include "py/mpstate.h"
#include "py/objexcept.h"
#include "py/stackctrl.h"

void qv_stack_set_top(void *top) {
    QV_STATE_THREAD(stack_top) = (char *)top;
}

void qv_stack_set_limit(size_t limit) {
    QV_STATE_THREAD(stack_limit) = limit;
}

QV_NOINLINE size_t qv_stack_usage() {
    // The frame address rather than a local's: under the address sanitizer
    // locals may live in a separate fake stack.
    return (size_t)(QV_STATE_THREAD(stack_top) - (const char *)__builtin_frame_address(0));
}

void qv_cstack_raise() {
    qv_raise_recursion_depth();
}
