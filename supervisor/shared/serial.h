// The console: the USB CDC console port (and the display terminal, when one
// exists) as the firmware's text channel.
//
// Output has three layers: serial_write* (raw: control sequences and status
// text, never captured), qv_hal_stdout_tx_strn (program output, captured into
// boot_out.txt while boot.py runs) and qv_hal_stdout_tx_strn_cooked (LF ->
// CR LF on top of it).
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/vstr.h"

// While boot.py runs: the growable string its console output is captured
// into (at most 512 bytes, ending in a truncation notice when cut), else null.
extern vstr_t *boot_output;

void serial_early_init(void);
// After USB has started: takes the console serial object from USB.
void serial_init(void);
bool serial_connected(void);
uint32_t serial_bytes_available(void);
// The next byte, or 0xFF when nothing is waiting.
char serial_read(void);
uint32_t serial_write(const char *text);
uint32_t serial_write_substring(const char *text, uint32_t length);
// Each returns the previous value. Only the status bar uses them.
bool serial_console_write_disable(bool disabled);
bool serial_display_write_disable(bool disabled);

void qv_hal_stdout_tx_strn(const char *str, size_t len);
void qv_hal_stdout_tx_str(const char *str);
void qv_hal_stdout_tx_strn_cooked(const char *str, size_t len);
// Blocks for one byte, running background work and raising pending
// exceptions while it waits.
int qv_hal_stdin_rx_chr(void);
uintptr_t qv_hal_stdio_poll(uintptr_t flags);
