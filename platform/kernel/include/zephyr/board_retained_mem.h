// The board's retained memory: 256 bytes of RAM that a reset leaves alone.
// On the board it comes from a devicetree lookup; on the simulated board it
// is this object, ready once the board process has mapped it
// (sim_retained_mem_map, <sim/board.h>).
#pragma once

#include <zephyr/drivers/retained_mem.h>

extern const struct device board_retained_mem;
