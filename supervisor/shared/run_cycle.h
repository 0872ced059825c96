// What the run cycle (main.cpp) shares with the rest of the supervisor: the
// next-code request, the kept traceback, and whether a program runs.
#pragma once

#include <cstdint>

#include "py/obj.h"

// Options of supervisor.set_next_code_file (a bit set).
enum : uint8_t {
    SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_SUCCESS = 1,
    SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_ERROR = 2,
    SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_SUCCESS = 4,
    SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_ERROR = 8,
    SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_RELOAD = 16,
    SUPERVISOR_NEXT_CODE_OPT_NEWLY_SET = 32,
};

// One outer-heap block: the record, then the NUL-terminated strings it
// points to.
struct supervisor_next_code_info_t {
    uint8_t options;
    const char *working_directory; // null: unchanged
    const char *filename;          // empty: no file
};

// Null when no request is pending; freed with port_free.
extern supervisor_next_code_info_t *next_code_configuration;

// The printed traceback of the last program that ended with an exception
// (outer heap, NUL-terminated), or null.
extern char *prev_traceback_string;

int tarnwick_main(void);
// True from the end of start_qv until the run's clean-up.
bool vm_is_running(void);
// Prints what runs now for the status bar: the file's name, "REPL", the
// line, file and type of the last exception, or the idle word.
void supervisor_execution_status(void);

// Set during start-up; USB begins after boot.py (usb_init, then serial_init).
void supervisor_workflow_start(void);
void supervisor_workflow_reset(void);
