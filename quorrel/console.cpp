// The host terminal as quorrel's console: sys.stdin, sys.stdout and
// sys.stderr, the print sinks, input()'s line reader, and the last resort
// when an exception finds no handler.
#include <errno.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <pthread.h>
#include <termios.h>

#include <sim/board.h>

#include "py/builtin.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "quorrel/hostio.h"
#include "shared/readline/readline.h"
#include "shared/runtime/interrupt_char.h"
#include "shared/runtime/pyexec.h"
#include "supervisor/port.h"
#include "supervisor/shared/serial.h"

const char pyexec_version_line[] = "Quorrel 10.3.0-alpha.2 on 2026-05-15; the interpreter on this host";

static void stdout_strn(void *data, const char *str, size_t len) {
    fwrite(str, 1, len, stdout);
}

static void stderr_strn(void *data, const char *str, size_t len) {
    // The program's own output comes first, as it was written first.
    fflush(stdout);
    fwrite(str, 1, len, stderr);
    fflush(stderr);
}

const qv_print_t qv_sys_stdout_print = {nullptr, stdout_strn};
const qv_print_t qv_plat_print = {nullptr, stderr_strn};

// ---- the REPL's input ---------------------------------------------------------------------
//
// While the REPL runs, a reader thread owns standard input, as the board's
// serial port driver does: it queues each byte and turns the interrupt
// character (Ctrl-C while code runs) into a KeyboardInterrupt, so a running
// program can be stopped from the terminal, which is in raw mode.

namespace repl_input {

pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t room = PTHREAD_COND_INITIALIZER;
byte queue[256];
size_t start, count;
bool active; // the reader thread owns standard input
bool at_end;

void keyboard_interrupt_isr(void *) {
    qv_sched_keyboard_interrupt();
}

void *reader(void *) {
    for (;;) {
        byte c;
        ssize_t n = read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        pthread_mutex_lock(&lock);
        if (n <= 0) {
            at_end = true;
            pthread_mutex_unlock(&lock);
            port_wake_main_task();
            return nullptr;
        }
        if (c == qv_interrupt_char) {
            count = 0;
            pthread_mutex_unlock(&lock);
            sim_run_as_isr(keyboard_interrupt_isr, nullptr);
            continue;
        }
        while (count == sizeof(queue)) {
            pthread_cond_wait(&room, &lock);
        }
        queue[(start + count++) % sizeof(queue)] = c;
        pthread_mutex_unlock(&lock);
        port_wake_main_task();
    }
}

constexpr int NOTHING_YET = -2; // not EOF (-1)

// The next byte, NOTHING_YET when none is queued, EOF at the end of input.
int take() {
    pthread_mutex_lock(&lock);
    int c = NOTHING_YET;
    if (count > 0) {
        c = queue[start];
        start = (start + 1) % sizeof(queue);
        --count;
        pthread_cond_signal(&room);
    } else if (at_end) {
        c = EOF;
    }
    pthread_mutex_unlock(&lock);
    return c;
}

// Waits for a byte; a pending exception ends the wait (raised when raise_pending).
int wait_byte(bool raise_pending) {
    fflush(stdout);
    for (;;) {
        if (raise_pending) {
            qv_handle_pending(QV_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
        } else if (QV_STATE_THREAD(qv_pending_exception) != QV_OBJ_NULL) {
            return QV_INPUT_INTERRUPTED;
        }
        int c = take();
        if (c != NOTHING_YET) {
            return c;
        }
        port_interrupt_after_ticks(10);
        port_idle_until_interrupt();
    }
}

} // namespace repl_input

// The console layers the shared REPL code writes and reads through: the
// terminal, whose own output processing turns LF into CR LF.
void qv_hal_stdout_tx_strn(const char *str, size_t len) {
    fwrite(str, 1, len, stdout);
}

void qv_hal_stdout_tx_str(const char *str) {
    fputs(str, stdout);
}

void qv_hal_stdout_tx_strn_cooked(const char *str, size_t len) {
    fwrite(str, 1, len, stdout);
}

static int read_stdin_byte();

// One byte of raw console input for the firmware's own line editors. In the
// REPL the reader thread owns standard input, and the end of input reads as
// Ctrl-D, which ends the REPL as on the board. Otherwise (getpass in a
// script) one byte is read from the terminal without its echo and line
// editing, with CR as typed; Ctrl-C raises KeyboardInterrupt; -1 once the
// input ends.
int qv_hal_stdin_rx_chr(void) {
    if (repl_input::active) {
        int c = repl_input::wait_byte(true);
        return c == EOF ? CHAR_CTRL_D : c;
    }
    fflush(stdout);
    struct termios saved;
    bool terminal = tcgetattr(0, &saved) == 0;
    if (terminal) {
        struct termios raw = saved;
        raw.c_lflag &= ~(tcflag_t)(ICANON | ECHO);
        raw.c_iflag &= ~(tcflag_t)ICRNL;
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        tcsetattr(0, TCSANOW, &raw);
    }
    int c = read_stdin_byte();
    if (terminal) {
        tcsetattr(0, TCSANOW, &saved);
    }
    if (c == QV_INPUT_INTERRUPTED) {
        qv_handle_pending(QV_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
    }
    return c == EOF ? -1 : c;
}

uintptr_t qv_hal_stdio_poll(uintptr_t flags) {
    return 0;
}

int quorrel_repl() {
    struct termios saved, raw;
    bool terminal = tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        // Keys arrive one by one and unechoed, Ctrl-C as a byte; output
        // keeps the terminal's LF -> CR LF.
        raw = saved;
        raw.c_lflag &= ~(tcflag_t)(ICANON | ECHO | ISIG | IEXTEN);
        raw.c_iflag &= ~(tcflag_t)(IXON | ICRNL | INLCR | IGNCR);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw);
    }
    repl_input::active = true;
    pthread_t reader;
    pthread_create(&reader, nullptr, repl_input::reader, nullptr);
    pthread_detach(reader);
    int status;
    for (;;) {
        int ret = pyexec_mode_kind == PYEXEC_MODE_RAW_REPL ? pyexec_raw_repl() : pyexec_friendly_repl();
        if (ret != 0) {
            status = ret & RESULT_FORCED_EXIT ? ret & 0xFF : 1;
            break;
        }
    }
    fflush(stdout);
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    }
    return status;
}

