// build/tarnwick: the simulated board as a process pair.
//
// The parent process is the board itself: it parses the options, puts the
// user's terminal into raw mode (or makes the pseudo-terminals), and keeps
// what survives a reset: the console and data ports and the flash file's
// name. The firmware runs in a child process, as the RTOS's main thread;
// sys_reboot ends the child with SIM_EXIT_STATUS_RESET and the parent starts
// a fresh one over the same flash, console and drive folder, so a reset
// clears all of RAM as on the board. The child ending with 0 (tarnwick_main
// returned, or the quit key) ends the simulator; any other end is reported
// and ends it with a failure status.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "display_window.h"

#include <sim/flash.h>
#include <sim/board.h>
#include <sim/display.h>
#include <sim/gpio.h>
#include <sim/harness.h>
#include <sim/serial_port.h>
#include <sim/usb_host.h>

// The RTOS entry of ports/zephyr/main.cpp, renamed for the host.
int sim_firmware_main(void);

namespace {

constexpr int QUIT_KEY = 0x1D; // Ctrl-]

// The strings are literals or point into argv, so nothing here is owned or freed, and they stay
// valid in each forked firmware process.
struct options_t {
    bool console_pty = false;
    const char *flash = "tarnwick-flash.bin";
    const char *drive_mount = "tarnwick-drive";
    const char *log = "tarnwick.log";
    const char *gpio_log = nullptr;
    const char *display_png = nullptr;
    bool display_window = false;
    bool seeded = false;
    bool dump_usb_descriptors = false;
    uint64_t seed = 0;
};

// The stream is the caller's choice: --help prints to stdout, a bad command line to stderr.
void usage(FILE *out) {
    fprintf(out,
            "usage: tarnwick [OPTIONS]\n"
            "The Tarnwick board, simulated: the firmware boots, runs boot.py and code.py from its drive\n"
            "and gives a REPL on its console.\n"
            "\n"
            "  --console terminal  the console is this terminal, in raw mode (the default);\n"
            "                      Ctrl-] quits the simulator and restores the terminal\n"
            "  --console pty       the console is a new pseudo-terminal: its path is printed\n"
            "                      (\"console: PATH\") and linked as tarnwick-console here; attach\n"
            "                      any serial program (tio, picocom, pyserial); Ctrl-C or a\n"
            "                      signal stops the simulator\n"
            "  --flash FILE        the flash chip's image (default tarnwick-flash.bin); made blank\n"
            "                      on first use, so the first boot formats the drive; while the\n"
            "                      simulator is stopped, mtools read it directly (mdir -i FILE ::)\n"
            "  --drive-mount DIR   where the USB drive is exported while the firmware runs, as\n"
            "                      DIR/disk.img (partition table and partition) and DIR/part1.img\n"
            "                      (default tarnwick-drive); \"\" for no export\n"
            "  --log FILE          the kernel log (default tarnwick.log; \"-\" for stderr)\n"
            "  --seed N            repeatable random numbers from seed N (formatted drives repeat)\n"
            "  --gpio-log FILE     append every change of a pin's level (the status LED's blinks)\n"
            "                      to FILE, one JSON line each: {\"ms\": uptime, \"pin\": \"P0_06\", \"level\": 1}\n"
            "  --display-png DIR   write every update of every panel (a change, then 5 ms of quiet,\n"
            "                      or 100 ms of changes; an e-paper refresh) as DIR/NAME-NNNNNN.png,\n"
            "                      numbered on from the files already there\n"
            "  --display-window    show the panels live in a window, scaled up (SDL2; X11 or\n"
            "                      Wayland, also a virtual X server); without a display it says so\n"
            "                      and runs on\n"
            "  --dump-usb-descriptors\n"
            "                      boot until USB starts (after boot.py), print its descriptors\n"
            "                      as lines of hex bytes and exit\n"
            "  --help              this text\n"
            "\n"
            "The data serial port, when boot.py enables it, is a pseudo-terminal too (\"data: PATH\",\n"
            "linked as tarnwick-data), and so is each board UART the board description puts on one\n"
            "(\"uart7: PATH\", linked as tarnwick-uart on the default board). A reset of the board\n"
            "(microcontroller.reset(), a fault) restarts the firmware with the same flash, ports and\n"
            "drive folder. SIGUSR1 sent to the simulator presses the board's reset button (during the\n"
            "first second after a start, while the LED blinks yellow, it makes the next start enter\n"
            "safe mode).\n");
}

// 0, or the exit status for a bad command line (2) or --help (0) plus 1.
int parse_options(int argc, char **argv, options_t *opt) {
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        // Only a peek: null for the last argument, and not consumed until the option is known to
        // take a value.
        const char *value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0) {
            usage(stdout);
            return 1;
        }
        if (strcmp(arg, "--dump-usb-descriptors") == 0) {
            opt->dump_usb_descriptors = true;
            continue;
        }
        if (strcmp(arg, "--display-window") == 0) {
            opt->display_window = true;
            continue;
        }
        // Settled before the value is looked at, so a mistyped last option is reported as unknown
        // and not as lacking a value.
        bool takes_value = strcmp(arg, "--console") == 0 || strcmp(arg, "--flash") == 0 ||
                           strcmp(arg, "--drive-mount") == 0 || strcmp(arg, "--log") == 0 ||
                           strcmp(arg, "--seed") == 0 || strcmp(arg, "--gpio-log") == 0 ||
                           strcmp(arg, "--display-png") == 0;
        if (!takes_value) {
            fprintf(stderr, "tarnwick: unknown option %s\n", arg);
            usage(stderr);
            return 3;
        }
        if (value == nullptr) {
            fprintf(stderr, "tarnwick: %s needs a value\n", arg);
            usage(stderr);
            return 3;
        }
        // Steps over the value, so the loop does not read it as an option, even when it begins
        // with dashes.
        ++i;
        if (strcmp(arg, "--console") == 0) {
            if (strcmp(value, "pty") != 0 && strcmp(value, "terminal") != 0) {
                fprintf(stderr, "tarnwick: --console is terminal or pty, not %s\n", value);
                return 3;
            }
            opt->console_pty = strcmp(value, "pty") == 0;
        } else if (strcmp(arg, "--flash") == 0) {
            opt->flash = value;
        } else if (strcmp(arg, "--drive-mount") == 0) {
            opt->drive_mount = value;
        } else if (strcmp(arg, "--log") == 0) {
            opt->log = value;
        } else if (strcmp(arg, "--gpio-log") == 0) {
            opt->gpio_log = value;
        } else if (strcmp(arg, "--display-png") == 0) {
            opt->display_png = value;
        } else {
            // This branch is --seed by elimination. An option newly added to takes_value needs a
            // branch of its own above, or its value would be parsed as the seed.
            char *end;
            errno = 0;
            // Base 0 accepts C notation: 16, 0x10 and 020 all give sixteen. An overflow shows only
            // in errno, hence the clearing beforehand; end == value catches text without any
            // digits, and *end catches trailing characters as in 12x.
            opt->seed = strtoull(value, &end, 0);
            if (errno != 0 || *end != '\0' || end == value) {
                fprintf(stderr, "tarnwick: --seed needs a number, not %s\n", value);
                return 3;
            }
            opt->seeded = true;
        }
    }
    return 0;
}

