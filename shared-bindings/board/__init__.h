// The board module: the board's names for its pins and its ready-made
// buses. The table is the board layer's (board_module_globals).
#pragma once

#include "py/obj.h"

extern const qv_obj_module_t board_module;

// Between runs: a lock a finished program left on a board bus is released,
// so that native users (SD card, displays) are not shut out.
void reset_board_buses(void);
