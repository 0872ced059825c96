// Start-up of the emulated board: the vector table, the RAM image, the FPU,
// the stack limit, the fault handler and the call of main.
#include <stdint.h>

#include <utility>

#include "ports/qemu-m33/board.h"
#include "ports/qemu-m33/semihosting.h"

extern "C" {
extern uint32_t __stack_top, __stack_limit, __fault_stack_top;
extern uint32_t __data_start, __data_end, __data_load, __bss_start, __bss_end;
extern void (*__init_array_start[])(), (*__init_array_end[])();
[[noreturn]] void Reset_Handler();
void Fault_Handler();
[[noreturn]] void fault_report(const uint32_t *frame, uint32_t exc_return);
}

namespace {

// System control registers.
volatile uint32_t &reg(uintptr_t address) {
    return *reinterpret_cast<volatile uint32_t *>(address);
}
constexpr uintptr_t SCB_CPACR = 0xE000ED88;
constexpr uintptr_t SCB_SHCSR = 0xE000ED24;
constexpr uintptr_t SCB_CFSR = 0xE000ED28;
constexpr uintptr_t SCB_HFSR = 0xE000ED2C;
constexpr uintptr_t SCB_MMFAR = 0xE000ED34;
constexpr uintptr_t SCB_BFAR = 0xE000ED38;
constexpr uintptr_t SCB_SFSR = 0xE000EDE4;
// MemManage, BusFault, UsageFault and SecureFault report as themselves
// instead of escalating to HardFault.
constexpr uint32_t SHCSR_FAULTS_ENABLED = 0xFu << 16;

// Every machine interrupt enters here; the UART's is the only one enabled.
void interrupt_isr() {
    uint32_t ipsr;
    __asm__ volatile("mrs %0, ipsr" : "=r"(ipsr));
    if ((ipsr & 0x1FF) == 16 + BOARD_UART0_RX_IRQ) {
        board_uart_isr();
    } else {
        fault_report(nullptr, 0);
    }
}

using handler_t = void (*)();

struct vector_table_t {
    uint32_t *initial_stack;
    handler_t exceptions[15]; // 1 (reset) to 15 (SysTick)
    handler_t interrupts[BOARD_IRQ_COUNT];
};

template <size_t... irq>
constexpr vector_table_t make_vector_table(std::index_sequence<irq...>) {
    return {&__stack_top,
            {
                Reset_Handler,
                Fault_Handler, // NMI
                Fault_Handler, // HardFault
                Fault_Handler, // MemManage
                Fault_Handler, // BusFault
                Fault_Handler, // UsageFault
                Fault_Handler, // SecureFault
                nullptr,
                nullptr,
                nullptr,
                Fault_Handler, // SVCall
                Fault_Handler, // DebugMonitor
                nullptr,
                Fault_Handler, // PendSV
                board_systick_isr,
            },
            {((void)irq, interrupt_isr)...}};
}

} // namespace

__attribute__((section(".vectors"), used)) static const vector_table_t vectors =
    make_vector_table(std::make_index_sequence<BOARD_IRQ_COUNT>());

extern "C" void Reset_Handler() {
    __asm__ volatile("msr msplim, %0" : : "r"(&__stack_limit));
    reg(SCB_CPACR) |= 0xFu << 20; // CP10 and CP11: the FPU, full access
    reg(SCB_SHCSR) |= SHCSR_FAULTS_ENABLED;
    __asm__ volatile("dsb\n\tisb" ::: "memory");
    for (uint32_t *src = &__data_load, *dst = &__data_start; dst < &__data_end;) {
        *dst++ = *src++;
    }
    for (uint32_t *p = &__bss_start; p < &__bss_end;) {
        *p++ = 0;
    }
    semihosting_console_open();
    board_init_clock();
    board_uart_init();
    for (void (**init)() = __init_array_start; init < __init_array_end; ++init) {
        (*init)();
    }
    semihosting_exit(board_main());
}

// A fault may come from a stack overflow, so the report runs on a stack of its
// own with the limit lifted. The exception frame is where the faulting code's
// stack pointer was (the main stack: this board never uses the process one).
extern "C" __attribute__((naked)) void Fault_Handler() {
    __asm__ volatile("mov r0, sp\n\t"
                     "mov r1, lr\n\t"
                     "movs r2, #0\n\t"
                     "msr msplim, r2\n\t"
                     "ldr r2, =__fault_stack_top\n\t"
                     "mov sp, r2\n\t"
                     "b fault_report\n\t");
}

namespace {

void write_err(const char *text) {
    const char *end = text;
    while (*end != '\0') {
        ++end;
    }
    semihosting_write(semihosting_console.err, text, (size_t)(end - text));
}

void write_hex(uint32_t value) {
    char text[11] = "0x";
    for (int i = 0; i < 8; ++i) {
        text[2 + i] = "0123456789abcdef"[(value >> (28 - 4 * i)) & 0xF];
    }
    text[10] = '\0';
    write_err(text);
}

const char *exception_name(uint32_t number) {
    static const char *const names[] = {"thread", "reset",      "NMI",        "HardFault",   "MemManage",
                                        "BusFault", "UsageFault", "SecureFault", "exception 8", "exception 9",
                                        "exception 10", "SVCall", "DebugMonitor", "exception 13", "PendSV"};
    return number < sizeof(names) / sizeof(names[0]) ? names[number] : "unexpected interrupt";
}

} // namespace

// Prints what faulted and where, then ends the emulation with 128 plus the
// exception number (134 for a UsageFault, such as a stack overflow).
extern "C" void fault_report(const uint32_t *frame, uint32_t exc_return) {
    uint32_t ipsr;
    __asm__ volatile("mrs %0, ipsr" : "=r"(ipsr));
    uint32_t number = ipsr & 0x1FF;
    semihosting_console_flush();
    write_err("\nFATAL: ");
    write_err(exception_name(number));
    if (number >= 16) {
        write_err(" ");
        write_hex(number - 16);
    }
    write_err(" CFSR ");
    write_hex(reg(SCB_CFSR));
    write_err(" HFSR ");
    write_hex(reg(SCB_HFSR));
    write_err(" MMFAR ");
    write_hex(reg(SCB_MMFAR));
    write_err(" BFAR ");
    write_hex(reg(SCB_BFAR));
    write_err(" SFSR ");
    write_hex(reg(SCB_SFSR));
    // The stacked pc, when the frame made it onto a valid stack.
    uintptr_t sp = (uintptr_t)frame;
    if (sp >= (uintptr_t)&__stack_limit && sp + 32 <= (uintptr_t)&__stack_top) {
        write_err(" pc ");
        write_hex(frame[6]);
        write_err(" lr ");
        write_hex(frame[5]);
    }
    write_err("\n");
    semihosting_exit((int)(128 + number));
}
