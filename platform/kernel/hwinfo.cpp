// The simulated processor's unique id: a fixed 16 bytes, so that what the
// firmware derives from it (a volume serial when the random source fails)
// repeats from run to run.
#include <zephyr/drivers/hwinfo.h>

#include <cstring>

ssize_t hwinfo_get_device_id(uint8_t *buffer, size_t length) {
    static const uint8_t id[16] = {0x52, 0x41, 0x36, 0x4D, 0x35, 0x00, 0x54, 0x57,
                                   0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07};
    size_t n = length < sizeof id ? length : sizeof id;
    memcpy(buffer, id, n);
    return (ssize_t)n;
}
