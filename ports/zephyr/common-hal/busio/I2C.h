// The board's I2C bus object over an RTOS I2C controller.
#pragma once

#include <zephyr/kernel.h>

#include "py/obj.h"

struct busio_i2c_obj_t {
    qv_obj_base_t base;
    const struct device *i2c_device;
    struct k_mutex mutex; // guards has_lock's test-and-set
    bool has_lock;
};
