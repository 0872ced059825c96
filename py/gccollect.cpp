// The full collection: the interpreter's roots, then the firmware's own.
//
// Kept apart from the collector so that the list of roots outside the
// interpreter is in one place.
#include "py/gc.h"
#include "py/mpstate.h"
#include "py/port.h"

// The display slots' objects. Programs without displays (the interpreter's
// own tests) link none and get this empty one; the display slots' own
// definition (supervisor/shared/display.cpp) takes its place.
__attribute__((weak)) void displayio_gc_collect() {
}

// The roots outside the interpreter state and the Python stack.
static void collect_firmware_roots() {
    gc_helper_collect_regs_and_stack();
    // The mount chain's head and the qstr text chunk that is being filled:
    // a fresh chunk has no pool entry pointing at it until its pool exists.
    gc_collect_root(QV_STATE_MOUNT_ROOTS_START, QV_STATE_MOUNT_ROOTS_LEN);
    port_gc_collect();
    background_callback_gc_collect();
    displayio_gc_collect();
}

void gc_collect() {
    if (gc_is_collecting()) {
        return; // a finaliser asked: see py/gc.h
    }
    gc_collect_start();
    collect_firmware_roots();
    if (gc_collect_finalise()) {
        // What a __del__ stored somewhere reachable lives on.
        gc_collect_mark_roots();
        collect_firmware_roots();
    }
    gc_collect_end();
#if QV_DEBUG
    gc_check_heap(); // debug builds check the tables after every collection
#endif
}
