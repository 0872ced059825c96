// Running source: files, REPL lines, pasted blocks and raw-REPL uploads all
// go through parse_compile_execute, which reports how the run ended.
//
// The REPLs speak this protocol on the console (host tools rely on it byte
// for byte):
//   friendly  ">>> " / "... " prompts with the line editor; Ctrl-A raw REPL,
//             Ctrl-B banner, Ctrl-C abandon the line, Ctrl-D soft reboot,
//             Ctrl-E paste mode ("=== " lines, Ctrl-D runs, Ctrl-C drops)
//   raw       "raw REPL; CTRL-B to exit\r\n" then ">"; bytes are collected
//             without echo; Ctrl-D answers "OK", runs them and frames the
//             run as: output, 0x04, error output, 0x04, then ">"; Ctrl-D
//             on nothing soft-reboots; Ctrl-B back to friendly; Ctrl-C
//             drops what was sent
//   raw paste in the raw REPL, 0x05 'A' 0x01 answers "R\x01", the window
//             size (16 bits, little-endian: 128) and one granted window;
//             the host sends at most a window of source bytes per grant,
//             the board grants another (0x01) after reading each window;
//             0x04 ends the source (the board answers 0x04), 0x03 aborts
//             it; then the run is framed as above. "R\x00" means another
//             request than 'A' after 0x05.
#pragma once

#include <cstdint>

#include "py/obj.h"
#include "py/parse.h"

// How a run ended, beside 0 (ran to its end).
enum : int {
    RESULT_FORCED_EXIT = 0x100, // SystemExit (ORed with its code), or a soft reboot
    RESULT_EXCEPTION = 0x200,   // any other uncaught exception but a reload
    RESULT_DEEP_SLEEP = 0x400,
    RESULT_RELOAD = 0x800,
};

struct pyexec_result_t {
    int32_t return_code;
    qv_obj_t exception;     // what ended the run, or QV_OBJ_NULL
    int32_t exception_line; // -1 without a traceback
    char exception_filename[33];
};

typedef enum {
    PYEXEC_MODE_FRIENDLY_REPL = 0,
    PYEXEC_MODE_RAW_REPL = 1,
} pyexec_mode_kind_t;

// Survives soft reboots: a board left in the raw REPL comes back to it.
extern pyexec_mode_kind_t pyexec_mode_kind;

// Source and execution flags of parse_compile_execute.
enum : int {
    SRC_PRINT_EOT = 0x01,    // frame the output with 0x04 bytes (raw REPL)
    SRC_IS_REPL = 0x04,      // an expression statement prints its value
    SRC_FROM_VSTR = 0x10,    // source is a vstr_t *
    SRC_FROM_FILE = 0x20,    // source is a file name (const char *)
    SRC_FROM_READER = 0x40,  // source is a qv_reader_t *
    SRC_NO_INTERRUPT = 0x80, // leave Ctrl-C off while it runs
};

// Compiles and runs source in __main__; prints an uncaught exception's
// traceback on the console. Returns 0 or the RESULT_* code, and fills
// result when it is given.
int parse_compile_execute(const void *source, qv_parse_input_kind_t input_kind, int exec_flags,
                          pyexec_result_t *result);
int pyexec_file(const char *filename, pyexec_result_t *result);
// Each returns 0 to switch to the other REPL, or a RESULT_* code.
int pyexec_friendly_repl(void);
int pyexec_raw_repl(void);

// The banner's version line, defined by each program (the board's, or the
// host interpreter's).
extern const char pyexec_version_line[];
