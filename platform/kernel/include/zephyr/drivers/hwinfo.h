// The processor's unique id, as the RTOS's hardware-information driver gives it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

// Copies up to length bytes of the id into buffer: the number copied, or a
// negative board error number.
ssize_t hwinfo_get_device_id(uint8_t *buffer, size_t length);
