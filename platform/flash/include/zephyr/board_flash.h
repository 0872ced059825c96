// The board's flash devices. On the board they come from devicetree
// lookups; on the simulated board they are these objects, and the board's
// device table lists them in this order:
// - the on-chip flash controller (registers at 0x407E0000), which has no
//   flash API of its own;
// - the external QSPI NOR chip mapped at 0x60000000, which holds the drive;
// - the on-chip data flash (8 KiB, 64-byte blocks) under the flash map's
//   "storage" area.
#pragma once

#include <zephyr/drivers/flash.h>

extern const struct device flash_sim_controller;
extern const struct device flash_sim_qspi;
extern const struct device flash_sim_data_flash;
