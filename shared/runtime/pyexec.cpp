#include "shared/runtime/pyexec.h"

#include <cstring>

#include "py/gc.h"
#include "py/lexer.h"
#include "py/mpstate.h"
#include "py/reader.h"
#include "py/runtime.h"
#include "shared/readline/readline.h"
#include "shared/runtime/interrupt_char.h"
#include "shared/runtime/repl.h"
#include "supervisor/shared/serial.h"

pyexec_mode_kind_t pyexec_mode_kind = PYEXEC_MODE_FRIENDLY_REPL;

namespace {

constexpr char CHAR_EOT = 4;

void write_str(const char *text) {
    qv_hal_stdout_tx_strn(text, strlen(text));
}

void write_eot() {
    qv_hal_stdout_tx_strn(&CHAR_EOT, 1);
}

// Printing runs Python code (__repr__, __str__) that may raise in turn, and
// no handler is left above the REPL: then only the type's name is printed.
void print_exception(qv_obj_t exc) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        qv_obj_print_exception(&qv_plat_print, exc);
        nlr_pop();
    } else {
        qv_printf(&qv_plat_print, "%s: %S\n", qv_obj_get_type_str(exc),
                  QV_ERROR_TEXT("exception while printing the exception"));
    }
}

// SystemExit's code: None 0, an integer itself, anything else printed and 1.
int system_exit_code(qv_obj_t exc) {
    qv_obj_t value = qv_obj_exception_get_value(exc);
    if (value == qv_const_none) {
        return 0;
    }
    if (qv_obj_is_int(value) || qv_obj_is_bool(value)) {
        // Kept to a byte so that the code cannot clear or fake a result flag.
        return (int)(qv_obj_get_int_truncated(value) & 0xFF);
    }
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        qv_obj_print_helper(&qv_plat_print, value, PRINT_STR);
        qv_print_str(&qv_plat_print, "\n");
        nlr_pop();
    } else {
        qv_printf(&qv_plat_print, "%S\n", QV_ERROR_TEXT("exception while printing the exception"));
    }
    return 1;
}

void record_exception(pyexec_result_t *result, qv_obj_t exc) {
    result->exception = exc;
    result->exception_line = -1;
    if (!qv_obj_is_exception_instance(exc)) {
        return;
    }
    size_t n;
    size_t *values;
    qv_obj_exception_get_traceback(exc, &n, &values);
    if (n >= 3) {
        result->exception_line = (int32_t)values[1];
        const char *file = values[0] != 0 ? qstr_str(values[0]) : "";
        strncpy(result->exception_filename, file, sizeof(result->exception_filename) - 1);
        result->exception_filename[sizeof(result->exception_filename) - 1] = '\0';
    }
}

// ---- raw paste ------------------------------------------------------------

struct raw_paste_reader_t {
    bool eof;
    bool discard; // ended early: the host's remaining bytes are still to come
    uint16_t window_max;
    uint16_t window_remain;
};

qv_uint_t raw_paste_readbyte(void *data) {
    raw_paste_reader_t *reader = static_cast<raw_paste_reader_t *>(data);
    if (reader->eof) {
        return QV_READER_EOF;
    }
    int c = qv_hal_stdin_rx_chr();
    if (c == CHAR_CTRL_D) {
        reader->eof = true;
        write_eot();
        return QV_READER_EOF;
    }
    if (c == CHAR_CTRL_C) {
        reader->eof = true;
        write_eot();
        qv_obj_t kbd = QV_OBJ_FROM_PTR(&QV_STATE_VM(qv_kbd_exception));
        qv_obj_exception_clear_traceback(kbd);
        nlr_raise(kbd);
    }
    if (--reader->window_remain == 0) {
        qv_hal_stdout_tx_strn("\x01", 1);
        reader->window_remain = reader->window_max;
    }
    return (qv_uint_t)c;
}

