// The random module's generator (yasmarang): 32 bits per step from a small
// state, seeded from the hardware random source on first use unless a
// program seeds it.
#pragma once

#include <cstdint>

void shared_module_random_seed(uint32_t seed);
// The next 32 bits.
uint32_t shared_module_random_getrandbits32(void);
// A uniform draw below n (n > 0), by rejection of masked outputs.
uint32_t shared_module_random_below(uint32_t n);
// 23 random mantissa bits: a float in [0, 1).
float shared_module_random_random(void);