// Waits for the next byte of standard input; Ctrl-C (a pending exception)
// ends the wait. Returns the byte, EOF, or QV_INPUT_INTERRUPTED.
static int read_stdin_byte() {
    if (repl_input::active) {
        return repl_input::wait_byte(false);
    }
    for (;;) {
        if (QV_STATE_THREAD(qv_pending_exception) != QV_OBJ_NULL) {
            return QV_INPUT_INTERRUPTED;
        }
        struct pollfd fd = {0, POLLIN, 0};
        int ready = poll(&fd, 1, 50);
        if (ready < 0 && errno != EINTR) {
            return EOF;
        }
        if (ready > 0) {
            unsigned char c;
            ssize_t n = read(0, &c, 1);
            if (n == 1) {
                return c;
            }
            if (n == 0 || errno != EINTR) {
                return EOF;
            }
        }
    }
}

int qv_hal_input_line(vstr_t *line) {
    if (repl_input::active) {
        // In the REPL, input() edits its line as the board's does.
        int ret = readline(line, "");
        return ret == 0 ? 0 : ret == CHAR_CTRL_C ? QV_INPUT_INTERRUPTED : QV_INPUT_EOF;
    }
    fflush(stdout);
    for (;;) {
        int c = read_stdin_byte();
        if (c == QV_INPUT_INTERRUPTED) {
            // input() raises the KeyboardInterrupt itself.
            QV_STATE_THREAD(qv_pending_exception) = QV_OBJ_NULL;
            return QV_INPUT_INTERRUPTED;
        }
        if (c == EOF) {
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

static const qv_print_t *stream_sink(qv_obj_t self_in) {
    if (self_in == QV_OBJ_FROM_PTR(&qv_sys_stdout_obj)) {
        return &qv_sys_stdout_print;
    }
    if (self_in == QV_OBJ_FROM_PTR(&qv_sys_stderr_obj)) {
        return &qv_plat_print;
    }
    qv_raise_msg(&qv_type_OSError, QV_ERROR_TEXT("stream operation not supported"));
}

static qv_obj_t stream_write(qv_obj_t self_in, qv_obj_t data) {
    const qv_print_t *sink = stream_sink(self_in);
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
    fflush(self_in == QV_OBJ_FROM_PTR(&qv_sys_stderr_obj) ? stderr : stdout);
    return qv_const_none;
}
static QV_DEFINE_CONST_FUN_OBJ_1(stream_flush_obj, stream_flush);

// One line with its newline; the empty string at the end of input.
static qv_obj_t stream_readline(qv_obj_t self_in) {
    if (self_in != QV_OBJ_FROM_PTR(&qv_sys_stdin_obj)) {
        qv_raise_msg(&qv_type_OSError, QV_ERROR_TEXT("stream operation not supported"));
    }
    fflush(stdout);
    vstr_t line;
    vstr_init(&line, 32);
    for (;;) {
        int c = read_stdin_byte();
        if (c == QV_INPUT_INTERRUPTED || c == EOF) {
            break; // a pending Ctrl-C is raised at the next check point
        }
        vstr_add_byte(&line, (byte)c);
        if (c == '\n') {
            break;
        }
    }
    return qv_obj_new_str_from_vstr(&line);
}
static QV_DEFINE_CONST_FUN_OBJ_1(stream_readline_obj, stream_readline);

static qv_obj_t stream_read(size_t n_args, const qv_obj_t *args) {
    qv_int_t limit = n_args > 1 && args[1] != qv_const_none ? qv_obj_get_int(args[1]) : -1;
    if (args[0] != QV_OBJ_FROM_PTR(&qv_sys_stdin_obj)) {
        qv_raise_msg(&qv_type_OSError, QV_ERROR_TEXT("stream operation not supported"));
    }
    fflush(stdout);
    vstr_t text;
    vstr_init(&text, 32);
    for (qv_int_t n = 0; limit < 0 || n < limit; ++n) {
        int c = read_stdin_byte();
        if (c == QV_INPUT_INTERRUPTED || c == EOF) {
            break;
        }
        vstr_add_byte(&text, (byte)c);
    }
    return qv_obj_new_str_from_vstr(&text);
}
static QV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(stream_read_obj, 1, 2, stream_read);

static qv_obj_t stream_iternext(qv_obj_t self_in) {
    qv_obj_t line = stream_readline(self_in);
    return qv_obj_is_true(line) ? line : QV_OBJ_NULL;
}

static void stream_print(const qv_print_t *print, qv_obj_t self_in, qv_print_kind_t kind) {
    const char *name = self_in == QV_OBJ_FROM_PTR(&qv_sys_stdin_obj)    ? "stdin"
                       : self_in == QV_OBJ_FROM_PTR(&qv_sys_stdout_obj) ? "stdout"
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
    fflush(stdout);
    fprintf(stderr, "FATAL: uncaught exception %p\n", val);
    abort();
}
