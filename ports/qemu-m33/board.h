// The emulated board's own pieces, shared by its files: QEMU's mps2-an505
// (a Cortex-M33 with the single-precision FPU) laid out like our board.
#pragma once

#include <cstddef>
#include <cstdint>

// Interrupt lines the vector table reserves, and the one this board uses: the
// first UART's receive interrupt, through which Ctrl-C arrives.
constexpr size_t BOARD_IRQ_COUNT = 48;
constexpr uint32_t BOARD_UART0_RX_IRQ = 32;

// The program: the host quorrel's command line, read through semihosting.
// Returns the exit status.
int board_main();

// The clock: SysTick at the machine's 20 MHz, interrupting every millisecond.
void board_init_clock();
void board_systick_isr();
// Time since reset in units of the 20 MHz clock (50 ns). Under QEMU's
// "-icount shift=0" one instruction takes 1 ns, so this times 50 counts the
// instructions run.
uint64_t board_clock_cycles();
constexpr uint32_t BOARD_CLOCK_HZ = 20000000;

// The console UART's receive side: a Ctrl-C byte raises KeyboardInterrupt in
// the program, as the console's interrupt character does on the board.
void board_uart_init();
void board_uart_isr();

// Standard output is buffered; this writes out what is waiting.
void semihosting_console_flush();
