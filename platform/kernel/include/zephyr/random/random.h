// Random numbers for cryptographic use.
#pragma once

#include <cstddef>

// Fills dst with len random bytes: 0, or a negative error when no source is
// available. The simulated board can be made deterministic (sim_csrand_seed).
int sys_csrand_get(void *dst, size_t len);
