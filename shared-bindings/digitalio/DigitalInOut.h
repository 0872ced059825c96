// digitalio.DigitalInOut: one pin as a digital input or output. Other modules
// embed the object and drive their chip-select, reset and LED lines through
// these calls.
#pragma once

#include <cstdint>

#include "py/obj.h"
#include "shared-bindings/microcontroller/Pin.h"

enum digitalio_direction_t : uint8_t { DIRECTION_INPUT = 0, DIRECTION_OUTPUT = 1 };
enum digitalio_drive_mode_t : uint8_t { DRIVE_MODE_PUSH_PULL = 0, DRIVE_MODE_OPEN_DRAIN = 1 };
enum digitalio_pull_t : uint8_t { PULL_NONE = 0, PULL_UP = 1, PULL_DOWN = 2 };
enum digitalinout_result_t { DIGITALINOUT_OK = 0, DIGITALINOUT_PIN_BUSY = 1, DIGITALINOUT_INVALID_PULL = 2 };

struct digitalio_digitalinout_obj_t {
    qv_obj_base_t base;
    const mcu_pin_obj_t *pin; // null once deinitialised
    digitalio_direction_t direction;
    bool value; // the last value written while an output
    digitalio_drive_mode_t drive_mode;
    digitalio_pull_t pull;
};

extern const qv_obj_type_t digitalio_digitalinout_type;

digitalinout_result_t common_hal_digitalio_digitalinout_construct(digitalio_digitalinout_obj_t *self,
                                                                  const mcu_pin_obj_t *pin);
void common_hal_digitalio_digitalinout_deinit(digitalio_digitalinout_obj_t *self);
bool common_hal_digitalio_digitalinout_deinited(digitalio_digitalinout_obj_t *self);
digitalinout_result_t common_hal_digitalio_digitalinout_switch_to_input(digitalio_digitalinout_obj_t *self,
                                                                        digitalio_pull_t pull);
digitalinout_result_t common_hal_digitalio_digitalinout_switch_to_output(digitalio_digitalinout_obj_t *self,
                                                                         bool value,
                                                                         digitalio_drive_mode_t drive_mode);
digitalio_direction_t common_hal_digitalio_digitalinout_get_direction(digitalio_digitalinout_obj_t *self);
void common_hal_digitalio_digitalinout_set_value(digitalio_digitalinout_obj_t *self, bool value);
bool common_hal_digitalio_digitalinout_get_value(digitalio_digitalinout_obj_t *self);
digitalinout_result_t common_hal_digitalio_digitalinout_set_drive_mode(digitalio_digitalinout_obj_t *self,
                                                                       digitalio_drive_mode_t drive_mode);
digitalio_drive_mode_t common_hal_digitalio_digitalinout_get_drive_mode(digitalio_digitalinout_obj_t *self);
digitalinout_result_t common_hal_digitalio_digitalinout_set_pull(digitalio_digitalinout_obj_t *self,
                                                                 digitalio_pull_t pull);
digitalio_pull_t common_hal_digitalio_digitalinout_get_pull(digitalio_digitalinout_obj_t *self);

// Pull.UP, Pull.DOWN or None; TypeError naming arg_name otherwise.
digitalio_pull_t validate_pull(qv_obj_t obj, qstr arg_name);

// For native owners of a control line (the display buses' command, reset and
// chip-select pins). *out_owns_pin is set false; None gives None when
// allow_none; any other object that is not a Pin raises TypeError. A free pin
// gives a new DigitalInOut on it (input, no pull) and sets *out_owns_pin:
// from the outer heap when use_port_allocation, so that it outlives the run
// (its owner deinitialises it and frees it with port_free), else from the
// collected heap. A pin whose line cannot be set up raises ValueError naming
// arg_name.
qv_obj_t digitalinout_protocol_from_pin(qv_obj_t pin_or_none, qstr arg_name, bool allow_none,
                                        bool use_port_allocation, bool *out_owns_pin);
// The owner's calls on such an object: straight to the port layer.
void digitalinout_deinit(qv_obj_t obj);
void digitalinout_switch_to_output(qv_obj_t obj, bool value, digitalio_drive_mode_t drive_mode);
int digitalinout_set_value(qv_obj_t obj, bool value); // 0
