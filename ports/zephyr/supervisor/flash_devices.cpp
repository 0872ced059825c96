// The board's flash devices that could hold the drive, in the order they are
// tried: the on-chip flash controller (no flash API of its own, so skipped)
// and the external QSPI NOR chip, which carries the drive.
#include <zephyr/board_flash.h>

#include "supervisor/flash.h"

const struct device *const flashes[] = {&flash_sim_controller, &flash_sim_qspi};
const size_t tarnwicky_flash_device_count = sizeof flashes / sizeof flashes[0];
