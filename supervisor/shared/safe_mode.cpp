// Safe mode: the reason the board runs without the user's code, and entering
// it through the word the port keeps across a reset. The one-second window
// at power-up is in safe_mode_window.cpp, apart, so that the collector's
// call into safe mode pulls in no status LED.
#include "supervisor/shared/safe_mode.h"

#include <zephyr/sys/printk.h>

#include "py/port.h"
#include "supervisor/port.h"

// A pending safe mode in the saved word: this pattern with the reason in bits
// 8 to 15 (bits 16 to 23 are not looked at).
static constexpr uint32_t SAFE_MODE_DATA_GUARD = 0xAD0000AF;
static constexpr uint32_t SAFE_MODE_DATA_GUARD_MASK = 0xFF0000FF;
static constexpr uint32_t SAFE_MODE_REASON_MASK = 0x0000FF00;

static safe_mode_t _safe_mode;

safe_mode_t get_safe_mode(void) {
    return _safe_mode;
}

void set_safe_mode(safe_mode_t safe_mode) {
    _safe_mode = safe_mode;
}

void safe_mode_on_next_reset(safe_mode_t reason) {
    // Reason 3, for example, gives 0xAD0003AF.
    port_set_saved_word(SAFE_MODE_DATA_GUARD | (uint32_t(reason) << 8));
}

void reset_into_safe_mode(safe_mode_t reason) {
    // A further fault while already in safe mode halts here, because rebooting again could repeat
    // without end.
    if (_safe_mode > SAFE_MODE_BROWNOUT && reason > SAFE_MODE_BROWNOUT) {
        printk("Already in safe mode\n");
        printk("Reason: %d\n", int(reason));
        printk("Current safe mode: %d\n", int(_safe_mode));
        for (;;) {
            port_idle_until_interrupt();
        }
    }
    safe_mode_on_next_reset(reason);
    reset_cpu();
}

void qv_port_gc_alloc_outside_vm(void) {
    reset_into_safe_mode(SAFE_MODE_GC_ALLOC_OUTSIDE_VM);
}

safe_mode_t safe_mode_take_pending(void) {
    uint32_t saved_word = port_get_saved_word();
    uint32_t reason = (saved_word & SAFE_MODE_REASON_MASK) >> 8;
    if ((saved_word & SAFE_MODE_DATA_GUARD_MASK) != SAFE_MODE_DATA_GUARD || reason == 0) {
        return SAFE_MODE_NONE;
    }
    port_set_saved_word(saved_word & ~SAFE_MODE_REASON_MASK);
    return safe_mode_t(reason);
}
