// The RAM that the firmware's static image leaves free.
//
// On the board the linker gives these two bounds. The simulated board maps
// its SRAM at start-up (sim_sram_map, <sim/board.h>): at the board's own
// addresses normally, elsewhere under AddressSanitizer (whose shadow memory
// owns 0x20000000 in a 32-bit process) or when a larger heap was asked for.
// Both are 0 before the SRAM is mapped.
#pragma once

#include <cstdint>

uintptr_t sim_ram_free_start(void);
uintptr_t sim_ram_end(void);
