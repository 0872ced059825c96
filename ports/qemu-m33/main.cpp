// quorrel on the emulated board: runs one Python file (or -c CODE) named on
// QEMU's semihosting command line, as the host quorrel does:
//
//   quorrel [--dis] [--stats] FILE.py [ARGS...]
//   quorrel [--dis] [--stats] -c CODE [ARGS...]
//
// Semihosting hands over the arguments joined by spaces, so an argument with
// a space or a quote in it comes quoted as a POSIX shell would take it
// (qemu_run.py does this). The program's output goes to standard output, an
// uncaught exception's traceback to standard error with exit status 1,
// SystemExit ends with its code, and bad options print the usage with status 2.
#include <string.h>

#include "ports/hosted/hosted.h"
#include "ports/qemu-m33/board.h"
#include "ports/qemu-m33/semihosting.h"
#include "py/print.h"
#include "shared/runtime/run_script.h"
#include "supervisor/port_heap.h"

namespace {

const qv_print_t *const err = &qv_plat_print;

void usage() {
    qv_print_str(err, "usage: quorrel [--dis] [--stats] FILE.py [ARGS...]\n"
                      "       quorrel [--dis] [--stats] -c CODE [ARGS...]\n"
                      "  --dis        print the bytecode instead of running it\n"
                      "  --stats      print the GC heap's size and use on stderr at the end\n");
}

constexpr size_t MAX_CMDLINE = 4096;
constexpr int MAX_ARGS = 128;
char cmdline[MAX_CMDLINE];
char *args[MAX_ARGS];

// Splits the command line in place into words: quotes group, a backslash
// takes the next character as it is (not within single quotes). Returns the
// number of words, or -1 for an unfinished quote or too many words.
int split_words(char *text, char **words) {
    int count = 0;
    char *in = text;
    for (;;) {
        while (*in == ' ') {
            ++in;
        }
        if (*in == '\0') {
            return count;
        }
        if (count == MAX_ARGS) {
            return -1;
        }
        char *out = in;
        words[count++] = out;
        char quote = 0;
        while (*in != '\0' && (quote != 0 || *in != ' ')) {
            char c = *in++;
            if (quote == 0 && (c == '\'' || c == '"')) {
                quote = c;
            } else if (c == quote) {
                quote = 0;
            } else if (c == '\\' && quote != '\'' && *in != '\0') {
                *out++ = *in++;
            } else {
                *out++ = c;
            }
        }
        if (quote != 0) {
            return -1;
        }
        bool last = *in == '\0';
        *out = '\0';
        if (last) {
            return count;
        }
        ++in;
    }
}

const char *strerror_text(int error) {
    switch (error) {
        case 2:
            return "No such file or directory";
        case 13:
            return "Permission denied";
        default:
            return "Input/output error";
    }
}

void print_decimal(const char *label, uint64_t value) {
    char digits[21];
    char *p = digits + sizeof(digits) - 1;
    *p = '\0';
    do {
        *--p = char('0' + value % 10);
        value /= 10;
    } while (value != 0);
    qv_printf(err, "%s%s\n", label, p);
}

// 0 when the command line is good, else the exit status (2).
int parse_options(int argc, char **argv, run_script_t *script) {
    int i = 1;
    for (; i < argc; ++i) {
        const char *arg = argv[i];
        if (strcmp(arg, "--stats") == 0) {
            script->stats = true;
        } else if (strcmp(arg, "--dis") == 0) {
            script->disassemble = true;
        } else if (strcmp(arg, "-c") == 0) {
            if (i + 1 >= argc) {
                qv_print_str(err, "quorrel: -c needs the code to run\n");
                usage();
                return 2;
            }
            script->code = argv[i + 1];
            break;
        } else if (strcmp(arg, "-h") == 0 || strcmp(arg, "--help") == 0) {
            usage();
            return 2;
        } else if (arg[0] == '-' && arg[1] != '\0') {
            qv_printf(err, "quorrel: unknown option %s\n", arg);
            usage();
            return 2;
        } else {
            script->file = arg;
            break;
        }
    }
    if (i >= argc) {
        usage();
        return 2;
    }
    script->argc = argc - i;
    script->argv = argv + i;
    return 0;
}

} // namespace

int board_main() {
    int argc = semihosting_get_cmdline(cmdline, sizeof(cmdline)) < 0 ? -1 : split_words(cmdline, args);
    if (argc < 0) {
        qv_print_str(err, "quorrel: the command line is too long or has an unfinished quote\n");
        return 2;
    }
    run_script_t script = {};
    script.out = &qv_sys_stdout_print;
    script.err = err;
    int status = parse_options(argc, args, &script);
    if (status != 0) {
        return status;
    }
    if (script.file != nullptr) {
        // As CPython: a script that cannot be opened is a command-line error.
        int handle = semihosting_open(script.file, SEMIHOSTING_READ);
        if (handle < 0) {
            int error = semihosting_errno();
            qv_printf(err, "quorrel: can't open file '%s': [Errno %d] %s\n", script.file, error,
                      strerror_text(error));
            return 2;
        }
        semihosting_close(handle);
    }
    port_heap_init();
    hosted_mount_files();
    status = run_script(&script);
    if (script.stats) {
        // Under QEMU's "-icount shift=0" an instruction takes 1 ns of this
        // clock, so the figure is the number of instructions run.
        print_decimal("board clock ns: ", board_clock_cycles() * (1000000000 / BOARD_CLOCK_HZ));
    }
    semihosting_console_flush();
    return status;
}
