// The supervisor's time: a 1/1024 s tick count since boot, the 1 ms tick that
// drives background work while someone needs it, and the millisecond delay.
#pragma once

#include <cstdint>

// From the tick timer, every millisecond while enabled (interrupt context):
// queues supervisor_background_tick.
void supervisor_tick(void);
// The tick's work, in the main thread.
void supervisor_background_tick(void *data);

// Work that rides on the tick, added by the part it belongs to when that
// comes up (the drive's flush countdown, by filesystem_init): tick runs in
// timer context every millisecond, background in the tick's work in the main
// thread; either may be null. A record is added once and stays; adding it
// again does nothing.
struct supervisor_tick_hook_t {
    void (*tick)(void);
    void (*background)(void);
    supervisor_tick_hook_t *next;
};
void supervisor_tick_add_hook(supervisor_tick_hook_t *hook);
// Counted: the first enable starts the 1 ms tick, the last disable stops it,
// and a disable with no user left does nothing.
void supervisor_enable_tick(void);
void supervisor_disable_tick(void);

uint64_t supervisor_ticks_ms64(void);
uint32_t supervisor_ticks_ms32(void);

// Waits delay_ms milliseconds, running background work meanwhile: it sleeps
// in whole ticks and spins only through the last fraction of one. Returns
// early, without raising, once an exception is pending (Ctrl-C, a reload);
// the interpreter raises it at its next check point.
void qv_hal_delay_ms(uint32_t delay_ms);
