// rotaryio.IncrementalEncoder: counts the steps of a quadrature rotary
// encoder on two pins.
#pragma once

#include "py/obj.h"
#include "shared-bindings/microcontroller/Pin.h"

// Declared without its fields, which come from the port's own header; code that includes just this
// header can pass pointers but not allocate or inspect an encoder.
struct rotaryio_incrementalencoder_obj_t;
extern const qv_obj_type_t rotaryio_incrementalencoder_type;
extern const qv_obj_module_t rotaryio_module;

// Raises OSError (after deinitialising) when the pins cannot interrupt.
void common_hal_rotaryio_incrementalencoder_construct(rotaryio_incrementalencoder_obj_t *self,
                                                      const mcu_pin_obj_t *pin_a, const mcu_pin_obj_t *pin_b);
// Must accept an encoder that is already deinitialised, since the finaliser can follow an explicit
// call.
void common_hal_rotaryio_incrementalencoder_deinit(rotaryio_incrementalencoder_obj_t *self);
// The Python binding asks this before each position or divisor access.
bool common_hal_rotaryio_incrementalencoder_deinited(rotaryio_incrementalencoder_obj_t *self);
qv_int_t common_hal_rotaryio_incrementalencoder_get_position(rotaryio_incrementalencoder_obj_t *self);
void common_hal_rotaryio_incrementalencoder_set_position(rotaryio_incrementalencoder_obj_t *self, qv_int_t position);
qv_int_t common_hal_rotaryio_incrementalencoder_get_divisor(rotaryio_incrementalencoder_obj_t *self);
// The constructor calls this straight after construct, and the divisor property on each
// assignment.
void common_hal_rotaryio_incrementalencoder_set_divisor(rotaryio_incrementalencoder_obj_t *self, qv_int_t divisor);
