// Non-local return for 32-bit x86 (the simulated board): saves and restores
// the callee-saved registers of the cdecl convention, the stack pointer and
// the return address.
#include "py/nlr.h"

#if defined(__i386__)

#if defined(__SANITIZE_ADDRESS__)
// Tells the address sanitizer that the frames between here and the handler
// are abandoned, so their poisoned stack is cleared.
extern "C" void __asan_handle_no_return();
#endif

// regs: [0] eip, [1] ebp, [2] esp at entry (pointing at the return address),
// [3] ebx, [4] edi, [5] esi. buf->regs starts at byte 8.
extern "C" __attribute__((naked)) unsigned int nlr_push(nlr_buf_t *) {
    __asm__ volatile(
        "movl 4(%esp), %edx\n"
        "movl (%esp), %eax\n"
        "movl %eax, 8(%edx)\n"
        "movl %ebp, 12(%edx)\n"
        "movl %esp, 16(%edx)\n"
        "movl %ebx, 20(%edx)\n"
        "movl %edi, 24(%edx)\n"
        "movl %esi, 28(%edx)\n"
        // buf is still the first argument on the stack.
        "jmp nlr_push_tail\n");
}

extern "C" [[noreturn]] void nlr_jump(void *val) {
    nlr_buf_t *top = nlr_jump_prepare(val);
#if defined(__SANITIZE_ADDRESS__)
    __asan_handle_no_return();
#endif
    __asm__ volatile(
        "movl %0, %%edx\n"
        "movl 28(%%edx), %%esi\n"
        "movl 24(%%edx), %%edi\n"
        "movl 20(%%edx), %%ebx\n"
        "movl 16(%%edx), %%esp\n"
        "movl 12(%%edx), %%ebp\n"
        "addl $4, %%esp\n" // as if nlr_push had returned
        "movl $1, %%eax\n"
        "jmp *8(%%edx)\n"
        :
        : "r"(top)
        : "memory");
    __builtin_unreachable();
}

#endif
