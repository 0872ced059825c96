// TEMPORARY until the reload pieces land.
#include "supervisor/shared/reload.h"
#include "supervisor/shared/safe_mode.h"
#include "supervisor/shared/settings.h"
#include "supervisor/shared/status_bar.h"
#include "supervisor/shared/status_leds.h"

// Holds the run reason, the only state here, and answers the other calls with fixed results: no
// reload is ready or pending. Before the first set, the getter returns the type's zero value, as
// static storage starts zeroed.
static supervisor_run_reason_t reason;
void autoreload_enable(void) {}
void autoreload_suspend(uint32_t) {}
void autoreload_resume(uint32_t) {}
bool autoreload_ready(void) { return false; }
bool autoreload_pending(void) { return false; }
void autoreload_reset(void) {}
supervisor_run_reason_t supervisor_get_run_reason(void) { return reason; }
void supervisor_set_run_reason(supervisor_run_reason_t r) { reason = r; }
// Returns at once instead of waiting.
safe_mode_t wait_for_safe_mode_reset(void) { return SAFE_MODE_NONE; }
void print_safe_mode_message(safe_mode_t) {}
void print_code_py_status_message(safe_mode_t) {}
void supervisor_status_bar_init(void) {}
void supervisor_status_bar_request_update(bool) {}
void supervisor_status_bar_suspend(void) {}
void supervisor_status_bar_resume(void) {}
void status_led_init(void) {}
void status_led_deinit(void) {}
void new_status_color(uint32_t) {}
// The output pointer is not written, so callers must supply their own default.
settings_err_t settings_get_int(const char *, int32_t *) { return SETTINGS_ERR_NOT_FOUND; }
