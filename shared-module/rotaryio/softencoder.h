// Quadrature decoding: each change of the two lines moves a quarter step
// forward or back; divisor quarter steps make one step of the position.
#pragma once

#include <cstdint>

#include "py/misc.h"

struct rotaryio_softencoder_t {
    uint8_t state;     // the last lines: A in bit 1, B in bit 0
    int8_t sub_count;  // quarter steps since the last whole step
    int8_t divisor;    // quarter steps per step
    qv_int_t position; // written in the interrupt, read with one word read
};

// new_state is A * 2 + B. Called from the GPIO interrupt.
void shared_module_softencoder_state_update(rotaryio_softencoder_t *self, uint8_t new_state);
