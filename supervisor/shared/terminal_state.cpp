/*
 * Keeps the console mirror's start state and tears it down: writes reach the terminal only while
 * the shared storage's started flag is set, and stopping clears that flag before releasing the
 * heap blocks.
 */
#include "supervisor/port_heap.h"
#include "supervisor/shared/terminal.h"
#include "supervisor/shared/terminal_storage.h"

displayio_group_t supervisor_terminal_group;
terminalio_terminal_obj_t supervisor_terminal;
supervisor_terminal_storage_t supervisor_terminal_storage;

bool supervisor_terminal_started(void) {
    return supervisor_terminal_storage.started;
}

void supervisor_stop_terminal(void) {
    supervisor_terminal_storage_t &s = supervisor_terminal_storage;
    if (!s.started) {
        return;
    }
    s.started = false;
    supervisor_terminal.scroll_area = nullptr;
    supervisor_terminal.status_bar = nullptr;
    // The grids stay members of the group but no longer hold the array.
    s.scroll_area.tiles = nullptr;
    s.scroll_area.inline_tiles = false;
    s.status_bar.tiles = nullptr;
    s.status_bar.inline_tiles = false;
    port_free(s.tiles);
    s.tiles = nullptr;
    // Null when no on-disk font was loaded.
    if (s.on_disk_font != nullptr) {
        common_hal_lvfontio_ondiskfont_deinit(s.on_disk_font);
        s.on_disk_font = nullptr;
    }
}

void supervisor_terminal_write(const char *text, size_t length) {
    if (supervisor_terminal_storage.started) {
        common_hal_terminalio_terminal_write(&supervisor_terminal, (const uint8_t *)text, length);
    }
}
