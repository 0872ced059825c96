// quorrel: runs one Python file (or -c CODE) on the host, with a fresh
// interpreter sized like the board, as CPython would run it.
//
//   quorrel [--heap SIZE] [--dis] [--log FILE] [--stats] FILE.py [ARGS...]
//   quorrel [--heap SIZE] [--dis] [--log FILE] [--stats] -c CODE [ARGS...]
//
// The program's output goes to standard output, an uncaught exception's
// traceback to standard error with exit status 1, SystemExit ends with its
// code, and bad options print the usage with status 2. Ctrl-C (SIGINT)
// raises KeyboardInterrupt at the interpreter's next check point.
#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <sim/board.h>

#include "py/gc.h"
#include "py/runtime.h"
#include "py/showbc.h"
#include "quorrel/hostio.h"
#include "supervisor/port.h"
#include "supervisor/port_heap.h"

namespace {

struct options_t {
    size_t heap_bytes;      // the outer heap the GC heap grows into; 0 = the board's
    bool disassemble;
    const char *log_file;   // where the kernel log goes; null: nowhere
    bool stats;             // print the heap's size on stderr at the end
    const char *file;       // the script, or null with -c
    const char *code;       // the -c source, or null
    int argv_first;         // index of sys.argv[0] in main's argv
    int argc;
    char **argv;
};

void usage() {
    fprintf(stderr,
            "usage: quorrel [--heap SIZE] [--dis] [--log FILE] [--stats] FILE.py [ARGS...]\n"
            "       quorrel [--heap SIZE] [--dis] [--log FILE] [--stats] -c CODE [ARGS...]\n"
            "  --heap SIZE  bytes of RAM the heap grows into (suffix K or M; default the board's 466968)\n"
            "  --dis        print the bytecode instead of running it\n"
            "  --log FILE   append the simulated board's kernel log to FILE\n"
            "  --stats      print the GC heap's size and use on stderr at the end\n");
}

// "466968", "512K", "4M" -> bytes; false for anything else.
bool parse_size(const char *text, size_t *bytes) {
    char *end;
    errno = 0;
    unsigned long long value = strtoull(text, &end, 10);
    if (errno != 0 || end == text || text[0] == '-') {
        return false;
    }
    if (*end == 'K' || *end == 'k') {
        value *= 1024;
        ++end;
    } else if (*end == 'M' || *end == 'm') {
        value *= 1024 * 1024;
        ++end;
    }
    // The simulated SRAM lives in a 32-bit address space.
    if (*end != '\0' || value == 0 || value > (256ull << 20)) {
        return false;
    }
    *bytes = (size_t)value;
    return true;
}

// 0 when the command line is good, else the exit status (2).
int parse_options(int argc, char **argv, options_t *opt) {
    *opt = options_t{};
    opt->argc = argc;
    opt->argv = argv;
    int i = 1;
    for (; i < argc; ++i) {
        const char *arg = argv[i];
        if (strcmp(arg, "--heap") == 0) {
            if (i + 1 >= argc || !parse_size(argv[i + 1], &opt->heap_bytes)) {
                fprintf(stderr, "quorrel: --heap needs a size in bytes, with an optional K or M suffix\n");
                usage();
                return 2;
            }
            ++i;
        } else if (strcmp(arg, "--log") == 0) {
            if (i + 1 >= argc) {
                fprintf(stderr, "quorrel: --log needs a file name\n");
                usage();
                return 2;
            }
            opt->log_file = argv[++i];
        } else if (strcmp(arg, "--stats") == 0) {
            opt->stats = true;
        } else if (strcmp(arg, "--dis") == 0) {
            opt->disassemble = true;
        } else if (strcmp(arg, "-c") == 0) {
            if (i + 1 >= argc) {
                fprintf(stderr, "quorrel: -c needs the code to run\n");
                usage();
                return 2;
            }
            opt->code = argv[i + 1];
            // As CPython: sys.argv is ['-c', ARGS...].
            opt->argv_first = i;
            return 0;
        } else if (strcmp(arg, "-h") == 0 || strcmp(arg, "--help") == 0) {
            usage();
            return 2;
        } else if (arg[0] == '-' && arg[1] != '\0') {
            fprintf(stderr, "quorrel: unknown option %s\n", arg);
            usage();
            return 2;
        } else {
            break;
        }
    }
    if (i >= argc) {
        usage();
        return 2;
    }
    opt->file = argv[i];
    opt->argv_first = i;
    return 0;
}

// sys.argv as CPython sets it: the script (or "-c") and the arguments after it.
void set_sys_argv(const options_t *opt) {
    qv_obj_t argv_list = QV_OBJ_FROM_PTR(&QV_STATE_VM(qv_sys_argv_obj));
    for (int i = opt->argv_first; i < opt->argc; ++i) {
        if (opt->code != nullptr && i == opt->argv_first + 1) {
            continue; // the code itself
        }
        qv_obj_list_append(argv_list, QV_OBJ_NEW_QSTR(qstr_from_str(opt->argv[i])));
    }
}

// Exit status of an uncaught exception: SystemExit gives its code, anything
// else is printed with its traceback.
int report_exception_unprotected(qv_obj_t exc) {
    if (qv_obj_exception_match(exc, &qv_type_SystemExit)) {
        qv_obj_t code = qv_obj_exception_get_value(exc);
        if (code == qv_const_none) {
            return 0;
        }
        if (qv_obj_is_int(code) || qv_obj_is_bool(code)) {
            return (int)(qv_obj_get_int_truncated(code) & 0xFF);
        }
        qv_obj_print_helper(&quorrel_stderr_print, code, PRINT_STR);
        qv_print_str(&quorrel_stderr_print, "\n");
        return 1;
    }
    qv_obj_print_exception(&quorrel_stderr_print, exc);
    return 1;
}

// Printing runs Python code (__repr__, __str__), which may raise again; then
// only the type name is printed.
int report_exception(qv_obj_t exc) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        int status = report_exception_unprotected(exc);
        nlr_pop();
        return status;
    }
    qv_printf(&quorrel_stderr_print, "\n%s (exception while printing the exception)\n", qv_obj_get_type_str(exc));
    return 1;
}

