// The board's supervisor hooks: start-up, stack bounds, the tick timer, and
// the main thread's sleep and wake-up.
#include "supervisor/port.h"

#include <zephyr/board_retained_mem.h>
#include <zephyr/fatal.h>
#include <zephyr/kernel.h>
#include <zephyr/sys/reboot.h>

#include "shared-bindings/board/__init__.h"
#include "supervisor/shared/tick.h"

static constexpr int MAIN_THREAD_PRIORITY = 14;

static struct k_timer tick_timer;
// Bit 0: the main thread has work (a queued callback, a pending exception).
static K_EVENT_DEFINE(main_needed);
// The earliest wake-up requested since the last idle.
static k_timepoint_t next_timepoint = {UINT64_MAX};
static k_timeout_t next_timeout = K_FOREVER;

static void tick_timer_expired(struct k_timer *timer) {
    supervisor_tick();
}

safe_mode_t port_init(void) {
    k_thread_priority_set(k_current_get(), MAIN_THREAD_PRIORITY);
    k_timer_init(&tick_timer, tick_timer_expired, nullptr);
    return SAFE_MODE_NONE;
}

void reset_port(void) {
    reset_board_buses();
}

// Hooks this board has no use for.
void reset_board(void) {
}
void board_init(void) {
}
void port_boot_info(void) {
}
void stack_init(void) {
}
void init_rxtx_leds(void) {
}
void port_background_task(void) {
}
void port_start_background_tick(void) {
}
void port_finish_background_tick(void) {
}
void port_background_tick(void) {
}
void port_gc_collect(void) {
}

bool port_boot_button_pressed(void) {
    return false;
}

void reset_cpu(void) {
    sys_reboot(SYS_REBOOT_COLD);
}

// The saved word is the first word of the retained memory; without one it
// reads 0 and writes are lost, and a requested safe mode does not survive.
static constexpr off_t SAVED_WORD_OFFSET = 0;

uint32_t port_get_saved_word(void) {
    uint32_t value = 0;
    if (retained_mem_read(&board_retained_mem, SAVED_WORD_OFFSET, reinterpret_cast<uint8_t *>(&value),
                          sizeof value) != 0) {
        return 0;
    }
    return value;
}

void port_set_saved_word(uint32_t value) {
    retained_mem_write(&board_retained_mem, SAVED_WORD_OFFSET, reinterpret_cast<const uint8_t *>(&value),
                       sizeof value);
}

// A processor fault in the firmware's code, or a kernel check that failed:
// start again in safe mode (or halt, when the board already runs in one)
// rather than fault again and again.
void k_sys_fatal_error_handler(unsigned int reason, const struct arch_esf *esf) {
    switch (reason) {
        case K_ERR_CPU_EXCEPTION:
            reset_into_safe_mode(SAFE_MODE_HARD_FAULT);
        case K_ERR_STACK_CHK_FAIL:
            reset_into_safe_mode(SAFE_MODE_STACK_OVERFLOW);
        default:
            reset_into_safe_mode(SAFE_MODE_SDK_FATAL_ERROR);
    }
}

uint32_t *port_stack_get_limit(void) {
    return reinterpret_cast<uint32_t *>(k_current_get()->stack_info.start);
}

uint32_t *port_stack_get_top(void) {
    const struct _thread_stack_info &stack = k_current_get()->stack_info;
    return reinterpret_cast<uint32_t *>(stack.start + stack.size - stack.delta);
}

uint64_t port_get_raw_ticks(uint8_t *subticks) {
    uint64_t sub = uint64_t(k_uptime_ticks()) * 32768 / CONFIG_SYS_CLOCK_TICKS_PER_SEC;
    if (subticks) {
        *subticks = uint8_t(sub % 32);
    }
    return sub / 32;
}

void port_enable_tick(void) {
    k_timer_start(&tick_timer, K_MSEC(1), K_MSEC(1));
}

void port_disable_tick(void) {
    k_timer_stop(&tick_timer);
}

void port_interrupt_after_ticks(uint32_t ticks) {
    int64_t kernel_ticks = int64_t(ticks) * CONFIG_SYS_CLOCK_TICKS_PER_SEC / 1024;
    int64_t now = k_uptime_ticks();
    k_timepoint_t timepoint = {UINT64_MAX};
    if (kernel_ticks <= INT64_MAX - now) {
        timepoint = sys_timepoint_calc(K_TIMEOUT_ABS_TICKS(now + kernel_ticks));
    }
    if (sys_timepoint_cmp(timepoint, next_timepoint) < 0) {
        next_timepoint = timepoint;
        next_timeout = timepoint.tick == UINT64_MAX ? K_FOREVER : K_TIMEOUT_ABS_TICKS(int64_t(timepoint.tick));
    }
}

void port_idle_until_interrupt(void) {
    // The bits are cleared after the wait, not before it: a wake-up posted
    // after the caller last looked for work must end this wait at once,
    // or a Ctrl-C, a reload or a queued callback would sit until the timeout.
    // A wake-up left over from work already done only costs one early return.
    k_event_wait(&main_needed, UINT32_MAX, false, next_timeout);
    k_event_clear(&main_needed, UINT32_MAX);
    next_timepoint = {UINT64_MAX};
    next_timeout = K_FOREVER;
}

void port_wake_main_task(void) {
    k_event_post(&main_needed, 1);
}
