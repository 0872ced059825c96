// Shared internals of the host kernel stand-in (not for firmware code).
//
// One lock guards the fields of every kernel object, and one condition
// variable is broadcast whenever a field that someone may wait on changes.
// The firmware has a handful of threads and waits rarely, so waking every
// waiter costs nothing worth a condition variable per object, and the objects
// stay plain data that is valid when zeroed.
#pragma once

#include <zephyr/kernel.h>

#include <pthread.h>

namespace kernel_host {

extern pthread_mutex_t object_lock;
extern pthread_cond_t object_changed;

constexpr int64_t NS_PER_TICK = 1000000000 / CONFIG_SYS_CLOCK_TICKS_PER_SEC;
constexpr int64_t FOREVER_NS = INT64_MAX;

// Monotonic nanoseconds since the kernel first read its clock (the boot).
int64_t now_ns(void);
// The moment a timeout ends, in now_ns() time; FOREVER_NS for K_FOREVER.
int64_t deadline_ns(k_timeout_t timeout);
// Waits on cond, with object_lock held, until it is signalled or the deadline
// comes. False, without waiting, once the deadline has passed; callers loop
// until their condition holds or this returns false.
bool wait(pthread_cond_t *cond, int64_t deadline);

// Holds object_lock for one scope.
struct ObjectLock {
    ObjectLock() { pthread_mutex_lock(&object_lock); }
    ~ObjectLock() { pthread_mutex_unlock(&object_lock); }
};

// On the firmware's main thread, before it runs the firmware: its faults
// become the fatal-error hook (fault.cpp); faults at addresses in
// [guard_low, guard_high) are stack overflows. 0, or -1 after printing why.
int catch_main_thread_faults(uintptr_t guard_low, uintptr_t guard_high);
// The reset button's signal resets the firmware process.
void install_reset_button(void);

inline bool is_no_wait(k_timeout_t timeout) {
    return timeout.ticks == 0;
}

}  // namespace kernel_host