// The lexer closes its reader on the way out of an error too, while the
// jump unwinds; the host's unread bytes are discarded afterwards, where
// waiting for them may raise (raw_paste_discard).
void raw_paste_close(void *data) {
    raw_paste_reader_t *reader = static_cast<raw_paste_reader_t *>(data);
    if (!reader->eof) {
        reader->eof = true;
        reader->discard = true;
        write_eot();
    }
}

// Reads until the host ends its upload (Ctrl-C or Ctrl-D).
void raw_paste_discard(raw_paste_reader_t *reader) {
    raw_paste_close(reader);
    while (reader->discard) {
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            int c;
            do {
                c = qv_hal_stdin_rx_chr();
            } while (c != CHAR_CTRL_C && c != CHAR_CTRL_D);
            nlr_pop();
            reader->discard = false;
        } else {
            qv_handle_pending(QV_HANDLE_PENDING_CALLBACKS_AND_CLEAR_EXCEPTIONS);
        }
    }
}

// What parse_compile_execute makes its lexer of.
struct program_source_t {
    const void *source;
    int exec_flags;
    qv_parse_input_kind_t input_kind;
};

qv_lexer_t *new_lexer(const program_source_t *program) {
    if (program->exec_flags & SRC_FROM_VSTR) {
        const vstr_t *text = static_cast<const vstr_t *>(program->source);
        return qv_lexer_new_from_str_len(QV_QSTR__lt_stdin_gt_, text->buf, text->len, 0);
    }
    if (program->exec_flags & SRC_FROM_READER) {
        return qv_lexer_new(QV_QSTR__lt_stdin_gt_, *static_cast<const qv_reader_t *>(program->source));
    }
    return qv_lexer_new_from_file(qstr_from_str(static_cast<const char *>(program->source)));
}

// The lexer, and __file__ for a whole program.
qv_lexer_t *open_program(const void *program_in) {
    const program_source_t *program = static_cast<const program_source_t *>(program_in);
    qv_lexer_t *lex = new_lexer(program);
    if (program->input_kind == QV_PARSE_FILE_INPUT) {
        qv_store_global(QV_QSTR___file__, QV_OBJ_NEW_QSTR(lex->source_name));
    }
    return lex;
}

// ---- REPL input -----------------------------------------------------------

void write_banner() {
    write_str("\r\n");
    write_str(pyexec_version_line);
    write_str("\r\n");
}

// The rest of a statement after its first line: 0 to run it, -1 when Ctrl-C
// dropped it.
int continue_statement(vstr_t *line) {
    while (qv_repl_continue_with_input(vstr_null_terminated_str(line))) {
        vstr_add_byte(line, '\n');
        int ret = readline(line, "... ");
        if (ret == CHAR_CTRL_C) {
            write_str("\r\n");
            return -1;
        }
        if (ret == CHAR_CTRL_D) {
            break;
        }
    }
    return 0;
}

// A statement at the prompt: 0 to run it, -1 for a new prompt, or the
// control code typed on an empty line. An exception met while waiting
// (a pending one, or the heap running out) is printed; a partial line then
// goes on as if it had been entered.
constexpr int ATTEMPT_FAILED = -2; // apart from read_statement's own results

// One attempt at the statement (from its prompt when first); an exception met
// is printed and gives ATTEMPT_FAILED. A frame of its own, so that nothing the
// caller changes between attempts lives across the jump.
int read_statement_attempt(vstr_t *line, bool first) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        int ret = 0;
        if (first) {
            ret = readline(line, ">>> ");
            if (ret == 0 && line->len == 0) {
                ret = -1;
            }
        }
        if (ret == 0) {
            ret = continue_statement(line);
        }
        nlr_pop();
        return ret;
    }
    qv_handle_pending(QV_HANDLE_PENDING_CALLBACKS_AND_CLEAR_EXCEPTIONS);
    write_str("\r\n");
    print_exception((qv_obj_t)(uintptr_t)nlr.ret_val);
    return ATTEMPT_FAILED;
}

int read_statement(vstr_t *line) {
    for (bool first = true;; first = false) {
        int ret = read_statement_attempt(line, first);
        if (ret != ATTEMPT_FAILED) {
            return ret;
        }
        if (line->len == 0) {
            return -1;
        }
    }
}

