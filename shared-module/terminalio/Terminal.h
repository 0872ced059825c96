// terminalio.Terminal: a byte stream (UTF-8 text, controls, escape and
// title sequences, see escape_parser.h) turned into tile indices of a
// scroll-area TileGrid and an optional one-line status-bar TileGrid.
//
// Scrolling moves the scroll area's top-left cell instead of copying
// tiles: the cursor row becomes the bottom line and only that row is
// cleared. The title sequence (ESC ] 0 ; ... ESC \) lands in the status bar.
#pragma once

#include <cstdint>

#include "py/obj.h"
#include "shared-module/displayio/TileGrid.h"
#include "shared-module/terminalio/escape_parser.h"

struct terminalio_terminal_obj_t {
    qv_obj_base_t base;
    qv_obj_t font; // a BuiltinFont or an OnDiskFont
    uint16_t cursor_x;
    uint16_t cursor_y;
    displayio_tilegrid_t *scroll_area; // null: nothing is drawn
    displayio_tilegrid_t *status_bar;  // may be null
    uint16_t status_x;
    uint16_t status_y;
    uint16_t first_row;
    uint16_t vt_scroll_top;
    uint16_t vt_scroll_end;
    uint16_t osc_command;
    bool in_osc_command;
    uint16_t start_y; // the cursor row before the character being placed
    terminalio_parser_t parser;
};

extern const qv_obj_type_t terminalio_terminal_type;

void common_hal_terminalio_terminal_construct(terminalio_terminal_obj_t *self, displayio_tilegrid_t *scroll_area,
                                              qv_obj_t font, displayio_tilegrid_t *status_bar);
// Returns len: every byte counts as written, even while nothing is drawn.
size_t common_hal_terminalio_terminal_write(terminalio_terminal_obj_t *self, const uint8_t *data, size_t len);
uint16_t common_hal_terminalio_terminal_get_cursor_x(terminalio_terminal_obj_t *self);
uint16_t common_hal_terminalio_terminal_get_cursor_y(terminalio_terminal_obj_t *self);
// Fills the status bar with spaces (the status line is cleared).
void common_hal_terminalio_terminal_clear_status_bar(terminalio_terminal_obj_t *self);

// The glyph's tile for font, or 0xFFFF; *full_width for a double-cell glyph.
uint16_t terminalio_terminal_get_glyph_index(qv_obj_t font, uint32_t codepoint, bool *full_width);
