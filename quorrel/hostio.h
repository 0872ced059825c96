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
