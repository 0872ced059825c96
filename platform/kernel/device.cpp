// The driver model's readiness test, shared by every device model.
#include <zephyr/device.h>

bool device_is_ready(const struct device *dev) {
    return dev && dev->state && dev->state->initialized && dev->state->init_res == 0;
}
