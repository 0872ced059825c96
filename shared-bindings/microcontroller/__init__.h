// The microcontroller module's board-layer calls.
#pragma once

// A nesting interrupt mask: only the outermost disable masks interrupts and
// only the matching outermost enable unmasks them. Used by the
// background-callback queue, the pending exception and the tick count as well
// as by Python. An enable without a disable enters safe mode.
void common_hal_mcu_disable_interrupts(void);
void common_hal_mcu_enable_interrupts(void);
