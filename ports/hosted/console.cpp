// The host programs' console over their byte source and sinks (hosted.h):
// the print sinks, sys.stdin, sys.stdout and sys.stderr, input()'s line
// reader, and the last resort when an exception finds no handler.
#include "ports/hosted/hosted.h"

#include "py/builtin.h"
#include "py/objstr.h"
#include "py/runtime.h"

namespace {

void stdout_strn(void *data, const char *str, size_t len) {
    hosted_console.out(str, len);
}

void stderr_strn(void *data, const char *str, size_t len) {
    // The program's own output comes first, as it was written first.
    hosted_console.flush();
    hosted_console.err(str, len);
}

} // namespace

const qv_print_t qv_sys_stdout_print = {nullptr, stdout_strn};
const qv_print_t qv_plat_print = {nullptr, stderr_strn};

int qv_hal_input_line(vstr_t *line) {
    if (hosted_console.input_line != nullptr) {
        int ret = hosted_console.input_line(line);
        if (ret != HOSTED_PLAIN_INPUT) {
            return ret;
        }
    }
    hosted_console.flush();
    for (;;) {
        int c = hosted_console.read_byte();
        if (c == HOSTED_INTERRUPTED) {
            // input() raises the KeyboardInterrupt itself.
            QV_STATE_THREAD(qv_pending_exception) = QV_OBJ_NULL;
            return QV_INPUT_INTERRUPTED;
        }
        if (c == HOSTED_END_OF_INPUT) {
            return QV_INPUT_EOF;
        }
        if (c == '\n') {
            return 0;
        }
        vstr_add_byte(line, (byte)c);
    }
}

// ---- sys.stdin, sys.stdout, sys.stderr ------------------------------------------------

extern const qv_obj_type_t console_stream_type;

const qv_obj_base_t qv_sys_stdin_obj = {&console_stream_type};
const qv_obj_base_t qv_sys_stdout_obj = {&console_stream_type};
const qv_obj_base_t qv_sys_stderr_obj = {&console_stream_type};

static bool is_stream(qv_obj_t self_in, const qv_obj_base_t &stream) {
    return self_in == QV_OBJ_FROM_PTR(&stream);
}

[[noreturn]] static void raise_unsupported() {
    qv_raise_msg(&qv_type_OSError, QV_ERROR_TEXT("stream operation not supported"));
}

static qv_obj_t stream_write(qv_obj_t self_in, qv_obj_t data) {
    const qv_print_t *sink = is_stream(self_in, qv_sys_stdout_obj)   ? &qv_sys_stdout_print
                             : is_stream(self_in, qv_sys_stderr_obj) ? &qv_plat_print
                                                                     : nullptr;
    if (sink == nullptr) {
        raise_unsupported();
    }
    size_t len;
    if (qv_obj_is_str(data)) {
        // A text stream counts the characters written.
        const char *text = qv_obj_str_get_data(data, &len);
        sink->print_strn(sink->data, text, len);
        return QV_OBJ_NEW_SMALL_INT(utf8_charlen((const byte *)text, len));
    }
    qv_buffer_info_t info;
    qv_get_buffer_raise(data, &info, QV_BUFFER_READ);
    sink->print_strn(sink->data, (const char *)info.buf, info.len);
    return QV_OBJ_NEW_SMALL_INT(info.len);
}
static QV_DEFINE_CONST_FUN_OBJ_2(stream_write_obj, stream_write);

static qv_obj_t stream_flush(qv_obj_t self_in) {
    hosted_console.flush();
    return qv_const_none;
}
static QV_DEFINE_CONST_FUN_OBJ_1(stream_flush_obj, stream_flush);

// Up to limit bytes of standard input (all of it when limit is negative),
// stopping after a newline when asked. A Ctrl-C ends the read; it is raised
// at the next check point.
static qv_obj_t read_stdin(qv_obj_t self_in, qv_int_t limit, bool one_line) {
    if (!is_stream(self_in, qv_sys_stdin_obj)) {
        raise_unsupported();
    }
    hosted_console.flush();
    vstr_t text;
    vstr_init(&text, 32);
    for (qv_int_t n = 0; limit < 0 || n < limit; ++n) {
        int c = hosted_console.read_byte();
        if (c == HOSTED_END_OF_INPUT || c == HOSTED_INTERRUPTED) {
            break;
        }
        vstr_add_byte(&text, (byte)c);
        if (one_line && c == '\n') {
            break;
        }
    }
    return qv_obj_new_str_from_vstr(&text);
}

// One line with its newline; the empty string at the end of input.
static qv_obj_t stream_readline(qv_obj_t self_in) {
    return read_stdin(self_in, -1, true);
}
static QV_DEFINE_CONST_FUN_OBJ_1(stream_readline_obj, stream_readline);

static qv_obj_t stream_read(size_t n_args, const qv_obj_t *args) {
    qv_int_t limit = n_args > 1 && args[1] != qv_const_none ? qv_obj_get_int(args[1]) : -1;
    return read_stdin(args[0], limit, false);
}
static QV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(stream_read_obj, 1, 2, stream_read);

static qv_obj_t stream_iternext(qv_obj_t self_in) {
    qv_obj_t line = stream_readline(self_in);
    return qv_obj_is_true(line) ? line : QV_OBJ_NULL;
}

static void stream_print(const qv_print_t *print, qv_obj_t self_in, qv_print_kind_t kind) {
    const char *name = is_stream(self_in, qv_sys_stdin_obj)    ? "stdin"
                       : is_stream(self_in, qv_sys_stdout_obj) ? "stdout"
                                                               : "stderr";
    qv_printf(print, "<io.TextIOWrapper name='<%s>'>", name);
}

static const qv_rom_map_elem_t stream_locals_table[] = {
    {QV_ROM_QSTR(QV_QSTR_read), QV_ROM_PTR(&stream_read_obj)},
    {QV_ROM_QSTR(QV_QSTR_readline), QV_ROM_PTR(&stream_readline_obj)},
    {QV_ROM_QSTR(QV_QSTR_write), QV_ROM_PTR(&stream_write_obj)},
    {QV_ROM_QSTR(QV_QSTR_flush), QV_ROM_PTR(&stream_flush_obj)},
};
static QV_DEFINE_CONST_DICT(stream_locals_dict, stream_locals_table);

QV_DEFINE_CONST_OBJ_TYPE(console_stream_type, QV_QSTR_TextIOWrapper, QV_TYPE_FLAG_ITER_IS_NEXT, print, stream_print,
                         iter, stream_iternext, locals_dict, &stream_locals_dict);

// ---- no handler -------------------------------------------------------------------------

extern "C" [[noreturn]] void nlr_jump_fail(void *val) {
    qv_printf(&qv_plat_print, "FATAL: uncaught exception %p\n", val);
    hosted_console.fatal();
    __builtin_unreachable();
}
