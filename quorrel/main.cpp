// quorrel: runs one Python file (or -c CODE) on the host, with a fresh
// interpreter sized like the board, as CPython would run it.
//
//   quorrel [OPTIONS] FILE.py [ARGS...]
//   quorrel [OPTIONS] -c CODE [ARGS...]
//   quorrel [OPTIONS] - [ARGS...]      the program is standard input
//   quorrel [OPTIONS]                  the REPL (a program from standard input
//                                      when that is not a terminal)
//   quorrel --compile FILE.py [-o FILE.qvy]
//                                      writes the module compiled, for the
//                                      board to import without its source
//
// FILE may also be a compiled FILE.qvy, which runs as its source would.
//
// -i runs the REPL after the program, in its namespace. The REPL is the
// board's friendly REPL (shared/runtime/pyexec), on this terminal.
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

#include "py/runtime.h"
#include "ports/hosted/hosted.h"
#include "quorrel/console.h"
#include "quorrel/qvy_writer.h"
#include "shared/runtime/run_script.h"
#include "supervisor/port_heap.h"

namespace {

struct options_t {
    size_t heap_bytes;      // the outer heap the GC heap grows into; 0 = the board's
    bool disassemble;
    bool compile;           // write FILE compiled to output instead of running it
    const char *output;     // the .qvy file; null: FILE with .qvy for .py
    const char *log_file;   // where the kernel log goes; null: nowhere
    bool stats;             // print the heap's size on stderr at the end
    size_t fail_allocation; // debug builds: this allocation fails once; 0: none
    bool interactive;       // the REPL after the program (or instead of one)
    const char *file;       // the script, or null with -c
    const char *code;       // the -c source or standard input's text, or null
    bool code_from_stdin;
    int argv_first;         // index of sys.argv[0] in main's argv
    int argc;
    char **argv;
};

void usage(FILE *out) {
    fprintf(out,
            "usage: quorrel [OPTIONS] FILE.py [ARGS...]\n"
            "       quorrel [OPTIONS] -c CODE [ARGS...]\n"
            "       quorrel [OPTIONS] - [ARGS...]   (the program from standard input)\n"
            "       quorrel [OPTIONS]               (the REPL on a terminal, else the program from standard input)\n"
            "       quorrel --compile FILE.py [-o FILE.qvy]   (write the compiled module for the board)\n"
            "  -i           the REPL after the program, in its namespace\n"
            "  --heap SIZE  bytes of RAM the heap grows into (suffix K or M; default the board's 466968)\n"
            "  --dis        print the bytecode instead of running it\n"
            "  --compile    compile FILE.py to a .qvy module (-o names it; default FILE.qvy)\n"
            "  --log FILE   append the simulated board's kernel log to FILE\n"
            "  --stats      print the GC heap's size and use on stderr at the end\n"
#if QV_DEBUG
            "  --fail-alloc N  the program's Nth allocation fails, once (debug builds)\n"
#endif
            "  --help       this text\n"
            "The REPL edits lines (arrows, Home/End, Ctrl-A/E/K/U..., history, Tab completion);\n"
            "Ctrl-D on an empty line ends it, Ctrl-C stops the running code, Ctrl-E pastes.\n");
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

int compile_options(int argc, char **argv, int file_index, options_t *opt);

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
                usage(stderr);
                return 2;
            }
            ++i;
        } else if (strcmp(arg, "--log") == 0) {
            if (i + 1 >= argc) {
                fprintf(stderr, "quorrel: --log needs a file name\n");
                usage(stderr);
                return 2;
            }
            opt->log_file = argv[++i];
        } else if (strcmp(arg, "--stats") == 0) {
            opt->stats = true;
#if QV_DEBUG
        } else if (strcmp(arg, "--fail-alloc") == 0) {
            char *end = nullptr;
            opt->fail_allocation = i + 1 < argc ? strtoul(argv[i + 1], &end, 10) : 0;
            if (end == nullptr || *end != '\0' || opt->fail_allocation == 0) {
                fprintf(stderr, "quorrel: --fail-alloc needs an allocation number from 1\n");
                return 2;
            }
            ++i;
#endif
        } else if (strcmp(arg, "--dis") == 0) {
            opt->disassemble = true;
        } else if (strcmp(arg, "--compile") == 0) {
            opt->compile = true;
        } else if (strcmp(arg, "-o") == 0) {
            if (i + 1 >= argc) {
                fprintf(stderr, "quorrel: -o needs a file name\n");
                usage(stderr);
                return 2;
            }
            opt->output = argv[++i];
        } else if (strcmp(arg, "-c") == 0) {
            if (i + 1 >= argc) {
                fprintf(stderr, "quorrel: -c needs the code to run\n");
                usage(stderr);
                return 2;
            }
            opt->code = argv[i + 1];
            // As CPython: sys.argv is ['-c', ARGS...].
            opt->argv_first = i;
            return 0;
        } else if (strcmp(arg, "-h") == 0 || strcmp(arg, "--help") == 0) {
            usage(stdout);
            return 1;
        } else if (strcmp(arg, "-i") == 0) {
            opt->interactive = true;
        } else if (arg[0] == '-' && arg[1] != '\0') {
            fprintf(stderr, "quorrel: unknown option %s\n", arg);
            usage(stderr);
            return 2;
        } else {
            break;
        }
    }
    if (i >= argc) {
        // As CPython: a terminal gets the REPL, anything else is the program.
        if (isatty(STDIN_FILENO) && !opt->disassemble) {
            opt->interactive = true;
            opt->argv_first = argc;
            return 0;
        }
        opt->code_from_stdin = true;
        opt->argv_first = argc;
        return 0;
    }
    if (strcmp(argv[i], "-") == 0) {
        opt->code_from_stdin = true;
    } else {
        opt->file = argv[i];
    }
    opt->argv_first = i;
    return opt->compile ? compile_options(argc, argv, i, opt) : 0;
}

