/*
 * Keeps one generator state for the whole program: each draw, raw, bounded or float, steps the
 * same four variables and so shifts what later draws return.
 */
#include "shared-module/random/__init__.h"

#include "shared-bindings/os/__init__.h"
#include "shared-module/byteorder.h"
#include "supervisor/shared/tick.h"

namespace {

// The initial pad doubles as the mark of a generator not seeded yet.
constexpr uint32_t UNSEEDED_PAD = 0xEDA4BABA;

uint32_t yasmarang_pad = UNSEEDED_PAD;
uint32_t yasmarang_n = 69;
uint32_t yasmarang_d = 233;
uint8_t yasmarang_dat = 0;

uint32_t yasmarang() {
    if (yasmarang_pad == UNSEEDED_PAD) {
        uint8_t seed[4];
        if (common_hal_os_urandom(seed, sizeof(seed))) {
            yasmarang_pad = (uint32_t)seed[0] | (uint32_t)seed[1] << 8 | (uint32_t)seed[2] << 16 | (uint32_t)seed[3] << 24;
        } else {
            // Without a random source, the start depends on the time of the first draw.
            yasmarang_pad = supervisor_ticks_ms32();
        }
    }
    uint32_t a = yasmarang_dat + yasmarang_d * yasmarang_n + yasmarang_pad;
    yasmarang_pad = rotl32(a, 3);
    yasmarang_n = yasmarang_pad | 2;
    yasmarang_d ^= rotl32(a, 2);
    yasmarang_dat = (uint8_t)(yasmarang_dat ^ (yasmarang_d >> 8) ^ yasmarang_pad ^ 1);
    return yasmarang_pad ^ (yasmarang_pad >> 18) ^ (yasmarang_d << 5) ^ ((uint32_t)yasmarang_dat << 1);
}

} // namespace

void shared_module_random_seed(uint32_t seed) {
    // All four variables are reset, so earlier draws leave no trace in the new sequence.
    yasmarang_pad = seed;
    yasmarang_n = 69;
    yasmarang_d = 233;
    yasmarang_dat = 0;
}

uint32_t shared_module_random_getrandbits32(void) {
    return yasmarang();
}

uint32_t shared_module_random_below(uint32_t n) {
    uint32_t mask = n;
    // Smears the top bit down into an all-ones mask: 5 becomes 7, and draws of 5 to 7 are
    // repeated.
    for (unsigned shift = 1; shift < 32; shift <<= 1) {
        mask |= mask >> shift;
    }
    uint32_t r;
    do {
        r = yasmarang() & mask;
    } while (r >= n);
    return r;
}

float shared_module_random_random(void) {
    // 0x3F800000 is 1.0f, so the mantissa bits give a value from 1 to just below 2.
    return __builtin_bit_cast(float, 0x3F800000u | (yasmarang() & 0x7FFFFF)) - 1.0f;
}
