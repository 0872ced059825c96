// The board's console as the interpreter sees it: the console layers the
// REPL and the line editor use, sys.stdin, sys.stdout and sys.stderr, the
// print sinks, and input()'s line reader. The host programs have their own
// (ports/hosted), so this file is the board's alone (tw_console).
#include <zephyr/sys/errno.h>

#include <cstring>

#include "py/builtin.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "shared/readline/readline.h"
#include "supervisor/port.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/serial.h"

namespace {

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

void console_strn(void *data, const char *str, size_t len) {
    qv_hal_stdout_tx_strn_cooked(str, len);
}

// The file number of sys.stdin (0), sys.stdout (1) or sys.stderr (2).
int stdio_fd(qv_obj_t self_in) {
    const void *self = QV_OBJ_TO_PTR(self_in);
    return self == &qv_sys_stdin_obj ? 0 : self == &qv_sys_stdout_obj ? 1 : 2;
}

qv_uint_t stdio_read(qv_obj_t self_in, void *buf, qv_uint_t size, int *errcode) {
    if (stdio_fd(self_in) != 0) {
        *errcode = EPERM;
        return QV_STREAM_ERROR;
    }
    char *out = (char *)buf;
    for (qv_uint_t i = 0; i < size; ++i) {
        int c = qv_hal_stdin_rx_chr();
        out[i] = c == '\r' ? '\n' : (char)c;
    }
    return size;
}

qv_uint_t stdio_write(qv_obj_t self_in, const void *buf, qv_uint_t size, int *errcode) {
    if (stdio_fd(self_in) == 0) {
        *errcode = EPERM;
        return QV_STREAM_ERROR;
    }
    qv_hal_stdout_tx_strn_cooked((const char *)buf, size);
    return size;
}

qv_uint_t stdio_ioctl(qv_obj_t self_in, qv_uint_t request, uintptr_t arg, int *errcode) {
    if (request == QV_STREAM_OP_POLL) {
        return qv_hal_stdio_poll(arg);
    }
    if (request == QV_STREAM_OP_CLOSE) {
        return 0;
    }
    *errcode = EINVAL;
    return QV_STREAM_ERROR;
}

void stdio_print(const qv_print_t *print, qv_obj_t self_in, qv_print_kind_t kind) {
    qv_printf(print, "<io.%s %d>", qv_obj_get_type_str(self_in), stdio_fd(self_in));
}

qv_obj_t stdio_exit(size_t n_args, const qv_obj_t *args) {
    return qv_const_none;
}
QV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(stdio_exit_obj, 4, 4, stdio_exit);

const qv_rom_map_elem_t stdio_locals_table[] = {
    {QV_ROM_QSTR(QV_QSTR_read), QV_ROM_PTR(&qv_stream_read_obj)},
    {QV_ROM_QSTR(QV_QSTR_readinto), QV_ROM_PTR(&qv_stream_readinto_obj)},
    {QV_ROM_QSTR(QV_QSTR_readline), QV_ROM_PTR(&qv_stream_unbuffered_readline_obj)},
    {QV_ROM_QSTR(QV_QSTR_readlines), QV_ROM_PTR(&qv_stream_unbuffered_readlines_obj)},
    {QV_ROM_QSTR(QV_QSTR_write), QV_ROM_PTR(&qv_stream_write_obj)},
    {QV_ROM_QSTR(QV_QSTR_close), QV_ROM_PTR(&qv_stream_enter_obj)},
    {QV_ROM_QSTR(QV_QSTR___enter__), QV_ROM_PTR(&qv_stream_enter_obj)},
    {QV_ROM_QSTR(QV_QSTR___exit__), QV_ROM_PTR(&stdio_exit_obj)},
};
QV_DEFINE_CONST_DICT(stdio_locals_dict, stdio_locals_table);

const qv_stream_p_t stdio_stream_p = {
    QV_QSTR_protocol_stream, stdio_read, stdio_write, stdio_ioctl, 1, 0, 0, 0,
};

} // namespace

// The serial console, captured into boot_out.txt while the boot output is
// being kept.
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

extern const qv_obj_type_t stdio_obj_type;
QV_DEFINE_CONST_OBJ_TYPE(stdio_obj_type, QV_QSTR_FileIO, QV_TYPE_FLAG_ITER_IS_STREAM, print, stdio_print, protocol,
                         &stdio_stream_p, locals_dict, &stdio_locals_dict);

const qv_obj_base_t qv_sys_stdin_obj = {&stdio_obj_type};
const qv_obj_base_t qv_sys_stdout_obj = {&stdio_obj_type};
const qv_obj_base_t qv_sys_stderr_obj = {&stdio_obj_type};

const qv_print_t qv_plat_print = {nullptr, console_strn};
const qv_print_t qv_sys_stdout_print = {nullptr, console_strn};

int qv_hal_input_line(vstr_t *line) {
    for (;;) {
        int ret = readline(line, "");
        if (ret == 0) {
            return 0;
        }
        if (ret == CHAR_CTRL_C) {
            return QV_INPUT_INTERRUPTED;
        }
        if (ret == CHAR_CTRL_D) {
            return QV_INPUT_EOF;
        }
        // The REPL's other commands mean nothing here.
    }
}
