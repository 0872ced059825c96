// The board's SPI bus object over an RTOS SPI controller: two configuration
// records, so that a new clock or mode goes into the one not in use.
#pragma once

#include <zephyr/drivers/spi.h>
#include <zephyr/kernel.h>

#include "py/obj.h"

struct busio_spi_obj_t {
    qv_obj_base_t base;
    const struct device *spi_device;
    struct k_mutex mutex; // guards has_lock's test-and-set
    bool has_lock;
    struct spi_config config[2];
    uint8_t active_config;
    struct k_poll_signal signal; // raised by the driver when a transfer ends
};
