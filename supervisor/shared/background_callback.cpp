/*
 * Keeps a linked FIFO of caller-owned records and drains it in batches. Adding links a record at
 * the tail and then wakes the main thread; a run detaches the whole list at once and calls each
 * function with the interrupt mask lifted. The reset and the collector's marking walk the same
 * list. Head, tail and re-entry count change only under the mask.
 */
#include "supervisor/shared/background_callback.h"

#include "py/gc.h"
#include "shared-bindings/microcontroller/__init__.h"
#include "supervisor/port.h"

background_callback_t *background_callback_queue_head;
static background_callback_t *callback_tail;
static int background_prevention_count;

void background_callback_add_core(background_callback_t *cb) {
    common_hal_mcu_disable_interrupts();
    // The head's prev is null, so it needs its own test; without it, adding a lone queued record
    // again would link it to itself.
    bool queued = cb->prev || background_callback_queue_head == cb;
    if (!queued) {
        cb->next = nullptr;
        cb->prev = callback_tail;
        if (callback_tail) {
            callback_tail->next = cb;
        } else {
            background_callback_queue_head = cb;
        }
        callback_tail = cb;
    }
    common_hal_mcu_enable_interrupts();
    if (!queued) {
        port_wake_main_task();
    }
}

void background_callback_add(background_callback_t *cb, background_callback_fun fun, void *data) {
    // Under the mask as well, so that a concurrent run never copies a half
    // updated pair.
    common_hal_mcu_disable_interrupts();
    cb->fun = fun;
    cb->data = data;
    common_hal_mcu_enable_interrupts();
    background_callback_add_core(cb);
}

void background_callback_run_all(void) {
    port_background_task();
    if (!background_callback_queue_head) {
        return;
    }
    common_hal_mcu_disable_interrupts();
    if (background_prevention_count) {
        common_hal_mcu_enable_interrupts();
        return;
    }
    background_prevention_count = 1;
    background_callback_t *cb = background_callback_queue_head;
    background_callback_queue_head = nullptr;
    callback_tail = nullptr;
    while (cb) {
        // The links are cleared before the call because the function may re-add its own record,
        // which rewrites next; the saved copy keeps the walk on this batch. Records still waiting
        // keep a non-null prev, so adding one meanwhile only updates its fun and data.
        background_callback_t *next = cb->next;
        cb->next = nullptr;
        cb->prev = nullptr;
        background_callback_fun fun = cb->fun;
        void *data = cb->data;
        common_hal_mcu_enable_interrupts();
        if (fun) {
            fun(data);
        }
        common_hal_mcu_disable_interrupts();
        cb = next;
    }
    background_prevention_count--;
    common_hal_mcu_enable_interrupts();
}

void background_callback_reset(void) {
    common_hal_mcu_disable_interrupts();
    background_callback_t *cb = background_callback_queue_head;
    background_callback_queue_head = nullptr;
    callback_tail = nullptr;
    while (cb) {
        background_callback_t *next = cb->next;
        cb->next = nullptr;
        cb->prev = nullptr;
        // Both tests are needed, as a static record may still carry data from the heap. Survivors
        // are relinked in their old order.
        if (!gc_ptr_on_heap(cb) && !gc_ptr_on_heap(cb->data)) {
            cb->prev = callback_tail;
            if (callback_tail) {
                callback_tail->next = cb;
            } else {
                background_callback_queue_head = cb;
            }
            callback_tail = cb;
        }
        cb = next;
    }
    // Set outright, since a function left by a non-local jump never reaches the decrement in the
    // run.
    background_prevention_count = 0;
    common_hal_mcu_enable_interrupts();
}

void background_callback_gc_collect(void) {
    // The queue is only changed with interrupts disabled, and collecting
    // allocates nothing, so the walk holds the mask throughout.
    common_hal_mcu_disable_interrupts();
    for (background_callback_t *cb = background_callback_queue_head; cb; cb = cb->next) {
        gc_collect_ptr(cb->data);
    }
    common_hal_mcu_enable_interrupts();
}
