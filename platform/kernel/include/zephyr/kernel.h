// The kernel calls the firmware uses: threads, time, mutexes, events, message
// queues, poll signals and timers.
//
// Our own small stand-in for the board's RTOS, with the RTOS's names. Every
// object is plain data that is valid when zeroed (so the *_DEFINE macros and
// static storage need no constructor) and is also set up by its *_init call.
// Errors are negative board error numbers (<zephyr/sys/errno.h>).
//
// Contexts: the main thread runs the firmware; "interrupts" are timer
// expiries, run one at a time by the kernel's interrupt thread with the
// interrupt lock (<zephyr/irq.h>) held and k_is_in_isr() true, and handlers
// that device models run through sim_run_as_isr. Calls that may block must
// not be made from an interrupt; give them K_NO_WAIT there.
#pragma once

#include <zephyr/irq.h>
#include <zephyr/sys/printk.h>
#include <zephyr/sys_clock.h>

#include <cstddef>
#include <cstdint>

// ---- threads -------------------------------------------------------------

struct _thread_stack_info {
    uintptr_t start;  // lowest address of the stack
    size_t size;      // bytes from start
    size_t delta;     // bytes at the top reserved by the system, not for frames
};

struct k_thread {
    struct _thread_stack_info stack_info;
    int priority;  // recorded only: the host schedules its threads itself
    uint32_t sched_lock_count;
    bool in_isr;
};

typedef struct k_thread *k_tid_t;

k_tid_t k_current_get(void);
void k_thread_priority_set(k_tid_t thread, int priority);
int k_thread_priority_get(k_tid_t thread);

// Counted per thread. The host does not stop other threads: the firmware only
// locks the scheduler together with the interrupt lock, which already keeps
// every other context out of the code it guards.
void k_sched_lock(void);
void k_sched_unlock(void);
bool k_is_in_isr(void);

// ---- time ----------------------------------------------------------------

int64_t k_uptime_ticks(void);
int64_t k_uptime_get(void);  // milliseconds
uint32_t k_uptime_get_32(void);

// Return 0: a sleep is never woken early here.
int32_t k_sleep(k_timeout_t timeout);
int32_t k_msleep(int32_t ms);

// ---- the kernel's own heap ------------------------------------------------
// A small fixed heap in the static image, outside the RAM that the outer heap
// manages. Safe from any thread.

#define CONFIG_HEAP_MEM_POOL_SIZE 16384

void *k_malloc(size_t size);
void k_free(void *ptr);
// Null (the block unchanged) when it cannot grow; a null ptr allocates.
void *k_realloc(void *ptr, size_t size);

// ---- mutex: recursive by owner -------------------------------------------

struct k_mutex {
    k_tid_t owner;
    uint32_t lock_count;
};

#define K_MUTEX_DEFINE(name) struct k_mutex name = {}

int k_mutex_init(struct k_mutex *mutex);
// 0; -EBUSY when K_NO_WAIT finds it owned by another thread; -EAGAIN when the
// timeout ends first.
int k_mutex_lock(struct k_mutex *mutex, k_timeout_t timeout);
// 0; -EINVAL when not locked; -EPERM when another thread owns it.
int k_mutex_unlock(struct k_mutex *mutex);

// ---- event: 32 bits that threads wait on ---------------------------------

struct k_event {
    uint32_t events;
};

#define K_EVENT_DEFINE(name) struct k_event name = {}

void k_event_init(struct k_event *event);
// post ORs bits in, set replaces them all, clear removes bits; each returns
// the bits held before.
uint32_t k_event_post(struct k_event *event, uint32_t events);
uint32_t k_event_set(struct k_event *event, uint32_t events);
uint32_t k_event_clear(struct k_event *event, uint32_t events);
uint32_t k_event_test(struct k_event *event, uint32_t events_mask);
// Waits until any of the bits is held and returns the held bits among them,
// or 0 when the timeout ends first. With reset the
// held bits are cleared before waiting, so a post made before the call is not
// seen. The bits stay held after the wait.
uint32_t k_event_wait(struct k_event *event, uint32_t events, bool reset, k_timeout_t timeout);

// ---- message queue: fixed-size messages in the caller's buffer -----------

struct k_msgq {
    char *buffer_start;
    size_t msg_size;
    uint32_t max_msgs;
    uint32_t read_index;
    uint32_t used_msgs;
};

#define K_MSGQ_DEFINE(name, q_msg_size, q_max_msgs, q_align)                       \
    alignas(q_align) static char _k_msgq_buf_##name[(q_msg_size) * (q_max_msgs)]; \
    struct k_msgq name = {_k_msgq_buf_##name, (q_msg_size), (q_max_msgs), 0, 0}

void k_msgq_init(struct k_msgq *msgq, char *buffer, size_t msg_size, uint32_t max_msgs);
// 0; -ENOMSG when full (put) or empty (get) with K_NO_WAIT; -EAGAIN when the
// timeout ends first.
int k_msgq_put(struct k_msgq *msgq, const void *data, k_timeout_t timeout);
int k_msgq_get(struct k_msgq *msgq, void *data, k_timeout_t timeout);
void k_msgq_purge(struct k_msgq *msgq);
uint32_t k_msgq_num_used_get(struct k_msgq *msgq);
uint32_t k_msgq_num_free_get(struct k_msgq *msgq);

// ---- poll signal: a completion flag with a result ------------------------

struct k_poll_signal {
    unsigned int signaled;
    int result;
};

void k_poll_signal_init(struct k_poll_signal *sig);
void k_poll_signal_reset(struct k_poll_signal *sig);
void k_poll_signal_check(struct k_poll_signal *sig, unsigned int *signaled, int *result);
int k_poll_signal_raise(struct k_poll_signal *sig, int result);

// ---- timer ---------------------------------------------------------------

struct k_timer;
typedef void (*k_timer_expiry_t)(struct k_timer *timer);
typedef void (*k_timer_stop_t)(struct k_timer *timer);

struct k_timer {
    k_timer_expiry_t expiry_fn;  // runs in interrupt context
    k_timer_stop_t stop_fn;      // runs in the caller of k_timer_stop
    void *user_data;
    // Kernel bookkeeping.
    struct k_timer *next_running;
    int64_t deadline_ns;  // host monotonic time of the next expiry
    int64_t period_ns;    // 0 for a one-shot timer
    uint32_t status;      // expiries since the last k_timer_status_get
    uint32_t generation;  // changes on every start and stop
    bool running;
};

#define K_TIMER_DEFINE(name, expiry, stop) struct k_timer name = {(expiry), (stop)}

void k_timer_init(struct k_timer *timer, k_timer_expiry_t expiry_fn, k_timer_stop_t stop_fn);
// First expiry after duration, then every period (K_NO_WAIT or K_FOREVER:
// once). A K_FOREVER duration leaves the timer stopped. Restarting a running
// timer moves it.
void k_timer_start(struct k_timer *timer, k_timeout_t duration, k_timeout_t period);
// After this returns the expiry function does not run again until the next
// start (it may be running in the interrupt thread only when called from it).
void k_timer_stop(struct k_timer *timer);
uint32_t k_timer_status_get(struct k_timer *timer);
void k_timer_user_data_set(struct k_timer *timer, void *user_data);
void *k_timer_user_data_get(const struct k_timer *timer);
