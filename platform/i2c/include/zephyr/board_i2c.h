// The board's I2C controller IIC1 (SDA P5_11, SCL P5_12).
#pragma once

#include <zephyr/device.h>

extern const struct device board_i2c1;
