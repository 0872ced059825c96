/*
 * Joins the console's two outputs, the supervisor terminal and the USB serial console, behind one
 * set of read and write calls. Writes go to both unless one is muted, while input comes from USB
 * alone. serial_init must run once the USB console object exists; until then usb_console is null,
 * reads find nothing and writes reach only the terminal.
 */
#include "supervisor/shared/serial.h"

#include <cstring>

#include "py/runtime.h"
#include "py/stream.h"
#include "shared-bindings/busio/UART.h"
#include "shared-bindings/usb_cdc/Serial.h"
#include "supervisor/port.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/terminal.h"
#include "supervisor/usb.h"

vstr_t *boot_output;

namespace {

bool console_write_disabled;
bool display_write_disabled;
bool early_inited;
busio_uart_obj_t *usb_console; // the console serial object's UART layer

} // namespace

void serial_early_init(void) {
    early_inited = true;
}

void serial_init(void) {
    usb_cdc_serial_obj_t *console = usb_cdc_serial_get_console();
    usb_console = console != nullptr ? common_hal_usb_cdc_serial_uart(console) : nullptr;
}

bool serial_connected(void) {
    // The host's terminal-ready line is not looked at: the console counts as
    // connected as soon as it exists.
    return supervisor_terminal_started() || usb_console != nullptr;
}

uint32_t serial_bytes_available(void) {
    return usb_console != nullptr ? common_hal_busio_uart_rx_characters_available(usb_console) : 0;
}

// Returns 0xFF when no byte could be read; since a received byte may have that value too, check
// serial_bytes_available first.
char serial_read(void) {
    uint8_t c;
    if (usb_console == nullptr || common_hal_busio_uart_read(usb_console, &c, 1) != 1) {
        return char(0xFF);
    }
    return char(c);
}

uint32_t serial_write_substring(const char *text, uint32_t length) {
    if (length == 0) {
        return 0;
    }
    if (!display_write_disabled) {
        supervisor_terminal_write(text, length);
    }
    if (!console_write_disabled && usb_console != nullptr && usb_cdc_console_enabled()) {
        common_hal_busio_uart_write(usb_console, reinterpret_cast<const uint8_t *>(text), length);
    }
    // The full length is reported even if both outputs were muted.
    return length;
}

uint32_t serial_write(const char *text) {
    return serial_write_substring(text, strlen(text));
}

// Returns the old setting so that a caller can put it back afterwards, which keeps nested muting
// correct.
bool serial_console_write_disable(bool disabled) {
    bool previous = console_write_disabled;
    console_write_disabled = disabled;
    return previous;
}

bool serial_display_write_disable(bool disabled) {
    bool previous = display_write_disabled;
    display_write_disabled = disabled;
    return previous;
}
