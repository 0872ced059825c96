// Kernel time over the host's monotonic clock: uptime, timeouts, timepoints
// and sleeping.
#include "kernel_host.h"

#include <time.h>

namespace kernel_host {

pthread_mutex_t object_lock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t object_changed = PTHREAD_COND_INITIALIZER;

namespace {

// Boot is the first call to now_ns, so uptime counts from there and not from process start.
pthread_once_t boot_once = PTHREAD_ONCE_INIT;
int64_t boot_monotonic_ns;

int64_t monotonic_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void record_boot() {
    boot_monotonic_ns = monotonic_ns();
}

// Reads boot_monotonic_ns without the once guard, so now_ns must have run first; wait and k_sleep
// both call it beforehand.
timespec to_monotonic_timespec(int64_t ns_since_boot) {
    int64_t ns = boot_monotonic_ns + ns_since_boot;
    timespec ts;
    ts.tv_sec = time_t(ns / 1000000000);
    ts.tv_nsec = long(ns % 1000000000);
    return ts;
}

int64_t ticks_to_ns(int64_t ticks) {
    return ticks > FOREVER_NS / NS_PER_TICK ? FOREVER_NS : ticks * NS_PER_TICK;
}

}  // namespace

int64_t now_ns(void) {
    pthread_once(&boot_once, record_boot);
    return monotonic_ns() - boot_monotonic_ns;
}

int64_t deadline_ns(k_timeout_t timeout) {
    if (timeout.ticks == K_TICKS_FOREVER) {
        return FOREVER_NS;
    }
    if (timeout.ticks < K_TICKS_FOREVER) {
        // Values below K_TICKS_FOREVER (-1) carry an absolute uptime tick t as -2 - t, so -102
        // gives tick 100. That is already a deadline, so the current time is not added.
        return ticks_to_ns(K_TICKS_FOREVER - 1 - timeout.ticks);
    }
    int64_t now = now_ns();
    int64_t wait = ticks_to_ns(timeout.ticks);
    return wait > FOREVER_NS - now ? FOREVER_NS : now + wait;
}

// The caller must hold object_lock. True does not mean that the awaited condition holds or that
// time is left: a timed-out or spurious wake returns it too. Callers have to recheck their
// condition and call again; once the deadline has passed, that call gives false.
bool wait(pthread_cond_t *cond, int64_t deadline) {
    if (deadline == FOREVER_NS) {
        pthread_cond_wait(cond, &object_lock);
        return true;
    }
    if (now_ns() >= deadline) {
        return false;
    }
    timespec until = to_monotonic_timespec(deadline);
    pthread_cond_clockwait(cond, &object_lock, CLOCK_MONOTONIC, &until);
    return true;
}

}  // namespace kernel_host

using namespace kernel_host;

int64_t k_uptime_ticks(void) {
    return now_ns() / NS_PER_TICK;
}

int64_t k_uptime_get(void) {
    return now_ns() / 1000000;
}

uint32_t k_uptime_get_32(void) {
    // Wraps to 0 after 2^32 ms, about 49.7 days; unsigned differences stay right across one wrap.
    return uint32_t(k_uptime_get());
}

k_timepoint_t sys_timepoint_calc(k_timeout_t timeout) {
    k_timepoint_t timepoint;
    if (timeout.ticks == K_TICKS_FOREVER) {
        timepoint.tick = UINT64_MAX;
    } else if (timeout.ticks == 0) {
        timepoint.tick = 0;
    } else if (timeout.ticks < K_TICKS_FOREVER) {
        timepoint.tick = uint64_t(K_TICKS_FOREVER - 1 - timeout.ticks);
    } else {
        timepoint.tick = uint64_t(k_uptime_ticks()) + uint64_t(timeout.ticks);
    }
    return timepoint;
}

k_timeout_t sys_timepoint_timeout(k_timepoint_t timepoint) {
    // The UINT64_MAX that stands for forever lands here, and the ticks let past fit the signed
    // encoding -2 - t.
    if (timepoint.tick > uint64_t(INT64_MAX) - 2) {
        return K_FOREVER;
    }
    if (timepoint.tick == 0 || timepoint.tick <= uint64_t(k_uptime_ticks())) {
        return K_NO_WAIT;
    }
    return K_TIMEOUT_ABS_TICKS(int64_t(timepoint.tick));
}

int32_t k_sleep(k_timeout_t timeout) {
    int64_t deadline = deadline_ns(timeout);
    for (;;) {
        int64_t now = now_ns();
        if (now >= deadline) {
            return 0;
        }
        // An endless sleep goes in one-second slices, which keeps FOREVER_NS out of the timespec
        // arithmetic. Looping on a fixed deadline also resumes the sleep after a signal cuts it
        // short.
        timespec until = to_monotonic_timespec(deadline == FOREVER_NS ? now + 1000000000 : deadline);
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
    }
}

int32_t k_msleep(int32_t ms) {
    return k_sleep(K_MSEC(ms));
}

