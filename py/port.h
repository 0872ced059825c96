// What the interpreter core takes from outside py/.
//
// Every symbol that the core library uses and does not define itself is
// declared here, grouped by who supplies it; the core includes no header of
// the supervisor, the bindings, the ports or the platform. A test
// (tools/check-core-symbols) fails when the core library gains an outside
// symbol that this header does not declare. A supplier's own headers declare
// the same names the same way, or include this one.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "py/obj.h"

struct qv_print_t;
struct qv_reader_t;
struct vstr_t;

// ---- the console ---------------------------------------------------------------
// Each program's console layer: the board's serial console
// (supervisor/shared/console_streams.cpp), the host programs' (ports/hosted).

// sys.stdin, sys.stdout and sys.stderr.
extern const qv_obj_base_t qv_sys_stdin_obj;
extern const qv_obj_base_t qv_sys_stdout_obj;
extern const qv_obj_base_t qv_sys_stderr_obj;
// The console (cooked: LF becomes CR LF) and the sys.stdout stream.
extern const qv_print_t qv_plat_print;
extern const qv_print_t qv_sys_stdout_print;
// Reads one line for input() into line (without the newline): 0 when a line
// was read, QV_INPUT_EOF at end of input, QV_INPUT_INTERRUPTED on Ctrl-C.
enum { QV_INPUT_EOF = -1, QV_INPUT_INTERRUPTED = -2 };
int qv_hal_input_line(vstr_t *line);

// ---- files and modules ---------------------------------------------------------
// The virtual filesystem (extmod/vfs.cpp, extmod/vfs_reader.cpp) and the
// modules outside the core.

// open().
extern const qv_obj_fun_builtin_var_t qv_vfs_open_obj;
// What import finds at path: 0 nothing, 1 a directory, 2 a file.
int qv_vfs_import_stat(const char *path);
// A reader over a file opened "rb" through the virtual filesystem; raises
// OSError when the file cannot be opened or read.
void qv_reader_new_file(qv_reader_t *reader, qstr filename);
// The program's own built-in modules, looked up after the interpreter's
// (non-extensible) ones: the board's drive, hardware and supervisor modules
// in build/tarnwick, the portable ones in the host programs. Each program
// defines it once (its modules.cpp), as a constant dictionary over a ROM
// table.
extern const qv_obj_dict_t qv_port_builtin_module_map;
// json (extmod/modjson.cpp), one of the interpreter's own modules.
extern const qv_obj_module_t json_module;

// ---- memory --------------------------------------------------------------------
// The outer heap (supervisor/port_heap.h, each port's): room for the collected
// heap's areas, and the roots it holds.

void *port_malloc(size_t size, bool dma_capable);
void port_free(void *ptr);
// The largest region the outer heap can give now.
size_t gc_get_max_new_split();
// Marks the port's own roots (a full collection calls it).
void port_gc_collect(void);

// ---- background work and interrupts ----------------------------------------------
// The supervisor's callback queue (supervisor/shared/background_callback.h),
// the board's interrupt mask (shared-bindings/microcontroller) and wake-up
// (supervisor/port.h).

struct background_callback;
// The first queued record, or null (changed only with interrupts disabled).
extern background_callback *background_callback_queue_head;
// Whether anything is queued: one load, for the interpreter's check points,
// which call background_callback_run_all only then.
static inline bool background_callback_pending(void) {
    return __atomic_load_n(&background_callback_queue_head, __ATOMIC_RELAXED) != nullptr;
}
// Runs everything queued before the call.
void background_callback_run_all(void);
// Marks the data of every queued record as a root for the collector.
void background_callback_gc_collect(void);
void common_hal_mcu_disable_interrupts(void);
void common_hal_mcu_enable_interrupts(void);
// Wakes the main thread from any context (a Ctrl-C arrived).
void port_wake_main_task(void);

// ---- faults and the log ------------------------------------------------------------
// The supervisor's safe mode (supervisor/shared/safe_mode.cpp), each port's
// last resort and the RTOS's kernel log.

// The collector was asked for memory while no heap exists: restarts the
// board in safe mode.
[[noreturn]] void qv_port_gc_alloc_outside_vm(void);
// A jump found no handler.
extern "C" [[noreturn]] void nlr_jump_fail(void *val);
void printk(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
