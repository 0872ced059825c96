// The microcontroller module's board-layer calls.
#pragma once

// A nesting interrupt mask: only the outermost disable masks interrupts and
// only the matching outermost enable unmasks them. Used by the
// background-callback queue, the pending exception and the tick count as well
// as by Python. An enable without a disable enters safe mode.
void common_hal_mcu_disable_interrupts(void);
void common_hal_mcu_enable_interrupts(void);

#include <cstdint>

#include "py/obj.h"

enum mcu_runmode_t { RUNMODE_UF2 = 0, RUNMODE_NORMAL = 1, RUNMODE_SAFE_MODE = 2, RUNMODE_BOOTLOADER = 3 };

extern const qv_obj_module_t microcontroller_module;

// Returns at once on this board.
void common_hal_mcu_delay_us(uint32_t delay);
// SAFE_MODE asks for safe mode at the next reset; the others do nothing.
void common_hal_mcu_on_next_reset(mcu_runmode_t runmode);
// Flushes the drive and resets the processor.
[[noreturn]] void common_hal_mcu_reset(void);