// ---- the host ends of the serial ports -------------------------------------------------------

struct termios saved_terminal;
// True only while saved_terminal holds settings that still have to be put back.
bool terminal_is_raw;

// May be called repeatedly: run_board, main and the exit handler all do so, and the flag turns the
// later calls into no-ops. TCSAFLUSH also discards typed input that nobody has read yet, so it
// does not spill into the shell.
void restore_terminal() {
    if (terminal_is_raw) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_terminal);
        terminal_is_raw = false;
    }
}

void make_terminal_raw() {
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved_terminal) != 0) {
        return; // input from a pipe or a file reaches the board as it is
    }
    // Works on a copy, because saved_terminal must keep the user's settings. Raw mode stops the
    // terminal from turning Ctrl-C into SIGINT, so that key arrives as an ordinary byte for the
    // firmware.
    struct termios raw = saved_terminal;
    cfmakeraw(&raw);
    if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw) == 0) {
        terminal_is_raw = true;
        // Covers exits that bypass the explicit calls, such as a failure in main after this point.
        // Firmware processes inherit the handler through fork, but run_firmware leaves with _exit,
        // which does not run it.
        atexit(restore_terminal);
    }
}

// ---- the firmware process --------------------------------------------------------------------

struct child_setup_t {
    // These point at locals of main. The child can follow them because fork gives it a copy of the
    // parent's stack.
    const options_t *opt;
    // run_firmware reads this only with --console pty; in terminal mode it uses the standard
    // descriptors instead.
    SimPty *console; // its master, or the terminal's descriptors
    SimPty *data;
};