// Paste mode: true with the pasted text in line, false when it was dropped.
bool read_paste(vstr_t *line) {
    write_str("\r\npaste mode; Ctrl-C to cancel, Ctrl-D to finish\r\n=== ");
    vstr_reset(line);
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        for (;;) {
            int c = qv_hal_stdin_rx_chr();
            if (c == CHAR_CTRL_C) {
                write_str("\r\n");
                nlr_pop();
                return false;
            }
            if (c == CHAR_CTRL_D) {
                write_str("\r\n");
                nlr_pop();
                return true;
            }
            vstr_add_byte(line, (byte)c);
            if (c == '\r') {
                write_str("\r\n=== ");
            } else {
                char echo = (char)c;
                qv_hal_stdout_tx_strn(&echo, 1);
            }
        }
    }
    qv_handle_pending(QV_HANDLE_PENDING_CALLBACKS_AND_CLEAR_EXCEPTIONS);
    write_str("\r\n");
    print_exception((qv_obj_t)(uintptr_t)nlr.ret_val);
    return false;
}

bool ends_run_cycle(int ret) {
    return (ret & (RESULT_FORCED_EXIT | RESULT_RELOAD)) != 0;
}

// One raw paste: 0 to go on at the raw prompt, else the result to return.
int raw_paste() {
    // Window 128 (16 bits, little-endian), and one window granted.
    qv_hal_stdout_tx_strn("R\x01\x80\x00\x01", 5);
    raw_paste_reader_t state = {false, false, 128, 128};
    qv_reader_t reader = {&state, raw_paste_readbyte, raw_paste_close};
    int ret = parse_compile_execute(&reader, QV_PARSE_FILE_INPUT, SRC_PRINT_EOT | SRC_FROM_READER, nullptr);
    return ends_run_cycle(ret) ? ret : 0;
}

} // namespace

int parse_compile_execute(const void *source, qv_parse_input_kind_t input_kind, int exec_flags,
                          pyexec_result_t *result) {
    // The raw-paste reader's state sits in its caller's frame.
    qv_reader_t *paste_reader = (exec_flags & SRC_FROM_READER) ? (qv_reader_t *)source : nullptr;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        const program_source_t program = {source, exec_flags, input_kind};
        qv_obj_t module_fun = qv_compile_source(open_program, &program, input_kind, (exec_flags & SRC_IS_REPL) != 0);
        if (input_kind == QV_PARSE_FILE_INPUT) {
            // The parse tree's memory is free again before the program runs.
            gc_collect();
        }
        if (!(exec_flags & SRC_NO_INTERRUPT)) {
            qv_hal_set_interrupt_char(CHAR_CTRL_C);
        }
        qv_call_function_0(module_fun);
        qv_hal_set_interrupt_char(-1);
        // An interrupt that came at the very end is raised now.
        qv_handle_pending(QV_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
        nlr_pop();
        if (exec_flags & SRC_PRINT_EOT) {
            write_eot(); // the empty error output follows
        }
        if (result != nullptr) {
            result->return_code = 0;
        }
        if (exec_flags & SRC_PRINT_EOT) {
            write_eot();
        }
        return 0;
    }

    qv_hal_set_interrupt_char(-1);
    qv_handle_pending(QV_HANDLE_PENDING_CALLBACKS_AND_CLEAR_EXCEPTIONS);
    qv_obj_t exc = (qv_obj_t)(uintptr_t)nlr.ret_val;
    if (paste_reader != nullptr) {
        raw_paste_discard(static_cast<raw_paste_reader_t *>(paste_reader->data));
    }
    if (exec_flags & SRC_PRINT_EOT) {
        write_eot();
    }
    int ret;
    if (qv_obj_exception_match(exc, &qv_type_SystemExit)) {
        ret = RESULT_FORCED_EXIT | system_exit_code(exc);
    } else if (qv_obj_exception_match(exc, &qv_type_ReloadException)) {
        ret = RESULT_RELOAD;
    } else {
        print_exception(exc);
        ret = RESULT_EXCEPTION;
    }
    if (result != nullptr) {
        result->return_code = ret;
        record_exception(result, exc);
    }
    if (exec_flags & SRC_PRINT_EOT) {
        write_eot();
    }
    return ret;
}

