// The host's files and terminal, for the quorrel program only.
//
// This is the one place where quorrel reaches host files: a volume of host
// files mounted at "/" (open, import and the script itself go through the
// board's virtual filesystem and file objects to it), and the sinks for
// standard output and standard error. Firmware code never includes it.
#pragma once

#include "py/print.h"

// Standard output (buffered; flushed at exit) and standard error.
extern const qv_print_t quorrel_stdout_print;
extern const qv_print_t quorrel_stderr_print;
void quorrel_flush_stdout();

// Mounts the host's files at "/" as the only volume and the current one, so
// that open() and import reach host files through the virtual filesystem:
// relative paths from the working directory, absolute paths as they are.
void quorrel_mount_host_files();

// The friendly REPL on this terminal (its own line editing, Ctrl-C as a key
// while code runs) in the interpreter that exists now; returns the exit
// status: 0 after Ctrl-D at the prompt, or SystemExit's code.
int quorrel_repl();
