// The driver model's device record: a name, the driver's constant
// configuration and API table, and its state. On the board the records come
// from devicetree; on the simulated board each device model defines its own
// and a board header (<zephyr/board_flash.h>, <zephyr/board_usb.h>) names
// them.
#pragma once

struct device_state {
    int init_res;     // 0, or the error its initialisation gave
    bool initialized;
};

struct device {
    const char *name;
    const void *config;
    const void *api;  // null for a device without a driver API
    struct device_state *state;
    void *data;
};

// Initialised without error.
bool device_is_ready(const struct device *dev);
