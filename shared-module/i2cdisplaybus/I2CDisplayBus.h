// i2cdisplaybus.I2CDisplayBus: a display bus over I2C, with the control
// byte 0x40 in front of data and 0x80 in front of every command byte.
#pragma once

#include <cstdint>

#include "py/obj.h"
#include "shared-module/displayio/bus_core.h"

struct busio_i2c_obj_t;

struct i2cdisplaybus_i2cdisplaybus_obj_t {
    qv_obj_base_t base;
    busio_i2c_obj_t *bus; // one of the board's buses, static; null once deinitialised
    qv_obj_t reset;       // a DigitalInOut on the outer heap, or None
    uint16_t address;     // 7-bit
};

extern const qv_obj_type_t i2cdisplaybus_i2cdisplaybus_type;
extern const qv_obj_module_t i2cdisplaybus_module;

// Probes the device; ValueError with the address when it does not answer
// (everything claimed is released first).
void common_hal_i2cdisplaybus_i2cdisplaybus_construct(i2cdisplaybus_i2cdisplaybus_obj_t *self,
                                                      busio_i2c_obj_t *i2c, uint16_t device_address,
                                                      qv_obj_t reset);
void common_hal_i2cdisplaybus_i2cdisplaybus_deinit(i2cdisplaybus_i2cdisplaybus_obj_t *self);
bool common_hal_i2cdisplaybus_i2cdisplaybus_reset(qv_obj_t self);
bool common_hal_i2cdisplaybus_i2cdisplaybus_bus_free(qv_obj_t self);
bool common_hal_i2cdisplaybus_i2cdisplaybus_begin_transaction(qv_obj_t self);
void common_hal_i2cdisplaybus_i2cdisplaybus_send(qv_obj_t self, display_byte_type_t byte_type,
                                                 display_chip_select_behavior_t chip_select, const uint8_t *data,
                                                 uint32_t length);
void common_hal_i2cdisplaybus_i2cdisplaybus_end_transaction(qv_obj_t self);

// What the display code and the bus slot call, through the type's protocol slot.
extern const display_bus_p_t i2cdisplaybus_display_bus_p;
