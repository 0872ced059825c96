// The host's files and terminal, for the quorrel program only.
//
// This is the one place where quorrel reaches host files: the source reader
// behind import and the script itself (qv_reader_new_file, relative to the
// working directory, as the drive will be on the board), and the sinks for
// standard output and standard error. Firmware code never includes it.
#pragma once

#include "py/print.h"

// Standard output (buffered; flushed at exit) and standard error.
extern const qv_print_t quorrel_stdout_print;
extern const qv_print_t quorrel_stderr_print;
void quorrel_flush_stdout();

// The friendly REPL on this terminal (its own line editing, Ctrl-C as a key
// while code runs) in the interpreter that exists now; returns the exit
// status: 0 after Ctrl-D at the prompt, or SystemExit's code.
int quorrel_repl();

// The built-in `open` and the import machinery's file test, over host files
// relative to the working directory: the stand-in for the drive's virtual
// filesystem in this program. open(file, mode="r", buffering=-1,
// encoding=None) gives a text file (reads give str) or, with "b", a binary
// file (reads give bytes), with read([n]), readline(), readlines(),
// write(s), flush(), close(), iteration by lines and use as a context
// manager.
#include "py/obj.h"
extern const qv_obj_fun_builtin_var_t qv_vfs_open_obj;
// QV_IMPORT_STAT_NO_EXIST 0, QV_IMPORT_STAT_DIR 1, QV_IMPORT_STAT_FILE 2.
int qv_vfs_import_stat(const char *path);
