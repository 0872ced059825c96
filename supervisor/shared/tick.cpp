/*
 * Splits periodic work between interrupt and main thread: the timer tick runs the hooks' interrupt
 * half and queues a callback, which later runs their background half. Both walk one linked list of
 * hooks. Time readings and delays come from the port's raw tick counter instead, so they don't
 * depend on the enable count.
 */
#include "supervisor/shared/tick.h"

#include "py/mpstate.h"
#include "shared-bindings/microcontroller/__init__.h"
#include "supervisor/port.h"
#include "supervisor/shared/background_callback.h"

static constexpr uint64_t SUBTICKS_PER_TICK = 32;
static constexpr uint64_t SUBTICKS_PER_SECOND = 32768;

static background_callback_t tick_callback;
// Changed with interrupts disabled; the tick reads it in interrupt context.
static supervisor_tick_hook_t *tick_hooks;
static uint64_t last_finished_tick;
static uint32_t tick_enable_count;

void supervisor_tick(void) {
    for (supervisor_tick_hook_t *hook = tick_hooks; hook != nullptr; hook = hook->next) {
        if (hook->tick != nullptr) {
            hook->tick();
        }
    }
    background_callback_add(&tick_callback, supervisor_background_tick, nullptr);
}

void supervisor_background_tick(void *data) {
    port_start_background_tick();
    port_background_tick();
    for (supervisor_tick_hook_t *hook = tick_hooks; hook != nullptr; hook = hook->next) {
        if (hook->background != nullptr) {
            hook->background();
        }
    }
    last_finished_tick = port_get_raw_ticks(nullptr);
    port_finish_background_tick();
}

void supervisor_tick_add_hook(supervisor_tick_hook_t *hook) {
    common_hal_mcu_disable_interrupts();
    bool added = false;
    // Linking a record twice would corrupt the list: re-adding the head would make it its own
    // successor, and the tick would loop forever.
    for (supervisor_tick_hook_t *h = tick_hooks; h != nullptr; h = h->next) {
        added = added || h == hook;
    }
    if (!added) {
        hook->next = tick_hooks;
        tick_hooks = hook;
    }
    common_hal_mcu_enable_interrupts();
}

void supervisor_enable_tick(void) {
    common_hal_mcu_disable_interrupts();
    if (tick_enable_count++ == 0) {
        port_enable_tick();
    }
    common_hal_mcu_enable_interrupts();
}

void supervisor_disable_tick(void) {
    common_hal_mcu_disable_interrupts();
    // Testing for zero first keeps an unmatched disable from wrapping the unsigned count.
    if (tick_enable_count > 0 && --tick_enable_count == 0) {
        port_disable_tick();
    }
    common_hal_mcu_enable_interrupts();
}

uint64_t supervisor_ticks_ms64(void) {
    return port_get_raw_ticks(nullptr) * 1000 / 1024;
}

uint32_t supervisor_ticks_ms32(void) {
    // Wraps after about 49.7 days, so compare times by unsigned subtraction.
    return uint32_t(supervisor_ticks_ms64());
}

static uint64_t now_subticks() {
    uint8_t subticks;
    uint64_t ticks = port_get_raw_ticks(&subticks);
    return ticks * SUBTICKS_PER_TICK + subticks;
}

static bool exception_pending() {
    return QV_STATE_THREAD(qv_pending_exception) != QV_OBJ_NULL;
}

void qv_hal_delay_ms(uint32_t delay_ms) {
    // Widened before multiplying, since 32 bits would overflow from 131072 ms. A 10 ms delay gives
    // 327 subticks.
    uint64_t end = now_subticks() + uint64_t(delay_ms) * SUBTICKS_PER_SECOND / 1000;
    int64_t remaining = int64_t(end - now_subticks());
    while (remaining > 0 && !exception_pending()) {
        background_callback_run_all();
        // A callback may have just raised; sleeping now would delay its handling.
        if (exception_pending()) {
            break;
        }
        if (uint64_t(remaining) >= SUBTICKS_PER_TICK) {
            // 327 subticks allow a 10-tick sleep, leaving 7 to spin. An earlier interrupt merely
            // causes another pass.
            port_interrupt_after_ticks(uint32_t(uint64_t(remaining) / SUBTICKS_PER_TICK));
            port_idle_until_interrupt();
        }
        remaining = int64_t(end - now_subticks());
    }
}
