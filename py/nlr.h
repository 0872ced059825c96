// Non-local return: how errors travel.
//
// A handler is a buffer on the machine stack, pushed with nlr_push and linked
// into the chain at qv_state_ctx.thread.nlr_top:
//
//     nlr_buf_t buf;
//     if (nlr_push(&buf) == 0) {
//         ... code that may raise ...
//         nlr_pop();                  // always, on the normal path
//     } else {
//         qv_obj_t exc = (qv_obj_t)(uintptr_t)buf.ret_val;  // came back by a jump
//     }
//
// nlr_jump(val) returns to the innermost handler as if its nlr_push had
// returned 1: it stores val, runs the jump callbacks registered in frames
// deeper than the handler (innermost first), moves the Python stack back to
// where it was at the push (freeing every frame allocated since), unlinks the
// handler and restores the saved registers. A jump with no handler calls the
// port's nlr_jump_fail, which never returns.
//
// Rules:
// - Handlers are popped in reverse order of pushing; a function that pushed one
//   pops it before it returns normally.
// - A jump skips destructors: no frame a jump can cross may own an object with
//   a non-trivial destructor.
// - nlr_push returns twice, like setjmp: locals of the pushing function that
//   are changed after the push and read after a jump must be volatile.
// - Only the interpreter thread pushes and jumps.
//
// Jump callbacks are the light form of clean-up: a node in the registering
// function's frame, popped on the normal path (nlr_pop_jump_callback) and run
// by a jump that passes it. A node's address tells how deep it lies, so a jump
// runs exactly the nodes below its handler's buffer. (Within one frame the
// order of locals is the compiler's: register a node in a frame deeper than
// the handler it belongs under, never beside the handler's buffer.)
#pragma once

#include <stddef.h>
#include <stdint.h>

// Saved machine state, per target:
//   i386:         eip, ebp, esp, ebx, edi, esi
//   Thumb-2:      lr, r4 .. r11, sp, and with a hardware FPU d8 .. d15 (all
//                 callee-saved floating-point registers, s16 .. s31)
#if defined(__i386__)
#define NLR_REG_COUNT (6)
#elif defined(__thumb2__) && defined(__ARM_FP)
#define NLR_REG_COUNT (26)
#elif defined(__thumb2__)
#define NLR_REG_COUNT (10)
#else
#error "non-local return is implemented for i386 and Thumb-2 only"
#endif

struct nlr_buf_t {
    nlr_buf_t *prev;            // next outer handler
    void *ret_val;              // the value passed to nlr_jump (the exception)
    uintptr_t regs[NLR_REG_COUNT];
    void *pystack;              // Python stack position at the push
};

typedef void (*nlr_jump_callback_fun_t)(void *ctx);

// Lives in the frame of the function that registers it; the callback receives
// the node's address, so a node placed first in a larger record gives it that
// record as its context.
struct nlr_jump_callback_node_t {
    nlr_jump_callback_node_t *prev;
    nlr_jump_callback_fun_t fun;
};

extern "C" {
// 0 when called; 1 when control comes back through a jump.
unsigned int nlr_push(nlr_buf_t *buf) __attribute__((returns_twice));
// Links buf and records the Python stack position; the register-saving entry
// tail-calls it.
unsigned int nlr_push_tail(nlr_buf_t *buf);
void nlr_pop();
[[noreturn]] void nlr_jump(void *val);
}

// The target-independent part of nlr_jump: finds the handler (or calls
// nlr_jump_fail), stores val, runs the callbacks, restores the Python stack
// and unlinks the handler. The target's nlr_jump then restores its registers.
nlr_buf_t *nlr_jump_prepare(void *val);

void nlr_push_jump_callback(nlr_jump_callback_node_t *node, nlr_jump_callback_fun_t fun);
// Unlinks the innermost node; runs its callback when run_callback is true.
void nlr_pop_jump_callback(bool run_callback);
// Pops and runs, innermost first, every node registered deeper than nlr.
void nlr_call_jump_callbacks(nlr_buf_t *nlr);

// Raises an object word.
#define nlr_raise(obj) (nlr_jump((void *)(uintptr_t)(obj)))
