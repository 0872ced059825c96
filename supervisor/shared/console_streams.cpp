// The board's console as Python sees it: sys.stdin, sys.stdout and
// sys.stderr, the interpreter's print sinks, and input()'s line reader.
#include <zephyr/sys/errno.h>

#include "py/builtin.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "shared/readline/readline.h"
#include "supervisor/shared/serial.h"

namespace {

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
