// Kernel time: ticks, timeouts and timepoints.
//
// The kernel counts 10000 ticks per second from boot. A timeout is one tick
// count with three meanings: -1 waits for ever, 0 or more is relative to the
// moment of the call, and -2 - t is the absolute tick t (K_TIMEOUT_ABS_TICKS).
// A timepoint is the absolute tick at which a timeout ends.
#pragma once

#include <cstdint>

#define CONFIG_SYS_CLOCK_TICKS_PER_SEC 10000

typedef int64_t k_ticks_t;

typedef struct {
    k_ticks_t ticks;
} k_timeout_t;

#define K_TICKS_FOREVER ((k_ticks_t)-1)
#define K_TIMEOUT_TICKS(t) (k_timeout_t{(k_ticks_t)(t)})
#define K_NO_WAIT K_TIMEOUT_TICKS(0)
#define K_FOREVER K_TIMEOUT_TICKS(K_TICKS_FOREVER)
#define K_TICKS(t) K_TIMEOUT_TICKS((t) > 0 ? (t) : 0)
// Relative timeouts round up to whole ticks, so a wait is never shorter than
// asked for.
#define K_USEC(us) K_TICKS(((k_ticks_t)(us) * CONFIG_SYS_CLOCK_TICKS_PER_SEC + 999999) / 1000000)
#define K_MSEC(ms) K_TICKS(((k_ticks_t)(ms) * CONFIG_SYS_CLOCK_TICKS_PER_SEC + 999) / 1000)
#define K_SECONDS(s) K_MSEC((k_ticks_t)(s) * 1000)
#define K_TIMEOUT_ABS_TICKS(t) K_TIMEOUT_TICKS(K_TICKS_FOREVER - 1 - ((t) > 0 ? (t) : 0))

inline bool K_TIMEOUT_EQ(k_timeout_t a, k_timeout_t b) {
    return a.ticks == b.ticks;
}

// The absolute end of a timeout; tick is UINT64_MAX for ever and 0 for no wait.
typedef struct {
    uint64_t tick;
} k_timepoint_t;

k_timepoint_t sys_timepoint_calc(k_timeout_t timeout);
// The timeout that ends at the timepoint: K_FOREVER, K_NO_WAIT once it has
// passed, else an absolute timeout.
k_timeout_t sys_timepoint_timeout(k_timepoint_t timepoint);

inline int sys_timepoint_cmp(k_timepoint_t a, k_timepoint_t b) {
    return a.tick == b.tick ? 0 : (a.tick < b.tick ? -1 : 1);
}

inline bool sys_timepoint_expired(k_timepoint_t timepoint) {
    return K_TIMEOUT_EQ(sys_timepoint_timeout(timepoint), K_NO_WAIT);
}
