// The host terminal as quorrel's console: the byte source and sinks of the
// host programs' shared console (ports/hosted), the REPL's raw terminal and
// input thread, and the raw console calls of the firmware's line editors.
#include <errno.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <pthread.h>
#include <termios.h>

#include <sim/board.h>

#include "ports/hosted/hosted.h"
#include "py/builtin.h"
#include "py/runtime.h"
#include "quorrel/console.h"
#include "shared/readline/readline.h"
#include "shared/runtime/interrupt_char.h"
#include "shared/runtime/pyexec.h"
#include "supervisor/port.h"
#include "supervisor/shared/serial.h"

const char pyexec_version_line[] = "Quorrel 10.3.0-alpha.2 on 2026-05-15; the interpreter on this host";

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
            return HOSTED_INTERRUPTED;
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
    if (c == HOSTED_INTERRUPTED) {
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
// ends the wait. Returns the byte, EOF (HOSTED_END_OF_INPUT) or
// HOSTED_INTERRUPTED.
static int read_stdin_byte() {
    if (repl_input::active) {
        return repl_input::wait_byte(false);
    }
    for (;;) {
        if (QV_STATE_THREAD(qv_pending_exception) != QV_OBJ_NULL) {
            return HOSTED_INTERRUPTED;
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

// In the REPL, input() edits its line as the board's does.
static int repl_input_line(vstr_t *line) {
    if (!repl_input::active) {
        return HOSTED_PLAIN_INPUT;
    }
    int ret = readline(line, "");
    return ret == 0 ? 0 : ret == CHAR_CTRL_C ? QV_INPUT_INTERRUPTED : QV_INPUT_EOF;
}

static void stdout_write(const char *str, size_t len) {
    fwrite(str, 1, len, stdout);
}

static void stderr_write(const char *str, size_t len) {
    fwrite(str, 1, len, stderr);
}

static void stdout_flush() {
    fflush(stdout);
}

[[noreturn]] static void fatal() {
    fflush(stdout);
    abort();
}

const hosted_console_ops_t hosted_console = {stdout_write, stderr_write, stdout_flush, read_stdin_byte, repl_input_line,
                                             fatal};
