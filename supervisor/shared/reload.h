// Auto-reload after the USB host saves, explicit reloads, and the reason the
// current code.py run started.
//
// The USB side (its own thread) calls autoreload_trigger, _suspend and
// _resume; the state is three words that the main thread reads. A reload
// reaches the interpreter through its pending-exception slot.
#pragma once

#include <cstdint>

typedef enum {
    RUN_REASON_STARTUP = 0,
    RUN_REASON_AUTO_RELOAD = 1,
    RUN_REASON_SUPERVISOR_RELOAD = 2,
    RUN_REASON_REPL_RELOAD = 3,
} supervisor_run_reason_t;

// Suspenders of auto-reload (a bit set).
enum : uint32_t {
    AUTORELOAD_SUSPEND_REPL = 1,
    AUTORELOAD_SUSPEND_BLE = 2,
    AUTORELOAD_SUSPEND_USB = 4,
    AUTORELOAD_SUSPEND_WEB = 8,
};

// Milliseconds the host must stay quiet after its last save before code.py
// runs again.
constexpr uint32_t AUTORELOAD_SETTLE_MS = 750;

void autoreload_enable(void);
void autoreload_disable(void);
bool autoreload_is_enabled(void);
void autoreload_suspend(uint32_t mask);
void autoreload_resume(uint32_t mask);
void autoreload_trigger(void);
bool autoreload_ready(void);
bool autoreload_pending(void);
void autoreload_reset(void);
void reload_initiate(supervisor_run_reason_t run_reason);

supervisor_run_reason_t supervisor_get_run_reason(void);
void supervisor_set_run_reason(supervisor_run_reason_t run_reason);
