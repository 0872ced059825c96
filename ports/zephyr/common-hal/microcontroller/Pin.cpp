// The processor's pins on the board's GPIO ports, and the pin-claim layer,
// which on this board keeps nothing: every pin counts as free, and a pin
// keeps whatever configuration it last had.
#include "ports/zephyr/common-hal/microcontroller/pins.h"

#include <zephyr/board_gpio.h>

#include "py/obj.h"

// Bits are written as two decimal digits; 08 and 09 are not octal here.
#define MCU_DEFINE_PIN(p, n) \
    const mcu_pin_obj_t pin_P##p##_##n = {{&mcu_pin_type}, &board_gpio_ports[p], (uint8_t)(1##n - 100)};
// Expands to one constant object per port and bit. Pasting a 1 before the two digits turns 08 into
// 108, and 108 - 100 gives 8, so pin_P3_08 gets &board_gpio_ports[3] and number 8. Without the 1,
// the token 08 would be read as a malformed octal constant. A const object at file scope is
// private to its source file in C++ unless it was declared extern earlier, so pins.h has to stay
// included above this line for other files to link to the pins.
MCU_ALL_PINS(MCU_DEFINE_PIN)

// No __name__ entry: the table is searched by object when pins print.
// Written out for the qstr scan, which reads names from the source text.
static const qv_rom_map_elem_t mcu_pin_globals_table[] = {
    {QV_ROM_QSTR(QV_QSTR_P0_00), QV_ROM_PTR(&pin_P0_00)},
    {QV_ROM_QSTR(QV_QSTR_P0_01), QV_ROM_PTR(&pin_P0_01)},
    {QV_ROM_QSTR(QV_QSTR_P0_02), QV_ROM_PTR(&pin_P0_02)},
    {QV_ROM_QSTR(QV_QSTR_P0_03), QV_ROM_PTR(&pin_P0_03)},
    {QV_ROM_QSTR(QV_QSTR_P0_04), QV_ROM_PTR(&pin_P0_04)},
    {QV_ROM_QSTR(QV_QSTR_P0_05), QV_ROM_PTR(&pin_P0_05)},
    {QV_ROM_QSTR(QV_QSTR_P0_06), QV_ROM_PTR(&pin_P0_06)},
    {QV_ROM_QSTR(QV_QSTR_P0_07), QV_ROM_PTR(&pin_P0_07)},
    {QV_ROM_QSTR(QV_QSTR_P0_08), QV_ROM_PTR(&pin_P0_08)},
    {QV_ROM_QSTR(QV_QSTR_P0_09), QV_ROM_PTR(&pin_P0_09)},
    {QV_ROM_QSTR(QV_QSTR_P0_10), QV_ROM_PTR(&pin_P0_10)},
    {QV_ROM_QSTR(QV_QSTR_P0_11), QV_ROM_PTR(&pin_P0_11)},
    {QV_ROM_QSTR(QV_QSTR_P0_12), QV_ROM_PTR(&pin_P0_12)},
    {QV_ROM_QSTR(QV_QSTR_P0_13), QV_ROM_PTR(&pin_P0_13)},
    {QV_ROM_QSTR(QV_QSTR_P0_14), QV_ROM_PTR(&pin_P0_14)},
    {QV_ROM_QSTR(QV_QSTR_P0_15), QV_ROM_PTR(&pin_P0_15)},
    {QV_ROM_QSTR(QV_QSTR_P1_00), QV_ROM_PTR(&pin_P1_00)},
    {QV_ROM_QSTR(QV_QSTR_P1_01), QV_ROM_PTR(&pin_P1_01)},
    {QV_ROM_QSTR(QV_QSTR_P1_02), QV_ROM_PTR(&pin_P1_02)},
    {QV_ROM_QSTR(QV_QSTR_P1_03), QV_ROM_PTR(&pin_P1_03)},
    {QV_ROM_QSTR(QV_QSTR_P1_04), QV_ROM_PTR(&pin_P1_04)},
    {QV_ROM_QSTR(QV_QSTR_P1_05), QV_ROM_PTR(&pin_P1_05)},
    {QV_ROM_QSTR(QV_QSTR_P1_06), QV_ROM_PTR(&pin_P1_06)},
    {QV_ROM_QSTR(QV_QSTR_P1_07), QV_ROM_PTR(&pin_P1_07)},
    {QV_ROM_QSTR(QV_QSTR_P1_08), QV_ROM_PTR(&pin_P1_08)},
    {QV_ROM_QSTR(QV_QSTR_P1_09), QV_ROM_PTR(&pin_P1_09)},
    {QV_ROM_QSTR(QV_QSTR_P1_10), QV_ROM_PTR(&pin_P1_10)},
    {QV_ROM_QSTR(QV_QSTR_P1_11), QV_ROM_PTR(&pin_P1_11)},
    {QV_ROM_QSTR(QV_QSTR_P1_12), QV_ROM_PTR(&pin_P1_12)},
    {QV_ROM_QSTR(QV_QSTR_P1_13), QV_ROM_PTR(&pin_P1_13)},
    {QV_ROM_QSTR(QV_QSTR_P1_14), QV_ROM_PTR(&pin_P1_14)},
    {QV_ROM_QSTR(QV_QSTR_P1_15), QV_ROM_PTR(&pin_P1_15)},
    {QV_ROM_QSTR(QV_QSTR_P2_00), QV_ROM_PTR(&pin_P2_00)},
    {QV_ROM_QSTR(QV_QSTR_P2_01), QV_ROM_PTR(&pin_P2_01)},
    {QV_ROM_QSTR(QV_QSTR_P2_02), QV_ROM_PTR(&pin_P2_02)},
    {QV_ROM_QSTR(QV_QSTR_P2_03), QV_ROM_PTR(&pin_P2_03)},
    {QV_ROM_QSTR(QV_QSTR_P2_04), QV_ROM_PTR(&pin_P2_04)},
    {QV_ROM_QSTR(QV_QSTR_P2_05), QV_ROM_PTR(&pin_P2_05)},
    {QV_ROM_QSTR(QV_QSTR_P2_06), QV_ROM_PTR(&pin_P2_06)},
    {QV_ROM_QSTR(QV_QSTR_P2_07), QV_ROM_PTR(&pin_P2_07)},
    {QV_ROM_QSTR(QV_QSTR_P2_08), QV_ROM_PTR(&pin_P2_08)},
    {QV_ROM_QSTR(QV_QSTR_P2_09), QV_ROM_PTR(&pin_P2_09)},
    {QV_ROM_QSTR(QV_QSTR_P2_10), QV_ROM_PTR(&pin_P2_10)},
    {QV_ROM_QSTR(QV_QSTR_P2_11), QV_ROM_PTR(&pin_P2_11)},
    {QV_ROM_QSTR(QV_QSTR_P2_12), QV_ROM_PTR(&pin_P2_12)},
    {QV_ROM_QSTR(QV_QSTR_P2_13), QV_ROM_PTR(&pin_P2_13)},
    {QV_ROM_QSTR(QV_QSTR_P2_14), QV_ROM_PTR(&pin_P2_14)},
    {QV_ROM_QSTR(QV_QSTR_P2_15), QV_ROM_PTR(&pin_P2_15)},
    {QV_ROM_QSTR(QV_QSTR_P3_00), QV_ROM_PTR(&pin_P3_00)},
    {QV_ROM_QSTR(QV_QSTR_P3_01), QV_ROM_PTR(&pin_P3_01)},
    {QV_ROM_QSTR(QV_QSTR_P3_02), QV_ROM_PTR(&pin_P3_02)},
    {QV_ROM_QSTR(QV_QSTR_P3_03), QV_ROM_PTR(&pin_P3_03)},
    {QV_ROM_QSTR(QV_QSTR_P3_04), QV_ROM_PTR(&pin_P3_04)},
    {QV_ROM_QSTR(QV_QSTR_P3_05), QV_ROM_PTR(&pin_P3_05)},
    {QV_ROM_QSTR(QV_QSTR_P3_06), QV_ROM_PTR(&pin_P3_06)},
    {QV_ROM_QSTR(QV_QSTR_P3_07), QV_ROM_PTR(&pin_P3_07)},
    {QV_ROM_QSTR(QV_QSTR_P3_08), QV_ROM_PTR(&pin_P3_08)},
    {QV_ROM_QSTR(QV_QSTR_P3_09), QV_ROM_PTR(&pin_P3_09)},
    {QV_ROM_QSTR(QV_QSTR_P3_10), QV_ROM_PTR(&pin_P3_10)},
    {QV_ROM_QSTR(QV_QSTR_P3_11), QV_ROM_PTR(&pin_P3_11)},
    {QV_ROM_QSTR(QV_QSTR_P3_12), QV_ROM_PTR(&pin_P3_12)},
    {QV_ROM_QSTR(QV_QSTR_P3_13), QV_ROM_PTR(&pin_P3_13)},
    {QV_ROM_QSTR(QV_QSTR_P3_14), QV_ROM_PTR(&pin_P3_14)},
    {QV_ROM_QSTR(QV_QSTR_P3_15), QV_ROM_PTR(&pin_P3_15)},
    {QV_ROM_QSTR(QV_QSTR_P4_00), QV_ROM_PTR(&pin_P4_00)},
    {QV_ROM_QSTR(QV_QSTR_P4_01), QV_ROM_PTR(&pin_P4_01)},
    {QV_ROM_QSTR(QV_QSTR_P4_02), QV_ROM_PTR(&pin_P4_02)},
    {QV_ROM_QSTR(QV_QSTR_P4_03), QV_ROM_PTR(&pin_P4_03)},
    {QV_ROM_QSTR(QV_QSTR_P4_04), QV_ROM_PTR(&pin_P4_04)},
    {QV_ROM_QSTR(QV_QSTR_P4_05), QV_ROM_PTR(&pin_P4_05)},
    {QV_ROM_QSTR(QV_QSTR_P4_06), QV_ROM_PTR(&pin_P4_06)},
    {QV_ROM_QSTR(QV_QSTR_P4_07), QV_ROM_PTR(&pin_P4_07)},
    {QV_ROM_QSTR(QV_QSTR_P4_08), QV_ROM_PTR(&pin_P4_08)},
    {QV_ROM_QSTR(QV_QSTR_P4_09), QV_ROM_PTR(&pin_P4_09)},
    {QV_ROM_QSTR(QV_QSTR_P4_10), QV_ROM_PTR(&pin_P4_10)},
    {QV_ROM_QSTR(QV_QSTR_P4_11), QV_ROM_PTR(&pin_P4_11)},
    {QV_ROM_QSTR(QV_QSTR_P4_12), QV_ROM_PTR(&pin_P4_12)},
    {QV_ROM_QSTR(QV_QSTR_P4_13), QV_ROM_PTR(&pin_P4_13)},
    {QV_ROM_QSTR(QV_QSTR_P4_14), QV_ROM_PTR(&pin_P4_14)},
    {QV_ROM_QSTR(QV_QSTR_P4_15), QV_ROM_PTR(&pin_P4_15)},
    {QV_ROM_QSTR(QV_QSTR_P5_00), QV_ROM_PTR(&pin_P5_00)},
    {QV_ROM_QSTR(QV_QSTR_P5_01), QV_ROM_PTR(&pin_P5_01)},
    {QV_ROM_QSTR(QV_QSTR_P5_02), QV_ROM_PTR(&pin_P5_02)},
    {QV_ROM_QSTR(QV_QSTR_P5_03), QV_ROM_PTR(&pin_P5_03)},
    {QV_ROM_QSTR(QV_QSTR_P5_04), QV_ROM_PTR(&pin_P5_04)},
    {QV_ROM_QSTR(QV_QSTR_P5_05), QV_ROM_PTR(&pin_P5_05)},
    {QV_ROM_QSTR(QV_QSTR_P5_06), QV_ROM_PTR(&pin_P5_06)},
    {QV_ROM_QSTR(QV_QSTR_P5_07), QV_ROM_PTR(&pin_P5_07)},
    {QV_ROM_QSTR(QV_QSTR_P5_08), QV_ROM_PTR(&pin_P5_08)},
    {QV_ROM_QSTR(QV_QSTR_P5_09), QV_ROM_PTR(&pin_P5_09)},
    {QV_ROM_QSTR(QV_QSTR_P5_10), QV_ROM_PTR(&pin_P5_10)},
    {QV_ROM_QSTR(QV_QSTR_P5_11), QV_ROM_PTR(&pin_P5_11)},
    {QV_ROM_QSTR(QV_QSTR_P5_12), QV_ROM_PTR(&pin_P5_12)},
    {QV_ROM_QSTR(QV_QSTR_P5_13), QV_ROM_PTR(&pin_P5_13)},
    {QV_ROM_QSTR(QV_QSTR_P5_14), QV_ROM_PTR(&pin_P5_14)},
    {QV_ROM_QSTR(QV_QSTR_P5_15), QV_ROM_PTR(&pin_P5_15)},
    {QV_ROM_QSTR(QV_QSTR_P6_00), QV_ROM_PTR(&pin_P6_00)},
    {QV_ROM_QSTR(QV_QSTR_P6_01), QV_ROM_PTR(&pin_P6_01)},
    {QV_ROM_QSTR(QV_QSTR_P6_02), QV_ROM_PTR(&pin_P6_02)},
    {QV_ROM_QSTR(QV_QSTR_P6_03), QV_ROM_PTR(&pin_P6_03)},
    {QV_ROM_QSTR(QV_QSTR_P6_04), QV_ROM_PTR(&pin_P6_04)},
    {QV_ROM_QSTR(QV_QSTR_P6_05), QV_ROM_PTR(&pin_P6_05)},
    {QV_ROM_QSTR(QV_QSTR_P6_06), QV_ROM_PTR(&pin_P6_06)},
    {QV_ROM_QSTR(QV_QSTR_P6_07), QV_ROM_PTR(&pin_P6_07)},
    {QV_ROM_QSTR(QV_QSTR_P6_08), QV_ROM_PTR(&pin_P6_08)},
    {QV_ROM_QSTR(QV_QSTR_P6_09), QV_ROM_PTR(&pin_P6_09)},
    {QV_ROM_QSTR(QV_QSTR_P6_10), QV_ROM_PTR(&pin_P6_10)},
    {QV_ROM_QSTR(QV_QSTR_P6_11), QV_ROM_PTR(&pin_P6_11)},
    {QV_ROM_QSTR(QV_QSTR_P6_12), QV_ROM_PTR(&pin_P6_12)},
    {QV_ROM_QSTR(QV_QSTR_P6_13), QV_ROM_PTR(&pin_P6_13)},
    {QV_ROM_QSTR(QV_QSTR_P6_14), QV_ROM_PTR(&pin_P6_14)},
    {QV_ROM_QSTR(QV_QSTR_P6_15), QV_ROM_PTR(&pin_P6_15)},
};
// The dictionary holds 112 rows, 7 ports of 16 pins, and has to be kept in step by hand with
// MCU_ALL_PINS in pins.h. A pin added only to the macro would exist as an object but have no name
// to be found here, while a row added only to the table would not compile, because its object
// would be undeclared. A further port also needs its own element in board_gpio_ports, since the
// port number is used directly as the index.
QV_DEFINE_CONST_DICT(mcu_pin_globals, mcu_pin_globals_table);
// Wraps the pin dictionary as a module object, which pins.h declares so that other sources can
// reach the pin names through it.
QV_DEFINE_CONST_MODULE(mcu_pin_module, mcu_pin_globals);

