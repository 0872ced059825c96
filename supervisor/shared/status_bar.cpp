// The status bar as an OSC 0 window-title sequence: the terminal shows what
// runs in its title, and the display terminal (once one exists) shows the
// same sequence as its status line. Everything here runs in the main thread.
#include "supervisor/shared/status_bar.h"

#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/run_cycle.h"
#include "supervisor/shared/serial.h"

static constexpr char TITLE_START[] = "\x1b]0;";
static constexpr char TITLE_END[] = "\x1b\\";
// The snake before the status, then the firmware's version after it.
static constexpr char TITLE_ICON[] = "\xf0\x9f\x90\x8d";
static constexpr char TITLE_VERSION[] = " | 10.3.0-alpha.2";

static bool console_enabled;
static bool display_enabled;
static bool written;
static bool _suspended;
static bool _forced_dirty;
static background_callback_t status_bar_background_cb;

static void status_bar_background(void *data) {
    if (!_suspended && _forced_dirty) {
        supervisor_status_bar_update();
    }
}

void supervisor_status_bar_init(void) {
    status_bar_background_cb.fun = status_bar_background;
    status_bar_background_cb.data = nullptr;
    console_enabled = true;
    display_enabled = true;
    written = false;
    _forced_dirty = false;
}

void supervisor_status_bar_update(void) {
    if (_suspended) {
        supervisor_status_bar_request_update(true);
        return;
    }
    _forced_dirty = false;
    written = true;
    // The sequence is written whole either way; the console or the display
    // just does not see it when its side is switched off.
    bool disable_console = !console_enabled || !serial_connected();
    bool console_was_disabled = disable_console && serial_console_write_disable(true);
    bool display_was_disabled = !display_enabled && serial_display_write_disable(true);
    serial_write(TITLE_START);
    serial_write(TITLE_ICON);
    supervisor_execution_status();
    serial_write(TITLE_VERSION);
    serial_write(TITLE_END);
    if (disable_console) {
        serial_console_write_disable(console_was_disabled);
    }
    if (!display_enabled) {
        serial_display_write_disable(display_was_disabled);
    }
}

void supervisor_status_bar_request_update(bool force_dirty) {
    if (force_dirty) {
        _forced_dirty = true;
    }
    background_callback_add_core(&status_bar_background_cb);
}

void supervisor_status_bar_suspend(void) {
    _suspended = true;
}

void supervisor_status_bar_resume(void) {
    _suspended = false;
    background_callback_add_core(&status_bar_background_cb);
}

void supervisor_status_bar_clear(void) {
    if (_suspended) {
        return;
    }
    serial_write(TITLE_START);
    serial_write(TITLE_END);
}

bool supervisor_status_bar_get_console(void) {
    return console_enabled;
}

void supervisor_status_bar_set_console(bool enabled) {
    if (enabled == console_enabled) {
        return;
    }
    if (written) {
        supervisor_status_bar_clear();
    }
    console_enabled = enabled;
    supervisor_status_bar_update();
}

bool supervisor_status_bar_get_display(void) {
    return display_enabled;
}

void supervisor_status_bar_set_display(bool enabled) {
    if (enabled == display_enabled) {
        return;
    }
    // The board has no display terminal yet, so no status line to clear.
    display_enabled = enabled;
    supervisor_status_bar_update();
}
