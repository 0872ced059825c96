// The supervisor's own terminal: the console laid out on whatever display
// exists, with a status line beside a small logo at the top. It lives in
// static storage and on the outer heap (tile array, on-disk font), so it
// survives soft reboots; every display shows its group after a program ends.
//
// Layout for a display of width_px x height_px: the font is the on-disk
// font that "TARNWICKY_TERMINAL_FONT" names (default
// "/fonts/terminal.lvfontbin"), else the built-in 6x12 font; the scale is 1
// up to 120 columns, else 2, or "TARNWICKY_TERMINAL_SCALE". The scroll
// area fills the display right- and bottom-aligned below the status row.
#pragma once

#include <cstddef>
#include <cstdint>

#include "shared-module/displayio/Group.h"
#include "shared-module/terminalio/Terminal.h"

// The read-only group holding, bottom to top, the scroll area, the logo
// and the status bar (displayio.TARNWICK_TERMINAL).
extern displayio_group_t supervisor_terminal_group;
extern terminalio_terminal_obj_t supervisor_terminal;

// Does nothing when already started; a layout that cannot be allocated
// leaves the terminal stopped.
void supervisor_start_terminal(uint16_t width_px, uint16_t height_px);
void supervisor_stop_terminal(void);
bool supervisor_terminal_started(void);
// Console output mirrored into the terminal (while it is started).
void supervisor_terminal_write(const char *text, size_t length);