// Adapts the firmware's entry to the signature that sim_main_thread_run expects.
int firmware_thread(void *) {
    return sim_firmware_main();
}

// The body of one firmware process, from fork to exit. Everything set up here is made anew after
// each reset, and each failure ends with status 1, which run_board then passes on.
[[noreturn]] void run_firmware(const child_setup_t *setup) {
    const options_t *opt = setup->opt;
    // The handlers that run_board installed are inherited through fork. With the defaults back in
    // place, these signals end the firmware process instead of merely setting its private copy of
    // stop_signal.
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    signal(SIGHUP, SIG_DFL);
    if (opt->seeded) {
        sim_csrand_seed(opt->seed);
    }
    // Zero selects the default size, the one placed at the board's addresses. The parent never
    // maps the SRAM itself, so each child starts unmapped and gets zeroed memory.
    if (sim_sram_map(0) != 0) {
        _exit(1);
    }
    // Returns a negative error number, unlike the calls that leave the reason in errno, hence the
    // strerror(-err) below.
    int err = flash_sim_open(&flash_sim_qspi, opt->flash, &FLASH_SIM_QSPI_GEOMETRY);
    if (err != 0) {
        fprintf(stderr, "tarnwick: cannot open the flash image %s: %s\n", opt->flash, strerror(-err));
        _exit(1);
    }
    if (opt->console_pty) {
        // A pseudo-terminal's master carries both directions, so it is passed twice. The -1 stands
        // where the terminal console passes its quit key: here Ctrl-C in the simulator's own
        // terminal still works.
        sim_usb_set_cdc_link(0, setup->console->master, setup->console->master, setup->console->path, -1);
    } else {
        sim_usb_set_cdc_link(0, STDIN_FILENO, STDOUT_FILENO, nullptr, QUIT_KEY);
    }
    sim_usb_set_cdc_link(1, setup->data->master, setup->data->master, setup->data->path, -1);
    sim_usb_set_drive_mount(opt->drive_mount[0] != '\0' ? opt->drive_mount : nullptr);
    if (opt->dump_usb_descriptors) {
        sim_usb_set_descriptor_dump(STDOUT_FILENO);
    }
    if (sim_board_start() != 0) {
        _exit(1);
    }
    // Recording and the window come after sim_board_start, because the panels must be attached by
    // then.
    if (opt->display_png && sim_display_record_png(opt->display_png) != 0) {
        fprintf(stderr, "tarnwick: cannot write panel pictures into %s\n", opt->display_png);
        _exit(1);
    }
    if (opt->display_window) {
        sim_display_window_start();
    }
    // Depth 0 picks the default stack depth. The call blocks until the firmware's entry returns,
    // or gives -1 if its thread could not be set up.
    int result = sim_main_thread_run(firmware_thread, nullptr, 0);
    // _exit skips the flushing that exit would do, so buffered output has to be written out here.
    fflush(nullptr);
    // Any nonzero result is folded into 1: a firmware return of 5 reaches the parent as 1, not as
    // a status with a meaning of its own.
    _exit(result == 0 ? 0 : 1);
}

// Written by the handler and read by run_board's loop; zero means that no stop was asked for.
volatile sig_atomic_t stop_signal;
volatile pid_t firmware_pid;

void on_stop_signal(int sig) {
    stop_signal = sig;
}

// The reset button belongs to the board: the firmware process resets itself.
void on_reset_button(int sig) {
    // The pid is zero until the first fork, and kill with pid 0 would signal the simulator's whole
    // process group.
    if (firmware_pid > 0) {
        kill(firmware_pid, SIM_RESET_BUTTON_SIGNAL);
    }
}

