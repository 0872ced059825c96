// Background callbacks: deferred work queued from any context (interrupts,
// the USB threads, the firmware itself) and run later by the main thread.
//
// The queue is a doubly linked FIFO of records owned by their callers
// (usually static). A record is queued while it is the head or its prev is
// set; adding a record that is already queued leaves it where it is, so a
// record is never on the queue twice and a burst of adds runs it once.
// Adds and removals happen with interrupts disabled
// (common_hal_mcu_disable_interrupts); the functions run with interrupts
// enabled, in the main thread, at its check points and while it waits.
#pragma once

#include "py/port.h"

typedef void (*background_callback_fun)(void *data);

typedef struct background_callback {
    background_callback_fun fun;
    void *data;
    struct background_callback *next;
    struct background_callback *prev;
} background_callback_t;

// Sets fun and data, then queues the record. Safe from interrupts and other
// threads; wakes the main thread when the record was not queued yet.
void background_callback_add(background_callback_t *cb, background_callback_fun fun, void *data);
// Queues the record with the fun and data it holds.
void background_callback_add_core(background_callback_t *cb);
// The queue's head, background_callback_pending and background_callback_run_all
// are the interpreter's check points' view (py/port.h). run_all runs
// everything queued before the call; work queued meanwhile (a function may
// re-add its own record) runs on the next call. A call made from inside a
// running function returns at once.
// Between runs: drops the records that are on the collected heap or whose data
// is, since the heap is about to go, and resets the re-entry guard.
void background_callback_reset(void);
