// The driver model's device record. Board devices are objects named in the
// <zephyr/board_*.h> headers (on the board they come from devicetree
// lookups); the firmware reaches them only through the pointer and the
// driver calls that take it.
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
