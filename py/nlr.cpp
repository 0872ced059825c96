// Non-local return: the target-independent part (handler chain, jump
// callbacks). The register save and restore are in nlrx86.cpp and
// nlrthumb.cpp.
#include "py/nlr.h"

#include "py/mpstate.h"
#include "py/port.h"

static_assert(offsetof(nlr_buf_t, regs) == 2 * sizeof(void *), "the assembly entries address regs at offset 8");

unsigned int nlr_push_tail(nlr_buf_t *buf) {
    buf->prev = qv_state_ctx.thread.nlr_top;
    buf->pystack = qv_state_ctx.thread.pystack_cur;
    qv_state_ctx.thread.nlr_top = buf;
    return 0;
}

void nlr_pop() {
    qv_state_ctx.thread.nlr_top = qv_state_ctx.thread.nlr_top->prev;
}

nlr_buf_t *nlr_jump_prepare(void *val) {
    nlr_buf_t *top = qv_state_ctx.thread.nlr_top;
    if (top == nullptr) {
        nlr_jump_fail(val);
    }
    top->ret_val = val;
    nlr_call_jump_callbacks(top);
    // Frees every Python frame of the abandoned calls at once.
    qv_state_ctx.thread.pystack_cur = static_cast<byte *>(top->pystack);
    qv_state_ctx.thread.nlr_top = top->prev;
    return top;
}

void nlr_push_jump_callback(nlr_jump_callback_node_t *node, nlr_jump_callback_fun_t fun) {
    node->prev = qv_state_ctx.thread.nlr_jump_callback_top;
    node->fun = fun;
    qv_state_ctx.thread.nlr_jump_callback_top = node;
}

void nlr_pop_jump_callback(bool run_callback) {
    nlr_jump_callback_node_t *node = qv_state_ctx.thread.nlr_jump_callback_top;
    qv_state_ctx.thread.nlr_jump_callback_top = node->prev;
    if (run_callback) {
        node->fun(node);
    }
}

void nlr_call_jump_callbacks(nlr_buf_t *nlr) {
    // The machine stack grows down: nodes below the handler's buffer were
    // registered by frames the jump abandons. Each is unlinked before it runs.
    while (qv_state_ctx.thread.nlr_jump_callback_top != nullptr &&
           (uintptr_t)qv_state_ctx.thread.nlr_jump_callback_top < (uintptr_t)nlr) {
        nlr_pop_jump_callback(true);
    }
}
