// Auto-reload and explicit reloads.
//
// The USB thread triggers, suspends and resumes; the main thread asks whether
// the reload is ready and forgets it. The state is three words, changed with
// atomic operations so that neither side needs the interrupt mask.
//
// A trigger only stops the running program (through the interpreter's
// pending-exception slot); the new run waits until the host has been quiet
// for AUTORELOAD_SETTLE_MS. Since later triggers do not wake the main thread,
// a one-shot settle timer, restarted by every trigger, wakes it when that
// moment comes, so a sleeping wait loop sees the reload ready at once.
#include "supervisor/shared/reload.h"

#include <zephyr/kernel.h>

#include "py/mpstate.h"
#include "py/objexcept.h"
#include "supervisor/port.h"
#include "supervisor/shared/tick.h"

static bool autoreload_enabled;
static uint32_t autoreload_suspended;
// The millisecond tick of the last trigger; 0 = no reload pending.
static uint32_t last_autoreload_trigger;
static supervisor_run_reason_t _run_reason;

static void settle_timer_expired(struct k_timer *timer) {
    port_wake_main_task();
}
static K_TIMER_DEFINE(settle_timer, settle_timer_expired, nullptr);

void autoreload_enable(void) {
    __atomic_store_n(&last_autoreload_trigger, 0, __ATOMIC_RELEASE);
    __atomic_store_n(&autoreload_enabled, true, __ATOMIC_RELEASE);
}

void autoreload_disable(void) {
    __atomic_store_n(&autoreload_enabled, false, __ATOMIC_RELEASE);
}

bool autoreload_is_enabled(void) {
    return __atomic_load_n(&autoreload_enabled, __ATOMIC_ACQUIRE);
}

void autoreload_suspend(uint32_t mask) {
    __atomic_fetch_or(&autoreload_suspended, mask, __ATOMIC_ACQ_REL);
}

void autoreload_resume(uint32_t mask) {
    __atomic_fetch_and(&autoreload_suspended, ~mask, __ATOMIC_ACQ_REL);
}

// Tick 0 counts as 1, as 0 in last_autoreload_trigger means "nothing
// pending"; both sides of the settle test take it so.
static uint32_t trigger_tick_now(void) {
    uint32_t now = supervisor_ticks_ms32();
    return now == 0 ? 1 : now;
}

void autoreload_trigger(void) {
    if (!autoreload_is_enabled() || __atomic_load_n(&autoreload_suspended, __ATOMIC_ACQUIRE) != 0) {
        return;
    }
    uint32_t now = trigger_tick_now();
    // One millisecond past the settle time: autoreload_ready wants more
    // than AUTORELOAD_SETTLE_MS to have passed.
    k_timer_start(&settle_timer, K_MSEC(AUTORELOAD_SETTLE_MS + 1), K_NO_WAIT);
    uint32_t previous = __atomic_exchange_n(&last_autoreload_trigger, now, __ATOMIC_ACQ_REL);
    if (previous == 0) {
        reload_initiate(RUN_REASON_AUTO_RELOAD);
    }
}

bool autoreload_ready(void) {
    uint32_t last = __atomic_load_n(&last_autoreload_trigger, __ATOMIC_ACQUIRE);
    if (last == 0 || __atomic_load_n(&autoreload_suspended, __ATOMIC_ACQUIRE) != 0) {
        return false;
    }
    // Unsigned difference: right across a wrap of the 32-bit counter.
    return trigger_tick_now() - last > AUTORELOAD_SETTLE_MS;
}

bool autoreload_pending(void) {
    return __atomic_load_n(&last_autoreload_trigger, __ATOMIC_ACQUIRE) != 0;
}

void autoreload_reset(void) {
    __atomic_store_n(&last_autoreload_trigger, 0, __ATOMIC_RELEASE);
}

void reload_initiate(supervisor_run_reason_t run_reason) {
    supervisor_set_run_reason(run_reason);
    qv_obj_t reload = QV_OBJ_FROM_PTR(&QV_STATE_VM(qv_reload_exception));
    qv_obj_exception_clear_traceback(reload);
    QV_STATE_THREAD(qv_pending_exception) = reload;
    port_wake_main_task();
}

supervisor_run_reason_t supervisor_get_run_reason(void) {
    return __atomic_load_n(&_run_reason, __ATOMIC_ACQUIRE);
}

void supervisor_set_run_reason(supervisor_run_reason_t run_reason) {
    __atomic_store_n(&_run_reason, run_reason, __ATOMIC_RELEASE);
}
