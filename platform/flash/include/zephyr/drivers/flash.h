// The RTOS flash driver calls: read, program and erase a flash device, and
// ask for its page layout and parameters. Results are 0 or a negative
// board error number.
//
// NOR rules, as the drivers enforce them: erase works on whole pages and
// sets every byte to the erase value; programming can only move bits away
// from the erased state, so writing over data that is not erased gives the
// combination of both (the AND of the two when erased bytes read 0xFF).
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include <zephyr/device.h>

struct flash_parameters {
    size_t write_block_size; // programs start and end on multiples of it
    uint8_t erase_value;
};

struct flash_pages_info {
    off_t start_offset;
    size_t size;
    uint32_t index;
};

// A run of pages of one size; a device's layout is a list of them.
struct flash_pages_layout {
    size_t pages_count;
    size_t pages_size;
};

struct flash_driver_api {
    int (*read)(const struct device *dev, off_t offset, void *data, size_t len);
    int (*write)(const struct device *dev, off_t offset, const void *data, size_t len);
    int (*erase)(const struct device *dev, off_t offset, size_t size);
    const struct flash_parameters *(*get_parameters)(const struct device *dev);
    void (*page_layout)(const struct device *dev, const struct flash_pages_layout **layout, size_t *layout_size);
};

inline const struct flash_driver_api *flash_api(const struct device *dev) {
    return (const struct flash_driver_api *)dev->api;
}

inline int flash_read(const struct device *dev, off_t offset, void *data, size_t len) {
    return flash_api(dev)->read(dev, offset, data, len);
}

inline int flash_write(const struct device *dev, off_t offset, const void *data, size_t len) {
    return flash_api(dev)->write(dev, offset, data, len);
}

// offset and size must cover whole pages.
inline int flash_erase(const struct device *dev, off_t offset, size_t size) {
    return flash_api(dev)->erase(dev, offset, size);
}

inline const struct flash_parameters *flash_get_parameters(const struct device *dev) {
    return flash_api(dev)->get_parameters(dev);
}

size_t flash_get_page_count(const struct device *dev);
// The page holding offset, or -EINVAL past the end.
int flash_get_page_info_by_offs(const struct device *dev, off_t offset, struct flash_pages_info *info);
int flash_get_page_info_by_idx(const struct device *dev, uint32_t page_index, struct flash_pages_info *info);
