// Mutexes, events, message queues and poll signals.
#include "kernel_host.h"

#include <zephyr/sys/errno.h>

#include <cstring>

using namespace kernel_host;

namespace {

// Implements the blocking kernel objects on one lock and one condition variable. Each call holds
// object_lock while it touches an object, and a call that must block loops on wait until its own
// condition holds or the deadline passes. Changes that could let a waiter proceed end in this
// broadcast, made with the lock held. Since it wakes waiters of every object, a wake-up proves
// nothing and the condition has to be tested again.
void changed() {
    pthread_cond_broadcast(&object_changed);
}

}  // namespace

// ---- mutex ----------------------------------------------------------------

int k_mutex_init(struct k_mutex *mutex) {
    ObjectLock held;
    mutex->owner = nullptr;
    mutex->lock_count = 0;
    return 0;
}

int k_mutex_lock(struct k_mutex *mutex, k_timeout_t timeout) {
    // Fixed once, before the loop, so wake-ups meant for other objects do not extend the timeout.
    int64_t deadline = deadline_ns(timeout);
    k_tid_t self = k_current_get();
    ObjectLock held;
    // An owner that locks again skips the loop and only raises lock_count.
    while (mutex->owner && mutex->owner != self) {
        if (is_no_wait(timeout)) {
            return -EBUSY;
        }
        if (!wait(&object_changed, deadline)) {
            return -EAGAIN;
        }
    }
    mutex->owner = self;
    mutex->lock_count++;
    return 0;
}

int k_mutex_unlock(struct k_mutex *mutex) {
    ObjectLock held;
    if (!mutex->owner) {
        return -EINVAL;
    }
    if (mutex->owner != k_current_get()) {
        return -EPERM;
    }
    // Only the unlock that matches the first lock frees the mutex: after three locks, the first
    // two unlocks leave it owned and wake nobody.
    if (--mutex->lock_count == 0) {
        mutex->owner = nullptr;
        changed();
    }
    return 0;
}

// ---- event ----------------------------------------------------------------

void k_event_init(struct k_event *event) {
    ObjectLock held;
    event->events = 0;
}

uint32_t k_event_post(struct k_event *event, uint32_t events) {
    ObjectLock held;
    uint32_t previous = event->events;
    event->events |= events;
    changed();
    return previous;
}

uint32_t k_event_set(struct k_event *event, uint32_t events) {
    ObjectLock held;
    uint32_t previous = event->events;
    event->events = events;
    changed();
    return previous;
}

uint32_t k_event_clear(struct k_event *event, uint32_t events) {
    ObjectLock held;
    uint32_t previous = event->events;
    // No broadcast is needed, because removing bits cannot satisfy a waiter.
    event->events &= ~events;
    return previous;
}

uint32_t k_event_test(struct k_event *event, uint32_t events_mask) {
    ObjectLock held;
    return event->events & events_mask;
}

uint32_t k_event_wait(struct k_event *event, uint32_t events, bool reset, k_timeout_t timeout) {
    int64_t deadline = deadline_ns(timeout);
    ObjectLock held;
    if (reset) {
        // Drops all 32 bits, not just those in events, so bits meant for other waiters are lost
        // too.
        event->events = 0;
    }
    for (;;) {
        // Tested before the first wait, so bits already held are returned even with K_NO_WAIT.
        uint32_t held_events = event->events & events;
        if (held_events != 0) {
            return held_events;
        }
        if (!wait(&object_changed, deadline)) {
            return 0;
        }
    }
}

// ---- message queue ----------------------------------------------------------

void k_msgq_init(struct k_msgq *msgq, char *buffer, size_t msg_size, uint32_t max_msgs) {
    ObjectLock held;
    msgq->buffer_start = buffer;
    msgq->msg_size = msg_size;
    msgq->max_msgs = max_msgs;
    msgq->read_index = 0;
    msgq->used_msgs = 0;
}

// Address of the message that lies offset places after the oldest, wrapping at the end of the
// buffer: with max_msgs 4 and read_index 3, offset 2 gives slot (3 + 2) % 4 = 1. Call it with
// object_lock held. A queue with max_msgs 0 never gets here, since it counts as both full and
// empty.
static char *msgq_slot(struct k_msgq *msgq, uint32_t offset) {
    return msgq->buffer_start + ((msgq->read_index + offset) % msgq->max_msgs) * msgq->msg_size;
}

int k_msgq_put(struct k_msgq *msgq, const void *data, k_timeout_t timeout) {
    int64_t deadline = deadline_ns(timeout);
    ObjectLock held;
    while (msgq->used_msgs == msgq->max_msgs) {
        if (is_no_wait(timeout)) {
            return -ENOMSG;
        }
        if (!wait(&object_changed, deadline)) {
            return -EAGAIN;
        }
    }
    // The offset used_msgs is the first free slot, just behind the newest message.
    memcpy(msgq_slot(msgq, msgq->used_msgs), data, msgq->msg_size);
    msgq->used_msgs++;
    changed();
    return 0;
}

int k_msgq_get(struct k_msgq *msgq, void *data, k_timeout_t timeout) {
    int64_t deadline = deadline_ns(timeout);
    ObjectLock held;
    while (msgq->used_msgs == 0) {
        if (is_no_wait(timeout)) {
            return -ENOMSG;
        }
        if (!wait(&object_changed, deadline)) {
            return -EAGAIN;
        }
    }
    memcpy(data, msgq_slot(msgq, 0), msgq->msg_size);
    msgq->read_index = (msgq->read_index + 1) % msgq->max_msgs;
    msgq->used_msgs--;
    // Wakes senders that wait for a free slot.
    changed();
    return 0;
}

void k_msgq_purge(struct k_msgq *msgq) {
    ObjectLock held;
    // The message bytes stay in the buffer; only the counters are reset, and blocked senders then
    // find room.
    msgq->read_index = 0;
    msgq->used_msgs = 0;
    changed();
}

uint32_t k_msgq_num_used_get(struct k_msgq *msgq) {
    ObjectLock held;
    return msgq->used_msgs;
}

uint32_t k_msgq_num_free_get(struct k_msgq *msgq) {
    ObjectLock held;
    return msgq->max_msgs - msgq->used_msgs;
}

// ---- poll signal ------------------------------------------------------------

void k_poll_signal_init(struct k_poll_signal *sig) {
    k_poll_signal_reset(sig);
}

void k_poll_signal_reset(struct k_poll_signal *sig) {
    ObjectLock held;
    sig->signaled = 0;
    sig->result = 0;
}

void k_poll_signal_check(struct k_poll_signal *sig, unsigned int *signaled, int *result) {
    ObjectLock held;
    *signaled = sig->signaled;
    *result = sig->result;
}

int k_poll_signal_raise(struct k_poll_signal *sig, int result) {
    ObjectLock held;
    // Raising again before a reset overwrites the earlier result, so only the last one can be
    // read.
    sig->result = result;
    sig->signaled = 1;
    changed();
    return 0;
}
