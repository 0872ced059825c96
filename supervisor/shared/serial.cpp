#include "supervisor/shared/serial.h"

#include <cstring>

#include "py/runtime.h"
#include "py/stream.h"
#include "shared-bindings/busio/UART.h"
#include "shared-bindings/usb_cdc/Serial.h"
#include "supervisor/port.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/usb.h"

vstr_t *boot_output;

namespace {

bool console_write_disabled;
bool display_write_disabled;
bool early_inited;
busio_uart_obj_t *usb_console; // the console serial object's UART layer

constexpr size_t BOOT_OUTPUT_MAX = 512;
// Input waits sleep this many ticks at most between looks at the console,
// in case a byte arrived without waking the main thread.
constexpr uint32_t INPUT_POLL_TICKS = 10;

// What fits of text into the capture; once it is full, the truncation notice
// and a line feed end it, exactly at BOOT_OUTPUT_MAX bytes.
void capture_boot_output(const char *text, size_t length) {
    qv_rom_error_text_t notice = QV_ERROR_TEXT("...output truncated");
    size_t notice_len = decompress_length(notice) - 1;
    size_t room = BOOT_OUTPUT_MAX - 1 - notice_len;
    vstr_t *capture = boot_output;
    if (capture->len + length <= room) {
        vstr_add_strn(capture, text, length);
        return;
    }
    if (capture->len < room) {
        vstr_add_strn(capture, text, room - capture->len);
    }
    char expanded[256];
    vstr_add_strn(capture, decompress(notice, expanded), notice_len);
    vstr_add_byte(capture, '\n');
    boot_output = nullptr;
}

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
    return usb_console != nullptr;
}

uint32_t serial_bytes_available(void) {
    return usb_console != nullptr ? common_hal_busio_uart_rx_characters_available(usb_console) : 0;
}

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
    if (!console_write_disabled && usb_console != nullptr && usb_cdc_console_enabled()) {
        common_hal_busio_uart_write(usb_console, reinterpret_cast<const uint8_t *>(text), length);
    }
    return length;
}

uint32_t serial_write(const char *text) {
    return serial_write_substring(text, strlen(text));
}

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

void qv_hal_stdout_tx_strn(const char *str, size_t len) {
    if (boot_output != nullptr) {
        capture_boot_output(str, len);
    }
    serial_write_substring(str, len);
}

void qv_hal_stdout_tx_str(const char *str) {
    qv_hal_stdout_tx_strn(str, strlen(str));
}

void qv_hal_stdout_tx_strn_cooked(const char *str, size_t len) {
    // Runs between line feeds go out whole; a bare LF becomes CR LF.
    size_t run_start = 0;
    for (size_t i = 0; i < len; ++i) {
        if (str[i] == '\n' && (i == 0 || str[i - 1] != '\r')) {
            qv_hal_stdout_tx_strn(str + run_start, i - run_start);
            qv_hal_stdout_tx_strn("\r\n", 2);
            run_start = i + 1;
        }
    }
    qv_hal_stdout_tx_strn(str + run_start, len - run_start);
}

int qv_hal_stdin_rx_chr(void) {
    for (;;) {
        background_callback_run_all();
        qv_handle_pending(QV_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
        if (serial_bytes_available() > 0) {
            return (uint8_t)serial_read();
        }
        // Input and pending work wake the main thread; the bound only covers
        // a wake-up that came between the look above and the sleep.
        port_interrupt_after_ticks(INPUT_POLL_TICKS);
        port_idle_until_interrupt();
    }
}

uintptr_t qv_hal_stdio_poll(uintptr_t flags) {
    return (flags & QV_STREAM_POLL_RD) && serial_bytes_available() > 0 ? QV_STREAM_POLL_RD : 0;
}