// --compile takes one source file and, before or after it, -o OUTPUT.
int compile_options(int argc, char **argv, int file_index, options_t *opt) {
    int rest = argc - file_index - 1;
    if (rest == 2 && strcmp(argv[file_index + 1], "-o") == 0 && opt->output == nullptr) {
        opt->output = argv[file_index + 2];
    } else if (rest != 0 || opt->file == nullptr) {
        fprintf(stderr, "quorrel: --compile takes one FILE.py and an optional -o FILE.qvy\n");
        usage(stderr);
        return 2;
    }
    if (opt->output == nullptr) {
        // FILE.py -> FILE.qvy; any other name gets .qvy added.
        size_t len = strlen(opt->file);
        size_t stem = len > 3 && strcmp(opt->file + len - 3, ".py") == 0 ? len - 3 : len;
        static char default_output[4096];
        if (stem + 5 > sizeof(default_output)) {
            fprintf(stderr, "quorrel: the file name is too long\n");
            return 2;
        }
        memcpy(default_output, opt->file, stem);
        strcpy(default_output + stem, ".qvy");
        opt->output = default_output;
    }
    return 0;
}

// Standard input's whole text (host memory, for the program's life).
char *read_stdin_text() {
    size_t len = 0, cap = 4096;
    char *text = (char *)malloc(cap);
    for (;;) {
        if (text == nullptr) {
            return nullptr;
        }
        ssize_t n = read(STDIN_FILENO, text + len, cap - len - 1);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        len += (size_t)n;
        if (cap - len < 2) {
            cap *= 2;
            char *bigger = (char *)realloc(text, cap);
            if (bigger == nullptr) {
                free(text);
            }
            text = bigger;
        }
    }
    text[len] = '\0';
    return text;
}

// The interpreter's thread: the board's main thread, with its stack depth.
int interpreter_main(void *arg) {
    const options_t *opt = (const options_t *)arg;
    port_heap_init();
    hosted_mount_files();
    run_script_t script = {};
    script.file = opt->file;
    script.code = opt->code;
    script.code_from_stdin = opt->code_from_stdin;
    script.interactive = opt->interactive ? quorrel_repl : nullptr;
    script.disassemble = opt->disassemble;
    if (opt->compile) {
        qvy_set_output(opt->output);
        script.compiled = qvy_write_compiled;
    }
    script.stats = opt->stats;
    script.fail_allocation = opt->fail_allocation;
    // Without a program sys.argv is [''], as CPython's.
    static const char *const no_program[] = {""};
    script.argc = opt->argv_first < opt->argc ? opt->argc - opt->argv_first : 1;
    script.argv = opt->argv_first < opt->argc ? opt->argv + opt->argv_first : no_program;
    script.out = &qv_sys_stdout_print;
    script.err = &qv_plat_print;
    int status = run_script(&script);
    hosted_console.flush();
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
        return bad == 1 ? 0 : bad; // 1: --help
    }
    if (opt.code_from_stdin) {
        opt.code = read_stdin_text();
        if (opt.code == nullptr) {
            fprintf(stderr, "quorrel: cannot read the program from standard input\n");
            return 1;
        }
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
    if (opt.code_from_stdin) {
        free((void *)opt.code);
    }
    if (status < 0) {
        fprintf(stderr, "quorrel: cannot start the interpreter thread\n");
        return 1;
    }
    return status;
}
