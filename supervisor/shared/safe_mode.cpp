// Safe mode: the reason the board runs without the user's code, entering it
// through the word the port keeps across a reset, and the one-second window
// at power-up.
#include "supervisor/shared/safe_mode.h"

#include <zephyr/sys/printk.h>

#include "py/port.h"
#include "supervisor/port.h"
#include "supervisor/shared/status_leds.h"
#include "supervisor/shared/tick.h"

// A pending safe mode in the saved word: this pattern with the reason in bits
// 8 to 15 (bits 16 to 23 are not looked at).
static constexpr uint32_t SAFE_MODE_DATA_GUARD = 0xAD0000AF;
static constexpr uint32_t SAFE_MODE_DATA_GUARD_MASK = 0xFF0000FF;
static constexpr uint32_t SAFE_MODE_REASON_MASK = 0x0000FF00;

static constexpr uint32_t WINDOW_MS = 1000;
static constexpr uint32_t WINDOW_BLINK_PERIOD_MS = 250;
static constexpr uint32_t WINDOW_BLINK_ON_MS = 125;

static safe_mode_t _safe_mode;

safe_mode_t get_safe_mode(void) {
    return _safe_mode;
}

void set_safe_mode(safe_mode_t safe_mode) {
    _safe_mode = safe_mode;
}

void safe_mode_on_next_reset(safe_mode_t reason) {
    port_set_saved_word(SAFE_MODE_DATA_GUARD | (uint32_t(reason) << 8));
}

void reset_into_safe_mode(safe_mode_t reason) {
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

safe_mode_t wait_for_safe_mode_reset(void) {
    uint32_t saved_word = port_get_saved_word();
    uint32_t reason = (saved_word & SAFE_MODE_REASON_MASK) >> 8;
    if ((saved_word & SAFE_MODE_DATA_GUARD_MASK) == SAFE_MODE_DATA_GUARD && reason != 0) {
        port_set_saved_word(saved_word & ~SAFE_MODE_REASON_MASK);
        return safe_mode_t(reason);
    }
    // The window opens after a power-on, software, reset-pin or unknown
    // reset; this board reports every reset as unknown.
    //
    // A reset while the window is open finds SAFE_MODE_USER waiting here, as
    // a press of the reset button during start-up.
    safe_mode_on_next_reset(SAFE_MODE_USER);
    status_led_init();
    bool pressed = false;
    uint64_t start = supervisor_ticks_ms64();
    for (uint64_t elapsed = 0; elapsed < WINDOW_MS; elapsed = supervisor_ticks_ms64() - start) {
        uint32_t phase = uint32_t(elapsed % WINDOW_BLINK_PERIOD_MS);
        bool lit = phase < WINDOW_BLINK_ON_MS;
        new_status_color(lit ? STATUS_COLOR_SAFE_MODE : STATUS_COLOR_OFF);
        if (port_boot_button_pressed()) {
            pressed = true;
            break;
        }
        uint32_t next_change = lit ? WINDOW_BLINK_ON_MS - phase : WINDOW_BLINK_PERIOD_MS - phase;
        qv_hal_delay_ms(uint32_t(next_change < WINDOW_MS - elapsed ? next_change : WINDOW_MS - elapsed));
    }
    new_status_color(STATUS_COLOR_OFF);
    status_led_deinit();
    if (pressed) {
        return SAFE_MODE_USER;
    }
    port_set_saved_word(saved_word);
    return SAFE_MODE_NONE;
}