int execute(const options_t *opt) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        qv_lexer_t *lex;
        if (opt->code != nullptr) {
            lex = qv_lexer_new_from_str_len(QV_QSTR__lt_string_gt_, opt->code, strlen(opt->code), 0);
        } else {
            qstr file = qstr_from_str(opt->file);
            lex = qv_lexer_new_from_file(file);
            qv_store_global(QV_QSTR___file__, QV_OBJ_NEW_QSTR(file));
        }
        qv_obj_dict_t *globals = QV_STATE_THREAD(dict_globals);
        if (opt->disassemble) {
            qv_obj_t module_fun = qv_parse_compile_execute(lex, QV_PARSE_FILE_INPUT, nullptr, nullptr);
            qv_showbc_function(&quorrel_stdout_print, module_fun);
        } else {
            qv_parse_compile_execute(lex, QV_PARSE_FILE_INPUT, globals, globals);
            // An interrupt that arrived at the very end is raised now.
            qv_handle_pending(QV_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
        }
        nlr_pop();
        return 0;
    }
    qv_handle_pending(QV_HANDLE_PENDING_CALLBACKS_AND_CLEAR_EXCEPTIONS);
    return report_exception((qv_obj_t)(uintptr_t)nlr.ret_val);
}

// The interpreter's thread: the board's main thread, with its stack depth.
int interpreter_main(void *arg) {
    const options_t *opt = (const options_t *)arg;
    port_heap_init();

    char *stack_top = (char *)port_stack_get_top();
    size_t stack_size = (size_t)(stack_top - (char *)port_stack_get_limit());
    qv_stack_set_top(stack_top);
    qv_stack_set_limit(stack_size - QV_STACK_MARGIN);

    // The Python stack and the first heap area, sized as the board's defaults.
    byte *pystack = (byte *)port_malloc(QV_PYSTACK_SIZE_DEFAULT, false);
    byte *heap = (byte *)port_malloc(QV_HEAP_START_SIZE_DEFAULT, false);
    if (pystack == nullptr || heap == nullptr) {
        fprintf(stderr, "quorrel: the heap is too small for the interpreter\n");
        return 1;
    }
    qv_pystack_init(pystack, pystack + QV_PYSTACK_SIZE_DEFAULT);
    gc_init(heap, heap + QV_HEAP_START_SIZE_DEFAULT);
    qv_init();

    int status;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        set_sys_argv(opt);
        nlr_pop();
        status = execute(opt);
    } else {
        status = report_exception((qv_obj_t)(uintptr_t)nlr.ret_val);
    }

    quorrel_flush_stdout();
    if (opt->stats) {
        // The heap gives areas back only when they are empty, so its size at
        // the end is the most it grew to.
        gc_info_t info;
        gc_info(&info);
        fprintf(stderr, "gc peak: %u\ngc used: %u\n", (unsigned)info.total, (unsigned)info.used);
    }
    gc_deinit();
    port_free(heap);
    port_free(pystack);
    return status;
}

// Ctrl-C reaches the interpreter like the console's interrupt character: in
// interrupt context, from a thread of its own, so the signal handler itself
// never runs interpreter code.
void keyboard_interrupt_isr(void *) {
    qv_sched_keyboard_interrupt();
}

void *sigint_thread(void *arg) {
    const sigset_t *set = (const sigset_t *)arg;
    for (;;) {
        int sig;
        if (sigwait(set, &sig) == 0 && sig == SIGINT) {
            sim_run_as_isr(keyboard_interrupt_isr, nullptr);
        }
    }
    return nullptr;
}

} // namespace

int main(int argc, char **argv) {
    options_t opt;
    int bad = parse_options(argc, argv, &opt);
    if (bad != 0) {
        return bad;
    }
    if (opt.file != nullptr) {
        // As CPython: a script that cannot be opened is a command-line error.
        FILE *script = fopen(opt.file, "rb");
        if (script == nullptr) {
            fprintf(stderr, "quorrel: can't open file '%s': [Errno %d] %s\n", opt.file, errno, strerror(errno));
            return 2;
        }
        fclose(script);
    }
    // The board's kernel log is not the program's output.
    if (sim_log_to_file(opt.log_file != nullptr ? opt.log_file : "/dev/null") != 0) {
        fprintf(stderr, "quorrel: cannot write the log to %s\n", opt.log_file);
        return 2;
    }
    if (sim_sram_map(opt.heap_bytes) != 0) {
        return 1;
    }

    // Every thread started from here on has SIGINT blocked; one waits for it.
    static sigset_t sigint_set;
    sigemptyset(&sigint_set);
    sigaddset(&sigint_set, SIGINT);
    pthread_sigmask(SIG_BLOCK, &sigint_set, nullptr);
    pthread_t waiter;
    if (pthread_create(&waiter, nullptr, sigint_thread, &sigint_set) == 0) {
        pthread_detach(waiter);
    }

    int status = sim_main_thread_run(interpreter_main, &opt, 0);
    if (status < 0) {
        fprintf(stderr, "quorrel: cannot start the interpreter thread\n");
        return 1;
    }
    return status;
}
