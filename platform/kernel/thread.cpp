// Threads as the firmware sees them, the interrupt lock and interrupt context.
#include "kernel_host.h"

#include <sim/board.h>

namespace {

// Every host thread gets its own record the first time it asks.
thread_local k_thread current_thread;

// The one interrupt lock. A recursive mutex lets a context that already masks
// interrupts mask them again, as the board's nested lock does.
pthread_mutex_t irq_mutex = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
thread_local unsigned int irq_depth;

}  // namespace

k_tid_t k_current_get(void) {
    return &current_thread;
}

void k_thread_priority_set(k_tid_t thread, int priority) {
    thread->priority = priority;
}

int k_thread_priority_get(k_tid_t thread) {
    return thread->priority;
}

void k_sched_lock(void) {
    current_thread.sched_lock_count++;
}

void k_sched_unlock(void) {
    current_thread.sched_lock_count--;
}

bool k_is_in_isr(void) {
    return current_thread.in_isr;
}

unsigned int arch_irq_lock(void) {
    pthread_mutex_lock(&irq_mutex);
    return irq_depth++;
}

void arch_irq_unlock(unsigned int key) {
    irq_depth = key;
    pthread_mutex_unlock(&irq_mutex);
}

bool arch_irq_unlocked(unsigned int key) {
    return key == 0;
}

void sim_run_as_isr(void (*handler)(void *data), void *data) {
    unsigned int key = arch_irq_lock();
    bool was_in_isr = current_thread.in_isr;
    current_thread.in_isr = true;
    handler(data);
    current_thread.in_isr = was_in_isr;
    arch_irq_unlock(key);
}
