// Processor faults and the reset button of the simulated board.
//
// On the board a fault in the firmware's code traps into the kernel, which
// calls the fatal-error hook; here the fault is a host signal. The firmware's
// main thread takes it on a stack of its own (its own stack may be the thing
// that overflowed) and calls the hook, which resets into safe mode, so a bad
// pointer in native code ends in safe mode, not in a dead process. A fault in
// any other thread (device models, USB) is a fault of the simulator itself
// and ends the process as the signal would.
#include "kernel_host.h"

#include <sim/board.h>
#include <zephyr/fatal.h>

#include <signal.h>
#include <stdio.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr int FAULT_SIGNALS[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};

#if defined(__SANITIZE_ADDRESS__)
constexpr size_t FAULT_STACK_SIZE = 512 * 1024;
#else
constexpr size_t FAULT_STACK_SIZE = 64 * 1024;
#endif

thread_local bool on_firmware_main_thread;
// Faults at these addresses are the main thread running off its stack.
uintptr_t overflow_low, overflow_high;

void fault_handler(int signal_number, siginfo_t *info, void *context) {
    if (!on_firmware_main_thread) {
        // The signal stays blocked until this returns, then ends the process.
        struct sigaction default_action = {};
        default_action.sa_handler = SIG_DFL;
        sigaction(signal_number, &default_action, nullptr);
        raise(signal_number);
        return;
    }
    uintptr_t address = reinterpret_cast<uintptr_t>(info->si_addr);
    bool overflow = signal_number == SIGSEGV && address >= overflow_low && address < overflow_high;
    printk("fault: signal %d at address %p in the firmware's main thread%s\n", signal_number, info->si_addr,
           overflow ? " (stack overflow)" : "");
    arch_esf esf = {signal_number, info->si_addr};
    k_sys_fatal_error_handler(overflow ? K_ERR_STACK_CHK_FAIL : K_ERR_CPU_EXCEPTION, &esf);
}

void reset_button_pressed(int signal_number) {
    _exit(SIM_EXIT_STATUS_RESET);
}

} // namespace

namespace kernel_host {

int catch_main_thread_faults(uintptr_t guard_low, uintptr_t guard_high) {
    void *stack = mmap(nullptr, FAULT_STACK_SIZE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED) {
        perror("main thread: fault stack");
        return -1;
    }
    stack_t alternate = {};
    alternate.ss_sp = stack;
    alternate.ss_size = FAULT_STACK_SIZE;
    if (sigaltstack(&alternate, nullptr) != 0) {
        perror("main thread: sigaltstack");
        munmap(stack, FAULT_STACK_SIZE);
        return -1;
    }
    on_firmware_main_thread = true;
    overflow_low = guard_low;
    overflow_high = guard_high;
    struct sigaction action = {};
    action.sa_sigaction = fault_handler;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signal_number : FAULT_SIGNALS) {
        sigaction(signal_number, &action, nullptr);
    }
    return 0;
}

void install_reset_button(void) {
    struct sigaction action = {};
    action.sa_handler = reset_button_pressed;
    sigemptyset(&action.sa_mask);
    sigaction(SIM_RESET_BUTTON_SIGNAL, &action, nullptr);
}

} // namespace kernel_host

// Without a hook of the application's, a fatal error halts the board.
__attribute__((weak)) void k_sys_fatal_error_handler(unsigned int reason, const arch_esf *esf) {
    printk("fatal error %u: halted\n", reason);
    for (;;) {
        pause();
    }
}
