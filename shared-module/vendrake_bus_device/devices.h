// The bus device helpers: an I2C or SPI peripheral at one address or chip
// select, over any object with the bus methods (not type-checked, so that
// Python bus classes serve too).
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"
#include "shared-bindings/digitalio/DigitalInOut.h"

struct vendrake_bus_device_i2cdevice_obj_t {
    qv_obj_base_t base;
    qv_obj_t i2c;
    uint8_t device_address;
};

struct vendrake_bus_device_spidevice_obj_t {
    qv_obj_base_t base;
    qv_obj_t spi;
    uint32_t baudrate;
    uint8_t polarity;
    uint8_t phase;
    uint8_t extra_clocks;
    qv_obj_t chip_select; // a DigitalInOut or None
    bool cs_active_value;
};

extern const qv_obj_type_t vendrake_bus_device_i2cdevice_type;
extern const qv_obj_type_t vendrake_bus_device_spidevice_type;
extern const qv_obj_module_t vendrake_bus_device_module;

// ValueError naming the address when probe is set and nothing answers.
void common_hal_vendrake_bus_device_i2cdevice_construct(vendrake_bus_device_i2cdevice_obj_t *self, qv_obj_t i2c,
                                                        uint8_t device_address, bool probe);
// Calls i2c.try_lock() until it succeeds or an exception is pending.
void common_hal_vendrake_bus_device_i2cdevice_lock(vendrake_bus_device_i2cdevice_obj_t *self);
void common_hal_vendrake_bus_device_i2cdevice_unlock(vendrake_bus_device_i2cdevice_obj_t *self);

// chip_select: a DigitalInOut (switched to output, inactive) or None.
void common_hal_vendrake_bus_device_spidevice_construct(vendrake_bus_device_spidevice_obj_t *self, qv_obj_t spi,
                                                        qv_obj_t chip_select, bool cs_active_value,
                                                        uint32_t baudrate, uint8_t polarity, uint8_t phase,
                                                        uint8_t extra_clocks);
// Locks and configures the bus and selects the device; returns the bus.
qv_obj_t common_hal_vendrake_bus_device_spidevice_enter(vendrake_bus_device_spidevice_obj_t *self);
void common_hal_vendrake_bus_device_spidevice_exit(vendrake_bus_device_spidevice_obj_t *self);
