// Start-up for test programs on QEMU's mps2-an505 (a Cortex-M33 with the
// board's FPU): vector table, RAM set-up, FPU on, semihosting for output and
// the exit status. A fault ends the program with status 128 + its number.
#include <stdint.h>
#include <stdlib.h>

extern "C" {
extern uint32_t __stack_top, __data_start, __data_end, __data_load, __bss_start, __bss_end;
extern void (*__init_array_start[])(), (*__init_array_end[])();
void initialise_monitor_handles();
int main();
[[noreturn]] void Reset_Handler();
}

// The C library's exit calls these; there is nothing to run.
extern "C" void _init() {
}
extern "C" void _fini() {
}

extern "C" [[noreturn]] void Fault_Handler() {
    uint32_t ipsr;
    __asm__ volatile("mrs %0, ipsr" : "=r"(ipsr));
    exit(128 + (int)(ipsr & 0x1FF));
}

__attribute__((section(".vectors"), used)) static void *const vectors[16] = {
    &__stack_top, (void *)Reset_Handler, (void *)Fault_Handler, (void *)Fault_Handler,
    (void *)Fault_Handler, (void *)Fault_Handler, (void *)Fault_Handler, (void *)Fault_Handler,
    nullptr, nullptr, nullptr, (void *)Fault_Handler, (void *)Fault_Handler, nullptr,
    (void *)Fault_Handler, (void *)Fault_Handler,
};

extern "C" [[noreturn]] void Reset_Handler() {
    // Full access to the floating-point unit (CP10 and CP11).
    volatile uint32_t *cpacr = (volatile uint32_t *)0xE000ED88;
    *cpacr |= 0xFu << 20;
    __asm__ volatile("dsb\nisb");
    for (uint32_t *src = &__data_load, *dst = &__data_start; dst < &__data_end;) {
        *dst++ = *src++;
    }
    for (uint32_t *p = &__bss_start; p < &__bss_end;) {
        *p++ = 0;
    }
    initialise_monitor_handles();
    for (void (**init)() = __init_array_start; init < __init_array_end; ++init) {
        (*init)();
    }
    exit(main());
}
