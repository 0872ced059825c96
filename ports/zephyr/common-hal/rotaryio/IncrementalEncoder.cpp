// The encoder over the RTOS GPIO driver: both pins inputs with pull-ups,
// interrupting on both edges; the callback reads both lines and decodes.
#include "ports/zephyr/common-hal/rotaryio/IncrementalEncoder.h"

#include <zephyr/sys/errno.h>

#include "ports/zephyr/common-hal/microcontroller/raise_zephyr_error.h"
#include "shared-bindings/rotaryio/IncrementalEncoder.h"

namespace {

// Runs for an edge on either pin. The driver passes back the gpio_callback it was given; as that
// is the first member of rotaryio_encoder_callback_t, the same address leads to the encoder.
void incrementalencoder_gpio_callback(const struct device *port, struct gpio_callback *cb, gpio_port_pins_t pins) {
    rotaryio_incrementalencoder_obj_t *self = reinterpret_cast<rotaryio_encoder_callback_t *>(cb)->encoder;
    if (self == nullptr || self->pin_a == nullptr) {
        return;
    }
    int a = gpio_pin_get(self->pin_a->port, self->pin_a->number);
    int b = gpio_pin_get(self->pin_b->port, self->pin_b->number);
    // A negative value is a read error, and that sample is dropped. Otherwise the lines form a
    // state from 0 to 3, with pin A as the high bit: a = 1, b = 0 gives 2.
    if (a >= 0 && b >= 0) {
        shared_module_softencoder_state_update(&self->decoder, uint8_t(a * 2 + b));
    }
}

int set_up_pin(rotaryio_incrementalencoder_obj_t *self, const mcu_pin_obj_t *pin, rotaryio_encoder_callback_t *cb) {
    if (!device_is_ready(pin->port)) {
        return -ENODEV;
    }
    int err = gpio_pin_configure(pin->port, pin->number, GPIO_INPUT | GPIO_PULL_UP);
    if (err != 0) {
        return err;
    }
    gpio_init_callback(&cb->callback, incrementalencoder_gpio_callback, BIT(pin->number));
    // Set before the callback is added, since the handler follows this pointer.
    cb->encoder = self;
    return gpio_add_callback(pin->port, &cb->callback);
}

} // namespace

void common_hal_rotaryio_incrementalencoder_construct(rotaryio_incrementalencoder_obj_t *self,
                                                      const mcu_pin_obj_t *pin_a, const mcu_pin_obj_t *pin_b) {
    // The pins are stored before anything can fail, because deinit treats a null pin_a as already
    // released and would skip the cleanup.
    self->pin_a = pin_a;
    self->pin_b = pin_b;
    // One full quadrature cycle has four edges.
    self->decoder.divisor = 4;
    int err = set_up_pin(self, pin_a, &self->callback_a);
    if (err == 0) {
        err = set_up_pin(self, pin_b, &self->callback_b);
    }
    if (err == 0) {
        // Interrupts are turned on after both pins are configured and both callbacks are
        // registered.
        err = gpio_pin_interrupt_configure(pin_a->port, pin_a->number, GPIO_INT_EDGE_BOTH);
    }
    if (err == 0) {
        err = gpio_pin_interrupt_configure(pin_b->port, pin_b->number, GPIO_INT_EDGE_BOTH);
    }
    if (err != 0) {
        // Cleanup has to precede the raise, which does not come back here.
        common_hal_rotaryio_incrementalencoder_deinit(self);
        raise_zephyr_error(err);
    }
    int a = gpio_pin_get(pin_a->port, pin_a->number), b = gpio_pin_get(pin_b->port, pin_b->number);
    // Comparing with 1 makes a failed read count as low.
    self->decoder.state = uint8_t((a == 1) * 2 + (b == 1));
    self->decoder.sub_count = 0;
    self->decoder.position = 0;
    claim_pin(pin_a);
    claim_pin(pin_b);
}

// Interrupts go off and callbacks come off before the pins are cleared, because the handler uses
// them. A second call returns at once.
void common_hal_rotaryio_incrementalencoder_deinit(rotaryio_incrementalencoder_obj_t *self) {
    if (common_hal_rotaryio_incrementalencoder_deinited(self)) {
        return;
    }
    gpio_pin_interrupt_configure(self->pin_a->port, self->pin_a->number, GPIO_INT_DISABLE);
    gpio_pin_interrupt_configure(self->pin_b->port, self->pin_b->number, GPIO_INT_DISABLE);
    // Removing waits for a callback that is running to end.
    gpio_remove_callback(self->pin_a->port, &self->callback_a.callback);
    gpio_remove_callback(self->pin_b->port, &self->callback_b.callback);
    reset_pin(self->pin_a);
    reset_pin(self->pin_b);
    self->pin_a = nullptr;
    self->pin_b = nullptr;
}

bool common_hal_rotaryio_incrementalencoder_deinited(rotaryio_incrementalencoder_obj_t *self) {
    return self->pin_a == nullptr;
}

qv_int_t common_hal_rotaryio_incrementalencoder_get_position(rotaryio_incrementalencoder_obj_t *self) {
    // The GPIO interrupt may change the position meanwhile, so it is loaded atomically.
    return __atomic_load_n(&self->decoder.position, __ATOMIC_RELAXED);
}

void common_hal_rotaryio_incrementalencoder_set_position(rotaryio_incrementalencoder_obj_t *self,
                                                         qv_int_t position) {
    __atomic_store_n(&self->decoder.position, position, __ATOMIC_RELAXED);
}

qv_int_t common_hal_rotaryio_incrementalencoder_get_divisor(rotaryio_incrementalencoder_obj_t *self) {
    return self->decoder.divisor;
}

void common_hal_rotaryio_incrementalencoder_set_divisor(rotaryio_incrementalencoder_obj_t *self, qv_int_t divisor) {
    // Only values from -128 to 127 fit through this cast.
    self->decoder.divisor = int8_t(divisor);
}
