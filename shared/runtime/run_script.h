// One run of a Python program as the quorrel command runs it, on whichever
// board the command is built for: a fresh interpreter over the outer heap,
// the program's file (source, or a compiled .qvy module) or code given on
// the command line, the traceback of an uncaught exception and the exit
// status, as CPython would give them.
#pragma once

#include "py/emitglue.h"
#include "py/print.h"

struct run_script_t {
    const char *file;  // the script's path, or null with code
    const char *code;  // source given on the command line (-c) or read from stdin ("-"), or null
    bool code_from_stdin; // code is standard input's text: named <stdin>, argv[0] is "-"
    bool disassemble;  // print the module's bytecode instead of running it
    bool stats;        // print the GC heap's size and use at the end
    // When set, the program is compiled and handed to it (the host's .qvy
    // writer) instead of being run; its result is the exit status.
    int (*compiled)(const qv_raw_code_t *rc, const qv_module_context_t *context);
    // sys.argv: argv[0] is the script or "-c"; with code, argv[1] is the code
    // itself and is left out, as CPython does.
    int argc;
    const char *const *argv;
    const qv_print_t *out; // the bytecode listing
    const qv_print_t *err; // tracebacks, SystemExit texts and the statistics
    // Called after the program (null: none) in the same interpreter, as
    // CPython's -i; its result is the exit status, unless the program
    // ended with SystemExit.
    int (*interactive)(void);
    // Debug builds: the nth allocation of the program fails once (0: none),
    // counted from the interpreter's start (gc_fail_allocation).
    size_t fail_allocation;
};

// Runs the program on the calling thread, whose stack the board's
// port_stack_get_top/limit describe, with the Python stack and the first heap
// area taken from the outer heap (port_heap_init must have run). Returns the
// exit status: 0, SystemExit's code, or 1 after an uncaught exception.
int run_script(const run_script_t *script);
