// The console UART's receive side (the first CMSDK UART of the mps2-an505):
// on the board the console's receive callback spots the interrupt character
// in interrupt context, and here the UART's receive interrupt does the same.
// qemu_run.py turns a SIGINT into a Ctrl-C byte on this UART. Other bytes are
// dropped: the program's standard input comes through semihosting.
#include "ports/qemu-m33/board.h"
#include "py/runtime.h"

namespace {

// The Secure alias of UART0: this board runs in the Secure state, and the
// UART's protection controller admits Secure accesses by default.
constexpr uintptr_t UART0_BASE = 0x50200000;
constexpr uintptr_t UART_DATA = 0x00;
constexpr uintptr_t UART_STATE = 0x04;
constexpr uintptr_t UART_CTRL = 0x08;
constexpr uintptr_t UART_INTCLEAR = 0x0C;
constexpr uintptr_t UART_BAUDDIV = 0x10;
constexpr uint32_t STATE_RX_FULL = 1u << 1;
constexpr uint32_t CTRL_RX_ENABLE = 1u << 1;
constexpr uint32_t CTRL_RX_INTERRUPT = 1u << 3;
constexpr uint32_t INT_RX = 1u << 1;
constexpr uintptr_t NVIC_ISER = 0xE000E100;
constexpr char CHAR_CTRL_C = 3;

volatile uint32_t &uart(uintptr_t offset) {
    return *reinterpret_cast<volatile uint32_t *>(UART0_BASE + offset);
}

} // namespace

void board_uart_init() {
    uart(UART_BAUDDIV) = 16; // the smallest divider the UART accepts
    uart(UART_CTRL) = CTRL_RX_ENABLE | CTRL_RX_INTERRUPT;
    reinterpret_cast<volatile uint32_t *>(NVIC_ISER)[BOARD_UART0_RX_IRQ / 32] = 1u << (BOARD_UART0_RX_IRQ % 32);
}

void board_uart_isr() {
    while (uart(UART_STATE) & STATE_RX_FULL) {
        if ((char)uart(UART_DATA) == CHAR_CTRL_C) {
            qv_sched_keyboard_interrupt();
        }
    }
    uart(UART_INTCLEAR) = INT_RX;
}
