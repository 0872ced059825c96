// The console's line editor: one line of a statement at a time, with
// cursor keys, history, tab completion and automatic indentation.
//
// The line being edited is the tail of a growable string that may already
// hold the earlier lines of a multi-line statement; the editor never touches
// the bytes before the point where this line started. It reads bytes with
// qv_hal_stdin_rx_chr and draws with qv_hal_stdout_tx_strn (raw: it writes
// its own CR LF), redrawing only from the cursor to the end of the line.
//
// Keys (a byte or an escape sequence):
//   Ctrl-A..Ctrl-E on an empty line   returned to the caller (REPL commands)
//   Ctrl-A / Ctrl-E                   home / end
//   Ctrl-C                            returned (abandon the line)
//   Enter (CR)                        returns 0; the line goes to the history
//   Backspace, DEL                    delete left (four spaces of indentation at once)
//   Ctrl-L                            clear the screen and redraw
//   Tab                               four spaces after white space, else completion
//   ESC [ A / B                       history back / forward
//   ESC [ C / D                       right / left
//   ESC [ H, ESC O H, ESC [ 1 ~, ESC [ 7 ~   home
//   ESC [ F, ESC O F, ESC [ 4 ~, ESC [ 8 ~   end
//   ESC [ 3 ~                         delete under the cursor
#pragma once

#include <cstdint>

#include "py/vstr.h"

// Control codes readline hands back (besides 0 for an entered line).
enum : int {
    CHAR_CTRL_A = 1,
    CHAR_CTRL_B = 2,
    CHAR_CTRL_C = 3,
    CHAR_CTRL_D = 4,
    CHAR_CTRL_E = 5,
};

// Empties the history; once per interpreter.
void readline_init0(void);
// Reads one line into line after the prompt: 0 when a line was entered,
// or the control code (1..5) that ended it.
int readline(vstr_t *line, const char *prompt);
// The same as steps: init writes the prompt; each byte then gives -1 while
// the line is being edited, else what readline returns.
void readline_init(vstr_t *line, const char *prompt);
int readline_process_char(int c);
// Stores a copy of text as the newest entry, unless it is empty or equal
// to the newest entry (or the heap has no room for it).
void readline_push_history(const char *text);
