// The status bar: what runs, as a terminal-title sequence on the console and
// as the display terminal's status line. Updates run in the main thread
// through the background queue.
#pragma once

void supervisor_status_bar_init(void);
void supervisor_status_bar_update(void);
// Queues an update; with force_dirty the next callback writes even if
// nothing changed.
void supervisor_status_bar_request_update(bool force_dirty);
// While suspended, updates are deferred (not lost).
void supervisor_status_bar_suspend(void);
void supervisor_status_bar_resume(void);
void supervisor_status_bar_clear(void);

// supervisor.status_bar.console and .display: whether the console (as its
// terminal title) and the display terminal (as its status line) show the
// status. Setting a new value clears what was shown, then updates.
bool supervisor_status_bar_get_console(void);
void supervisor_status_bar_set_console(bool enabled);
bool supervisor_status_bar_get_display(void);
void supervisor_status_bar_set_display(bool enabled);
