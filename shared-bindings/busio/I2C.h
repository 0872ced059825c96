// busio.I2C: the board's I2C bus (board.I2C()), locked by its user for the
// length of a transaction.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"

struct device;
struct busio_i2c_obj_t;
extern const qv_obj_type_t busio_i2c_type;

void common_hal_busio_i2c_construct_from_device(busio_i2c_obj_t *self, const struct device *device);
// True when this call took the lock; false while anyone holds it.
bool common_hal_busio_i2c_try_lock(busio_i2c_obj_t *self);
bool common_hal_busio_i2c_has_lock(busio_i2c_obj_t *self);
void common_hal_busio_i2c_unlock(busio_i2c_obj_t *self);
bool common_hal_busio_i2c_probe(busio_i2c_obj_t *self, uint8_t addr);
// 0, or -EOPNOTSUPP, -EBUSY or -EIO (a device that does not acknowledge).
int common_hal_busio_i2c_write(busio_i2c_obj_t *self, uint16_t addr, const uint8_t *data, size_t len);
int common_hal_busio_i2c_read(busio_i2c_obj_t *self, uint16_t addr, uint8_t *data, size_t len);
int common_hal_busio_i2c_write_read(busio_i2c_obj_t *self, uint16_t addr, const uint8_t *out_data, size_t out_len,
                                    uint8_t *in_data, size_t in_len);
// Board buses are never de-initialised.
void common_hal_busio_i2c_deinit(busio_i2c_obj_t *self);
bool common_hal_busio_i2c_deinited(busio_i2c_obj_t *self);
void common_hal_busio_i2c_never_reset(busio_i2c_obj_t *self);
void common_hal_busio_i2c_mark_deinit(busio_i2c_obj_t *self);
