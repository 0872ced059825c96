// Turns a negative RTOS error number into OSError, naming it in the kernel
// log first. 0 returns.
#pragma once

void raise_zephyr_error(int err);
