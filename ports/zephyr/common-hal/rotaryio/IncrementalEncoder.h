// The rotary encoder object: two pins whose edges call back in the GPIO
// interrupt.
#pragma once

#include <zephyr/drivers/gpio.h>

#include "py/obj.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "shared-module/rotaryio/softencoder.h"

struct rotaryio_incrementalencoder_obj_t;

struct rotaryio_encoder_callback_t {
    struct gpio_callback callback;
    rotaryio_incrementalencoder_obj_t *encoder;
};

struct rotaryio_incrementalencoder_obj_t {
    qv_obj_base_t base;
    const mcu_pin_obj_t *pin_a; // null once deinitialised
    const mcu_pin_obj_t *pin_b;
    rotaryio_encoder_callback_t callback_a, callback_b;
    rotaryio_softencoder_t decoder;
};
