// busio.SPI: the board's SPI bus (board.SPI()), shared by Python code and
// native users (SD cards, displays) through its lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"

struct device;
struct busio_spi_obj_t;
extern const qv_obj_type_t busio_spi_type;

void common_hal_busio_spi_construct_from_device(busio_spi_obj_t *self, const struct device *device);
bool common_hal_busio_spi_configure(busio_spi_obj_t *self, uint32_t baudrate, uint8_t polarity, uint8_t phase,
                                    uint8_t bits);
bool common_hal_busio_spi_try_lock(busio_spi_obj_t *self);
bool common_hal_busio_spi_has_lock(busio_spi_obj_t *self);
void common_hal_busio_spi_unlock(busio_spi_obj_t *self);
// Tries until the lock comes, timeout_ms passes or an exception is pending.
bool common_hal_busio_spi_wait_for_lock(busio_spi_obj_t *self, uint32_t timeout_ms);
bool common_hal_busio_spi_write(busio_spi_obj_t *self, const uint8_t *data, size_t len);
// Sends write_value for every byte read.
bool common_hal_busio_spi_read(busio_spi_obj_t *self, uint8_t *data, size_t len, uint8_t write_value);
bool common_hal_busio_spi_transfer(busio_spi_obj_t *self, const uint8_t *data_out, uint8_t *data_in, size_t len);
uint32_t common_hal_busio_spi_get_frequency(busio_spi_obj_t *self);
void common_hal_busio_spi_deinit(busio_spi_obj_t *self);
bool common_hal_busio_spi_deinited(busio_spi_obj_t *self);
void common_hal_busio_spi_never_reset(busio_spi_obj_t *self);
void common_hal_busio_spi_mark_deinit(busio_spi_obj_t *self);

// TypeError naming arg_name unless obj is a busio.SPI.
busio_spi_obj_t *validate_obj_is_spi_bus(qv_obj_t obj, qstr arg_name);
