// Processor interrupt lock.
//
// On the board this raises the interrupt priority mask. On the simulated
// board it is one recursive lock shared by every context: the thread that
// holds it keeps all "interrupt" handlers (timer expiries and the host threads
// that stand in for devices) from running, exactly as masking would. Code
// that holds it must not block.
#pragma once

// Returns the key that restores the previous state; locks nest.
unsigned int arch_irq_lock(void);
void arch_irq_unlock(unsigned int key);
// True when the key was taken with interrupts enabled (the outermost lock).
bool arch_irq_unlocked(unsigned int key);

#define irq_lock() arch_irq_lock()
#define irq_unlock(key) arch_irq_unlock(key)
