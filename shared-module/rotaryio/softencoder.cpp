#include "shared-module/rotaryio/softencoder.h"

namespace {

// Quarter steps, indexed by old state * 4 + new state: +1 when A leads B, -1
// when B leads A, 0 for no change or an impossible jump of both lines.
const int8_t QUADRATURE[16] = {0, -1, 1, 0, 1, 0, 0, -1, -1, 0, 0, 1, 0, 1, -1, 0};

} // namespace

void shared_module_softencoder_state_update(rotaryio_softencoder_t *self, uint8_t new_state) {
    new_state &= 3;
    int index = self->state * 4 + new_state;
    self->state = new_state;
    self->sub_count = int8_t(self->sub_count + QUADRATURE[index]);
    if (self->sub_count >= self->divisor) {
        __atomic_add_fetch(&self->position, 1, __ATOMIC_RELAXED);
        self->sub_count = 0;
    } else if (self->sub_count <= -self->divisor) {
        __atomic_sub_fetch(&self->position, 1, __ATOMIC_RELAXED);
        self->sub_count = 0;
    }
}
