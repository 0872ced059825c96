// Non-local return for Thumb-2 (Cortex-M33): saves and restores r4-r11, sp
// and lr and, with a hardware FPU, d8-d15 (s16-s31): the calling convention
// makes all of them callee-saved, and the C library's setjmp on this target
// does not save the floating-point ones.
#include "py/nlr.h"

#if defined(__thumb2__)

// regs: [0] lr, [1..8] r4-r11, [9] sp, [10..25] d8-d15. buf->regs starts at
// byte 8.
extern "C" __attribute__((naked)) unsigned int nlr_push(nlr_buf_t *) {
    __asm__ volatile(
        ".syntax unified\n"
        "str lr, [r0, #8]\n"
        "add r1, r0, #12\n"
        "stmia r1!, {r4-r11}\n"
        "mov r2, sp\n"
        "str r2, [r1], #4\n"
#if defined(__ARM_FP)
        "vstmia r1, {d8-d15}\n"
#endif
        // buf is still in r0.
        "b nlr_push_tail\n");
}

extern "C" [[noreturn]] void nlr_jump(void *val) {
    nlr_buf_t *top = nlr_jump_prepare(val);
    __asm__ volatile(
        ".syntax unified\n"
        "mov r0, %0\n"
        "add r1, r0, #12\n"
        "ldmia r1!, {r4-r11}\n"
        "ldr r2, [r1], #4\n"
        "mov sp, r2\n"
#if defined(__ARM_FP)
        "vldmia r1, {d8-d15}\n"
#endif
        "ldr lr, [r0, #8]\n"
        "movs r0, #1\n" // as if nlr_push had returned 1
        "bx lr\n"
        :
        : "r"(top)
        : "memory");
    __builtin_unreachable();
}

#endif