// Runs firmware processes until one ends for good; the simulator's status.
int run_board(const child_setup_t *setup) {
    // No SA_RESTART in the zeroed flags: a signal must interrupt waitpid with EINTR, or the loop
    // below would not get to look at stop_signal.
    struct sigaction stop = {};
    stop.sa_handler = on_stop_signal;
    sigaction(SIGINT, &stop, nullptr);
    sigaction(SIGTERM, &stop, nullptr);
    sigaction(SIGHUP, &stop, nullptr);
    struct sigaction reset_button = {};
    reset_button.sa_handler = on_reset_button;
    sigaction(SIM_RESET_BUTTON_SIGNAL, &reset_button, nullptr);
    for (;;) {
        // Output still buffered at the fork would exist in both processes and could be printed
        // twice.
        fflush(nullptr);
        pid_t child = fork();
        if (child < 0) {
            fprintf(stderr, "tarnwick: cannot start the firmware: %s\n", strerror(errno));
            return 1;
        }
        if (child == 0) {
            // Does not return, so the child never reaches the parent's code below.
            run_firmware(setup);
        }
        firmware_pid = child;
        int status;
        while (waitpid(child, &status, 0) < 0) {
            // EINTR also follows a press of the reset button, which just resumes the wait. After a
            // stop signal the child is killed, and the next round of the loop collects it.
            if (errno != EINTR) {
                return 1;
            }
            if (stop_signal != 0) {
                kill(child, SIGKILL);
            }
        }
        // Comes before the child's own status, since a child killed above would otherwise be
        // reported as a crash. The result follows the shell's convention: SIGINT, number 2, gives
        // 130.
        if (stop_signal != 0) {
            return 128 + stop_signal;
        }
        if (WIFEXITED(status)) {
            // The next round forks again from this process, whose open ports and parsed options
            // the old child could not alter.
            if (WEXITSTATUS(status) == SIM_EXIT_STATUS_RESET) {
                continue;
            }
            return WEXITSTATUS(status);
        }
        // Raw mode has to end before the message, or its newline would not return the cursor to
        // the left edge. A firmware ended by SIGSEGV, number 11, gives status 139.
        restore_terminal();
        fprintf(stderr, "tarnwick: the firmware was stopped by signal %d (%s)\n", WTERMSIG(status),
                strsignal(WTERMSIG(status)));
        return 128 + WTERMSIG(status);
    }
}

} // namespace

// Whatever is opened here before run_board is inherited by every firmware process, which is how it
// outlives a reset. The order matters: the ports, the board's description and the retained memory
// must exist before the first fork.
int main(int argc, char **argv) {
    options_t opt;
    int bad = parse_options(argc, argv, &opt);
    if (bad != 0) {
        // Undoes the offset of parse_options: 1 becomes 0 for --help, and 3 becomes 2 for a bad
        // command line.
        return bad - 1;
    }
    if (strcmp(opt.log, "-") != 0 && sim_log_to_file(opt.log) != 0) {
        fprintf(stderr, "tarnwick: cannot write the log to %s: %s\n", opt.log, strerror(errno));
        return 2;
    }
    if (opt.gpio_log != nullptr && sim_gpio_log_to_file(opt.gpio_log) != 0) {
        fprintf(stderr, "tarnwick: cannot write the GPIO log to %s: %s\n", opt.gpio_log, strerror(errno));
        return 2;
    }
    SimPty console, data;
    if (opt.console_pty && !sim_pty_open(&console, "console", "tarnwick-console")) {
        return 1;
    }
    // Opened whatever the options say, because boot.py decides only later, inside the firmware,
    // whether the data port is used.
    if (!sim_pty_open(&data, "data", "tarnwick-data")) {
        return 1;
    }
    // The board's description, with the pseudo-terminals of its serial
    // ports, belongs to the board process: they survive resets.
    if (sim_board_prepare() != 0) {
        return 1;
    }
    if (!opt.console_pty) {
        fprintf(stderr, "tarnwick: the console is this terminal; Ctrl-] quits\r\n");
        make_terminal_raw();
    }
    // The word that carries safe mode across a reset lives outside the
    // firmware processes.
    if (sim_retained_mem_map() != 0) {
        return 1;
    }
    child_setup_t setup = {&opt, &console, &data};
    int status = run_board(&setup);
    restore_terminal();
    if (opt.drive_mount[0] != '\0') {
        // Done once the last firmware process is gone, not between resets, where the next process
        // uses the same folder.
        sim_usb_remove_dead_drive_mount(opt.drive_mount);
    }
    return status;
}
