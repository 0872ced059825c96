// Non-local return on the board's instruction set: the callee-saved
// floating-point registers s16-s31 of the pushing frame are back after a jump
// out of code that changed them (r4-r11 too: the compiled code relies on
// them), the handler chain and the Python stack are restored, and jump
// callbacks run innermost first. Prints what failed; the exit status is the
// number of failures.
#include <stdio.h>
#include <stdlib.h>

#include "py/mpstate.h"
#include "py/nlr.h"

qv_state_ctx_t qv_state_ctx;

extern "C" void nlr_jump_fail(void *val) {
    printf("nlr_jump_fail\n");
    exit(100);
}

static int failures = 0;
#define CHECK(cond)                                         \
    do {                                                    \
        if (!(cond)) {                                      \
            printf("%s:%d: %s\n", __FILE__, __LINE__, #cond); \
            failures++;                                     \
        }                                                   \
    } while (0)

static float saved[16];
static const float pattern[16] = {1.5f, -2.25f, 3.0f, 4.5f, 5.0f, 6.75f, -7.0f, 8.0f,
                                  9.5f, 10.0f, 11.25f, 12.0f, -13.5f, 14.0f, 15.0f, 16.5f};
static float garbage[16] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

#define FP_REGS "s16", "s17", "s18", "s19", "s20", "s21", "s22", "s23", "s24", "s25", "s26", "s27", "s28", "s29", "s30", "s31"

// Changes every callee-saved register, then jumps without restoring them.
__attribute__((noinline)) static void clobber_and_jump() {
    __asm__ volatile("vldmia %0, {s16-s31}\n"
                     "mov r4, #0x44\nmov r5, #0x55\nmov r6, #0x66\nmov r7, #0x77\n"
                     "mov r8, #0x88\nmov r9, #0x99\nmov r10, #0xAA\nmov r11, #0xBB\n"
                     :
                     : "r"(garbage)
                     : FP_REGS, "r4", "r5", "r6", "r7", "r8", "r9", "r10", "r11", "memory");
    nlr_jump((void *)0x1234);
}

__attribute__((noinline)) static void check_registers_survive() {
    nlr_buf_t nlr;
    // Load a pattern into s16-s31; it must come back.
    __asm__ volatile("vldmia %0, {s16-s31}" : : "r"(pattern) : FP_REGS, "memory");
    if (nlr_push(&nlr) == 0) {
        clobber_and_jump();
    }
    __asm__ volatile("vstmia %0, {s16-s31}" : : "r"(saved) : "memory");
    CHECK(nlr.ret_val == (void *)0x1234);
    for (int i = 0; i < 16; ++i) {
        CHECK(saved[i] == pattern[i]);
    }
}

// A float the compiler keeps in a callee-saved register across the push.
__attribute__((noinline)) static float float_across_jump(float x) {
    nlr_buf_t nlr;
    volatile float result = 0;
    float y = x * 3.0f;
    if (nlr_push(&nlr) == 0) {
        clobber_and_jump();
    }
    result = y + 1.0f;
    return result;
}

alignas(8) static byte pystack_area[256];

__attribute__((noinline)) static void recurse_and_jump(int depth) {
    volatile int keep = depth;
    qv_state_ctx.thread.pystack_cur += 8;
    if (depth == 0) {
        nlr_jump((void *)(uintptr_t)keep);
    }
    recurse_and_jump(depth - 1);
}

struct node_t {
    nlr_jump_callback_node_t node;
    int id;
};
static int order[8], n_order = 0;
static void record(void *ctx) {
    order[n_order++] = static_cast<node_t *>(ctx)->id;
}
__attribute__((noinline)) static void register_and_jump(int n) {
    node_t t = {{}, n};
    nlr_push_jump_callback(&t.node, record);
    if (n == 1) {
        nlr_jump((void *)1);
    }
    register_and_jump(n - 1);
}

int main() {
    check_registers_survive();
    CHECK(float_across_jump(2.0f) == 7.0f);

    qv_state_ctx.thread.pystack_cur = pystack_area;
    nlr_buf_t outer, inner;
    if (nlr_push(&outer) == 0) {
        if (nlr_push(&inner) == 0) {
            recurse_and_jump(20);
        }
        CHECK(qv_state_ctx.thread.nlr_top == &outer);
        CHECK(qv_state_ctx.thread.pystack_cur == pystack_area);
        nlr_pop();
    }
    CHECK(qv_state_ctx.thread.nlr_top == nullptr);

    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        register_and_jump(4);
    }
    CHECK(n_order == 4 && order[0] == 1 && order[1] == 2 && order[2] == 3 && order[3] == 4);
    CHECK(qv_state_ctx.thread.nlr_jump_callback_top == nullptr);

    printf("%s\n", failures == 0 ? "nlr ok" : "nlr FAILED");
    return failures;
}
