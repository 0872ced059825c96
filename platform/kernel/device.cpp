// The driver model's readiness check, shared by every device stand-in.
#include <zephyr/device.h>

bool device_is_ready(const device *dev) {
    return dev && dev->state && dev->state->initialized && dev->state->init_res == 0;
}
