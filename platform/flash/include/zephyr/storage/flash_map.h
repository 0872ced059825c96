// The RTOS flash map: named areas of flash devices, and reading, programming
// and erasing within one area. Offsets are relative to the area; calls that
// reach outside it answer -EINVAL.
#pragma once

#include <zephyr/drivers/flash.h>

struct flash_area {
    uint8_t fa_id;
    uint8_t fa_device_id;
    uint16_t pad16;
    off_t fa_off;            // where the area starts on its device
    size_t fa_size;
    const struct device *fa_dev;
    const char *fa_label;    // may be null
};

// One erase unit of an area.
struct flash_sector {
    off_t fs_off;            // relative to the area
    size_t fs_size;
};

typedef void (*flash_area_cb_t)(const struct flash_area *fa, void *user_data);

// Calls user_cb for every area of the board's map, in table order.
void flash_area_foreach(flash_area_cb_t user_cb, void *user_data);
// The pages of the map's area fa_id. *count is the room in sectors on entry
// (-ENOMEM when the area has more pages) and the number filled on return;
// -ENOENT for an id the map does not have.
int flash_area_get_sectors(int fa_id, uint32_t *count, struct flash_sector *sectors);
const char *flash_area_label(const struct flash_area *fa);
const struct device *flash_area_get_device(const struct flash_area *fa);

// These take any area record, including one the caller made itself.
int flash_area_read(const struct flash_area *fa, off_t off, void *dst, size_t len);
int flash_area_write(const struct flash_area *fa, off_t off, const void *src, size_t len);
int flash_area_erase(const struct flash_area *fa, off_t off, size_t len);
