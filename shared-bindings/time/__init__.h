// The time module: the supervisor's monotonic clock, sleeping, and calendar
// conversions. The board has no real-time clock.
#pragma once

#include <cstdint>

#include "py/obj.h"

extern const qv_obj_module_t time_module;

// Sleeps, running background work; returns early once an exception (Ctrl-C,
// a reload) is pending.
void common_hal_time_delay_ms(uint32_t delay);
