// microcontroller.Pin: one pin of the processor, a constant object compared
// by identity, and the checks every constructor that takes pins shares.
#pragma once

#include <cstdint>

#include "py/obj.h"

struct device;

struct mcu_pin_obj_t {
    qv_obj_base_t base;
    const struct device *port; // the GPIO port that carries the pin
    uint8_t number;            // the bit within the port
};

extern const qv_obj_type_t mcu_pin_type;
// The processor's pins (microcontroller.pin) and the board's names for them
// (board): both given by the board layer, searched by object when printing.
extern const qv_obj_dict_t mcu_pin_globals;
extern const qv_obj_dict_t board_module_globals;

// TypeError naming arg_name unless obj is a Pin.
const mcu_pin_obj_t *validate_obj_is_pin(qv_obj_t obj, qstr arg_name);
// The same, and ValueError (naming the pin) when it is in use.
const mcu_pin_obj_t *validate_obj_is_free_pin(qv_obj_t obj, qstr arg_name);
// None gives null.
const mcu_pin_obj_t *validate_obj_is_free_pin_or_none(qv_obj_t obj, qstr arg_name);
// Null passes.
void assert_pin_free(const mcu_pin_obj_t *pin);
// ValueError saying the pin is in use, naming it.
[[noreturn]] void raise_pin_in_use(qstr pin_name);

// The pin-claim layer. This board keeps no claims: every pin is free.
void claim_pin(const mcu_pin_obj_t *pin);
void reset_pin(const mcu_pin_obj_t *pin);
void common_hal_reset_pin(const mcu_pin_obj_t *pin);
void common_hal_never_reset_pin(const mcu_pin_obj_t *pin);
void reset_all_pins(void);
bool common_hal_mcu_pin_is_free(const mcu_pin_obj_t *pin);
