// Pending asynchronous events: the exception that Ctrl-C or a reload asks
// the interpreter to raise at its next check point.
#include "py/port.h"
#include "py/runtime.h"

void qv_handle_pending(qv_handle_pending_behaviour_t behaviour) {
    if (behaviour == QV_HANDLE_PENDING_CALLBACKS_ONLY) {
        return; // there is no callback queue of its own here
    }
    // Taken with interrupts masked so that a Ctrl-C arriving meanwhile is
    // not lost between the read and the clear.
    common_hal_mcu_disable_interrupts();
    qv_obj_t pending = QV_STATE_THREAD(qv_pending_exception);
    QV_STATE_THREAD(qv_pending_exception) = QV_OBJ_NULL;
    common_hal_mcu_enable_interrupts();
    if (pending != QV_OBJ_NULL && behaviour == QV_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS) {
        nlr_raise(pending);
    }
}

// Whether the interpreter can take a KeyboardInterrupt (its record is made by
// qv_init), and whether one came before it could: a Ctrl-C in the first
// moments of a run is held until then instead of touching a record that
// does not exist yet. Both change only with interrupts masked; the
// interrupt itself arrives in interrupt context.
static bool interrupt_ready;
static bool interrupt_held;

void qv_sched_set_ready(bool ready) {
    common_hal_mcu_disable_interrupts();
    interrupt_ready = ready;
    bool held = ready && interrupt_held;
    interrupt_held = false;
    if (held) {
        qv_sched_keyboard_interrupt();
    }
    common_hal_mcu_enable_interrupts();
}

void qv_sched_keyboard_interrupt() {
    if (!interrupt_ready) {
        interrupt_held = true;
        return;
    }
    qv_obj_t kbd = QV_OBJ_FROM_PTR(&QV_STATE_VM(qv_kbd_exception));
    qv_obj_exception_clear_traceback(kbd);
    QV_STATE_THREAD(qv_pending_exception) = kbd;
    port_wake_main_task();
}
