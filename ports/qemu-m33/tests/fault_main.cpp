// A board program that faults on purpose, to check the fault handler: it
// must report the fault on standard error and end the emulation with 128
// plus the exception number, also when the fault is a stack overflow (which
// leaves no stack to report from).
//
//   fault-test.elf overflow | bus | undefined
#include <string.h>

#include "ports/qemu-m33/board.h"
#include "ports/qemu-m33/semihosting.h"

// The pieces of the board that start-up calls; this program needs none.
void board_init_clock() {
}
void board_systick_isr() {
}
void board_uart_init() {
}
void board_uart_isr() {
}
void semihosting_console_flush() {
}

namespace {

// Deeper until the stack runs out (the end case is never reached).
__attribute__((noinline)) int recurse(int depth) {
    volatile char frame[64];
    frame[0] = (char)depth;
    if (depth < 0) {
        return 0;
    }
    return recurse(depth + 1) + frame[0];
}

} // namespace

int board_main() {
    char cmdline[64];
    if (semihosting_get_cmdline(cmdline, sizeof(cmdline)) < 0) {
        return 2;
    }
    const char *what = strchr(cmdline, ' ') != nullptr ? strchr(cmdline, ' ') + 1 : "";
    if (strcmp(what, "overflow") == 0) {
        return recurse(0);
    }
    if (strcmp(what, "bus") == 0) {
        // Nothing answers at this address of the machine's map.
        return (int)*reinterpret_cast<volatile uint32_t *>(0x60000000);
    }
    if (strcmp(what, "undefined") == 0) {
        __asm__ volatile("udf #0");
    }
    return 2;
}
