// The one-second window at power-up in which a press of the reset button,
// while the status LED blinks yellow, brings the board up in safe mode.
#include "supervisor/port.h"
#include "supervisor/shared/safe_mode.h"
#include "supervisor/shared/status_leds.h"
#include "supervisor/shared/tick.h"

static constexpr uint32_t WINDOW_MS = 1000;
static constexpr uint32_t WINDOW_BLINK_PERIOD_MS = 250;
static constexpr uint32_t WINDOW_BLINK_ON_MS = 125;

safe_mode_t wait_for_safe_mode_reset(void) {
    safe_mode_t pending = safe_mode_take_pending();
    if (pending != SAFE_MODE_NONE) {
        return pending;
    }
    uint32_t saved_word = port_get_saved_word();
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
