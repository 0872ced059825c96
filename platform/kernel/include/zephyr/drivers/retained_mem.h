// The RTOS retained-memory driver calls: a few bytes that keep their value
// across a reset of the processor (not across a loss of power). Results are
// 0 or a negative board error number: -ENODEV when the device is not ready,
// -EINVAL for a range outside the area.
#pragma once

#include <zephyr/device.h>

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

// The area's size in bytes, or a negative error.
ssize_t retained_mem_size(const struct device *dev);
int retained_mem_read(const struct device *dev, off_t offset, uint8_t *buffer, size_t size);
int retained_mem_write(const struct device *dev, off_t offset, const uint8_t *buffer, size_t size);
// Sets every byte to 0.
int retained_mem_clear(const struct device *dev);