int pyexec_file(const char *filename, pyexec_result_t *result) {
    return parse_compile_execute(filename, QV_PARSE_FILE_INPUT, SRC_FROM_FILE, result);
}

int pyexec_friendly_repl(void) {
    vstr_t line;
    vstr_init(&line, 32);
    write_banner();
    for (;;) {
        if (QV_STATE_THREAD(gc_lock_depth) != 0) {
            QV_STATE_THREAD(gc_lock_depth) = 0;
        }
        vstr_reset(&line);
        int ret = read_statement(&line);
        switch (ret) {
        case -1:
            continue;
        case CHAR_CTRL_A:
            write_str("\r\n");
            vstr_clear(&line);
            pyexec_mode_kind = PYEXEC_MODE_RAW_REPL;
            return 0;
        case CHAR_CTRL_B:
            write_str("\r\n");
            write_banner();
            continue;
        case CHAR_CTRL_C:
            write_str("\r\n");
            continue;
        case CHAR_CTRL_D:
            write_str("\r\n");
            vstr_clear(&line);
            return RESULT_FORCED_EXIT;
        case CHAR_CTRL_E:
            if (!read_paste(&line)) {
                continue;
            }
            ret = parse_compile_execute(&line, QV_PARSE_FILE_INPUT, SRC_IS_REPL | SRC_FROM_VSTR, nullptr);
            break;
        default:
            ret = parse_compile_execute(&line, QV_PARSE_SINGLE_INPUT, SRC_IS_REPL | SRC_FROM_VSTR, nullptr);
            break;
        }
        if (ends_run_cycle(ret)) {
            vstr_clear(&line);
            return ret;
        }
    }
}

int pyexec_raw_repl(void) {
    vstr_t line;
    vstr_init(&line, 32);
    for (;;) {
    banner:
        write_str("raw REPL; CTRL-B to exit\r\n");
        for (;;) {
            vstr_reset(&line);
            write_str(">");
            for (;;) {
                int c;
                nlr_buf_t nlr;
                if (nlr_push(&nlr) == 0) {
                    c = qv_hal_stdin_rx_chr();
                    nlr_pop();
                } else {
                    // A pending exception while nothing runs: dropped.
                    qv_handle_pending(QV_HANDLE_PENDING_CALLBACKS_AND_CLEAR_EXCEPTIONS);
                    continue;
                }
                if (c == CHAR_CTRL_A) {
                    if (line.len >= 2 && line.buf[0] == CHAR_CTRL_E) {
                        if (line.len == 2 && line.buf[1] == 'A') {
                            int ret = raw_paste();
                            if (ret != 0) {
                                vstr_clear(&line);
                                return ret;
                            }
                            break; // a new prompt
                        }
                        qv_hal_stdout_tx_strn("R\x00", 2);
                        vstr_reset(&line);
                        continue;
                    }
                    goto banner;
                }
                if (c == CHAR_CTRL_B) {
                    write_str("\r\n");
                    vstr_clear(&line);
                    pyexec_mode_kind = PYEXEC_MODE_FRIENDLY_REPL;
                    return 0;
                }
                if (c == CHAR_CTRL_C) {
                    vstr_reset(&line);
                    continue;
                }
                if (c == CHAR_CTRL_D) {
                    write_str("OK");
                    if (line.len == 0) {
                        write_str("\r\n");
                        vstr_clear(&line);
                        return RESULT_FORCED_EXIT;
                    }
                    int ret = parse_compile_execute(&line, QV_PARSE_FILE_INPUT, SRC_PRINT_EOT | SRC_FROM_VSTR, nullptr);
                    if (ends_run_cycle(ret)) {
                        vstr_clear(&line);
                        return ret;
                    }
                    break; // a new prompt
                }
                vstr_add_byte(&line, (byte)c);
            }
        }
    }
}
