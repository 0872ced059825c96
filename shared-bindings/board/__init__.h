// The board module: the board's names for its pins and its ready-made
// buses. The table is the board layer's (board_module_globals).
#pragma once

#include "py/obj.h"

extern const qv_obj_module_t board_module;
