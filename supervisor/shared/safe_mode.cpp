/*
 * Keeps the current safe-mode reason in memory and hands the next one to the port as a tagged word
 * before rebooting.
 */
#include "supervisor/shared/safe_mode.h"

#include <zephyr/sys/printk.h>

#include "supervisor/port.h"

// A pending safe mode in the saved word: this pattern with the reason in bits
// 8 to 15.
static constexpr uint32_t SAFE_MODE_DATA_GUARD = 0xAD0000AF;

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
