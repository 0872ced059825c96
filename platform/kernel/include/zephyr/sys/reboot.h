// Processor reset.
#pragma once

#define SYS_REBOOT_WARM 0
#define SYS_REBOOT_COLD 1

// Does not return. RAM is lost and flash survives; the simulated board ends
// the firmware process with SIM_EXIT_STATUS_RESET (<sim/board.h>) so that
// whoever started it can start it again.
[[noreturn]] void sys_reboot(int type);
