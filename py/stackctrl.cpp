// The machine-stack depth check.
#include <string.h>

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

QV_NOINLINE void qv_stack_clear_unused() {
    size_t used = qv_stack_usage();
    // This frame's own words and what memset needs below it stay out.
    const size_t reserve = 256;
    if (used + reserve >= QV_STATE_THREAD(stack_limit)) {
        return;
    }
    size_t len = QV_STATE_THREAD(stack_limit) - used - reserve;
    void *dead = __builtin_alloca(len);
    memset(dead, 0, len);
    // The zeroes must be written although nothing reads them.
    __asm volatile("" : : "r"(dead) : "memory");
}

void qv_cstack_raise() {
    qv_raise_recursion_depth();
}