// Accepts every call and records nothing, so a second claim on the same pin goes through just like
// the first. The encoder calls this for both of its pins once they are set up, which means the
// claim itself gives no protection against another object configuring them later. The argument is
// not read.
void claim_pin(const mcu_pin_obj_t *pin) {
}
// Leaves the hardware as it is. A driver that is done with a pin therefore has to undo its own
// work first: the encoder's deinit turns off the edge interrupts and removes its callbacks before
// it calls this, and the pin stays an input with its pull-up afterwards.
void reset_pin(const mcu_pin_obj_t *pin) {
}
// Stands apart from reset_pin and does not forward to it, so behaviour added to one of the two
// does not reach callers of the other.
void common_hal_reset_pin(const mcu_pin_obj_t *pin) {
}
// Has no exemption to record, because neither the single-pin resets nor reset_all_pins changes a
// pin. If either kind of reset gains a body, this function has to start remembering the pins it is
// given, or they would be reset with the others.
void common_hal_never_reset_pin(const mcu_pin_obj_t *pin) {
}
// Does not release what drivers hold: an interrupt or a callback that is still attached to a pin
// stays attached across this call. Each driver's own deinit is the place where they are taken off.
void reset_all_pins(void) {
}
// The answer does not depend on the pin or on earlier claims. After an encoder is built on P1_04
// and P1_05, both are still reported free, so a caller cannot use the result to detect that a pin
// is shared.
bool common_hal_mcu_pin_is_free(const mcu_pin_obj_t *pin) {
    return true;
}
