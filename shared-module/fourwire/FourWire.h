// fourwire.FourWire: a display bus over SPI with data/command, chip-select
// and reset lines; without a command line, 9-bit words carry the
// data/command bit in front of each byte.
#pragma once

#include <cstdint>

#include "py/obj.h"
#include "shared-module/displayio/bus_core.h"

struct busio_spi_obj_t;

struct fourwire_fourwire_obj_t {
    qv_obj_base_t base;
    // One of the board's SPI buses: static and never deinitialised, so it
    // outlives every program as the bus does.
    busio_spi_obj_t *bus;
    // DigitalInOut objects on the outer heap (they live in the bus slot,
    // beyond any program), or None.
    qv_obj_t command;
    qv_obj_t chip_select;
    qv_obj_t reset;
    uint32_t frequency;
    uint8_t polarity;
    uint8_t phase;
    bool own_command;
    bool own_chip_select;
    bool own_reset;
};

extern const qv_obj_type_t fourwire_fourwire_type;
extern const qv_obj_module_t fourwire_module;

// Pins are checked and claimed in the order command, reset, chip select; a
// failure releases what was claimed.
void common_hal_fourwire_fourwire_construct(fourwire_fourwire_obj_t *self, busio_spi_obj_t *spi, qv_obj_t command,
                                            qv_obj_t chip_select, qv_obj_t reset, uint32_t baudrate,
                                            uint8_t polarity, uint8_t phase);
void common_hal_fourwire_fourwire_deinit(fourwire_fourwire_obj_t *self);
bool common_hal_fourwire_fourwire_reset(qv_obj_t self);
bool common_hal_fourwire_fourwire_bus_free(qv_obj_t self);
bool common_hal_fourwire_fourwire_begin_transaction(qv_obj_t self);
void common_hal_fourwire_fourwire_send(qv_obj_t self, display_byte_type_t byte_type,
                                       display_chip_select_behavior_t chip_select, const uint8_t *data,
                                       uint32_t length);
void common_hal_fourwire_fourwire_end_transaction(qv_obj_t self);

// What the display code and the bus slot call, through the type's protocol slot.
extern const display_bus_p_t fourwire_display_bus_p;
