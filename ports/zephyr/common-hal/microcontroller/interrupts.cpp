// The nesting interrupt mask over the kernel's interrupt lock.
#include "shared-bindings/microcontroller/__init__.h"

#include <zephyr/kernel.h>

#include "supervisor/shared/safe_mode.h"

// Both change only in the context that holds the mask.
static uint32_t nesting_count;
static unsigned int _irq_key;
// On the board one context runs at a time, so a zero count alone says that
// the caller does not hold the mask yet. The simulated board runs its
// "interrupt" threads in parallel with the main thread, so the holder is
// recorded as well: another context that asks while the mask is held must wait
// for the lock, not join the count. (In an interrupt the current thread is the
// interrupted one, which cannot hold the mask, or the interrupt could not run.)
static k_tid_t mask_holder;

void common_hal_mcu_disable_interrupts(void) {
    k_tid_t self = k_current_get();
    if (__atomic_load_n(&mask_holder, __ATOMIC_RELAXED) != self) {
        if (!k_is_in_isr()) {
            k_sched_lock();
        }
        _irq_key = arch_irq_lock();
        __atomic_store_n(&mask_holder, self, __ATOMIC_RELAXED);
    }
    nesting_count++;
}

void common_hal_mcu_enable_interrupts(void) {
    if (nesting_count == 0 || __atomic_load_n(&mask_holder, __ATOMIC_RELAXED) != k_current_get()) {
        reset_into_safe_mode(SAFE_MODE_INTERRUPT_ERROR);
    }
    nesting_count--;
    if (nesting_count == 0) {
        __atomic_store_n(&mask_holder, nullptr, __ATOMIC_RELAXED);
        arch_irq_unlock(_irq_key);
        if (!k_is_in_isr()) {
            k_sched_unlock();
        }
    }
}
