// The processor's 112 pin objects, P0_00 .. P6_15: bit n of GPIO port p is
// pin_P<p>_<nn>.
#pragma once

#include "shared-bindings/microcontroller/Pin.h"

// The numbers keep two digits because users paste them into names such as pin_P0_08 and, in
// Pin.cpp, behind a 1.
#define MCU_PORT_PINS(X, p)                                                                                        \
    X(p, 00) X(p, 01) X(p, 02) X(p, 03) X(p, 04) X(p, 05) X(p, 06) X(p, 07) X(p, 08) X(p, 09) X(p, 10) X(p, 11) \
    X(p, 12) X(p, 13) X(p, 14) X(p, 15)
#define MCU_ALL_PINS(X)                                                                                    \
    MCU_PORT_PINS(X, 0) MCU_PORT_PINS(X, 1) MCU_PORT_PINS(X, 2) MCU_PORT_PINS(X, 3) MCU_PORT_PINS(X, 4) \
    MCU_PORT_PINS(X, 5) MCU_PORT_PINS(X, 6)

// This extern also gives the const definitions in Pin.cpp external linkage, so it must agree with
// them in type and name.
#define MCU_DECLARE_PIN(p, n) extern const mcu_pin_obj_t pin_P##p##_##n;
MCU_ALL_PINS(MCU_DECLARE_PIN)
#undef MCU_DECLARE_PIN

extern const qv_obj_module_t mcu_pin_module;
