// The RTOS I2C controller call: a sequence of messages to one device.
#pragma once

#include <zephyr/device.h>

#include <stdint.h>

#define I2C_MSG_WRITE 0u
#define I2C_MSG_READ 1u
#define I2C_MSG_STOP 2u
#define I2C_MSG_RESTART 4u

struct i2c_msg {
    uint8_t *buf;
    uint32_t len;
    uint8_t flags;
};

// 0; -EIO when the device does not acknowledge (its address or a byte);
// -EBUSY when the bus is held; -ENOTSUP for a transfer the controller cannot
// make. The last message always ends with a stop.
int i2c_transfer(const struct device *dev, struct i2c_msg *msgs, uint8_t num_msgs, uint16_t addr);
