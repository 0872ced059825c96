// Fatal errors: the kernel calls k_sys_fatal_error_handler when a thread hits
// a processor exception or a kernel check fails. The application may define
// it (the default logs and halts); it does not return.
#pragma once

enum k_fatal_error_reason {
    K_ERR_CPU_EXCEPTION = 0, // a fault: bad memory access, illegal instruction, arithmetic trap
    K_ERR_SPURIOUS_IRQ = 1,
    K_ERR_STACK_CHK_FAIL = 2, // the thread ran off its stack
    K_ERR_KERNEL_OOPS = 3,
    K_ERR_KERNEL_PANIC = 4,
};

// What the processor saved at the exception. On the simulated board: the
// host signal and the faulting address.
struct arch_esf {
    int signal;
    void *fault_address;
};

[[noreturn]] void k_sys_fatal_error_handler(unsigned int reason, const struct arch_esf *esf);
