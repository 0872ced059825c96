// I2C over the RTOS controller: one write, one read, or a write then a
// repeated-start read, each ending with a stop.
#include "ports/zephyr/common-hal/busio/I2C.h"

#include <zephyr/drivers/i2c.h>
#include <zephyr/sys/errno.h>

#include "shared-bindings/busio/I2C.h"

namespace {

int status_of(int result) {
    if (result == 0 || result == -EBUSY) {
        return result;
    }
    return result == -ENOTSUP ? -EOPNOTSUPP : -EIO;
}

} // namespace

void common_hal_busio_i2c_construct_from_device(busio_i2c_obj_t *self, const struct device *device) {
    self->base.type = &busio_i2c_type;
    self->i2c_device = device;
    k_mutex_init(&self->mutex);
    self->has_lock = false;
}

// Exclusive between users, not between threads: every user (Python code,
// native drivers) runs on the interpreter thread, which could otherwise take
// the mutex again behind the holder's back.
bool common_hal_busio_i2c_try_lock(busio_i2c_obj_t *self) {
    if (k_mutex_lock(&self->mutex, K_NO_WAIT) != 0) {
        return false;
    }
    bool taken = !self->has_lock;
    self->has_lock = true;
    k_mutex_unlock(&self->mutex);
    return taken;
}

bool common_hal_busio_i2c_has_lock(busio_i2c_obj_t *self) {
    return self->has_lock;
}

void common_hal_busio_i2c_unlock(busio_i2c_obj_t *self) {
    self->has_lock = false;
}

bool common_hal_busio_i2c_probe(busio_i2c_obj_t *self, uint8_t addr) {
    i2c_msg msg = {nullptr, 0, I2C_MSG_WRITE | I2C_MSG_STOP};
    return i2c_transfer(self->i2c_device, &msg, 1, addr) == 0;
}

int common_hal_busio_i2c_write(busio_i2c_obj_t *self, uint16_t addr, const uint8_t *data, size_t len) {
    i2c_msg msg = {const_cast<uint8_t *>(data), uint32_t(len), I2C_MSG_WRITE | I2C_MSG_STOP};
    return status_of(i2c_transfer(self->i2c_device, &msg, 1, addr));
}

int common_hal_busio_i2c_read(busio_i2c_obj_t *self, uint16_t addr, uint8_t *data, size_t len) {
    if (len == 0) {
        return 0;
    }
    i2c_msg msg = {data, uint32_t(len), I2C_MSG_READ | I2C_MSG_STOP};
    return status_of(i2c_transfer(self->i2c_device, &msg, 1, addr));
}

int common_hal_busio_i2c_write_read(busio_i2c_obj_t *self, uint16_t addr, const uint8_t *out_data, size_t out_len,
                                    uint8_t *in_data, size_t in_len) {
    i2c_msg msgs[2] = {
        {const_cast<uint8_t *>(out_data), uint32_t(out_len), I2C_MSG_WRITE},
        {in_data, uint32_t(in_len), I2C_MSG_READ | I2C_MSG_STOP | I2C_MSG_RESTART},
    };
    return status_of(i2c_transfer(self->i2c_device, msgs, 2, addr));
}

void common_hal_busio_i2c_deinit(busio_i2c_obj_t *self) {
}
bool common_hal_busio_i2c_deinited(busio_i2c_obj_t *self) {
    return false;
}
void common_hal_busio_i2c_never_reset(busio_i2c_obj_t *self) {
}
void common_hal_busio_i2c_mark_deinit(busio_i2c_obj_t *self) {
}
