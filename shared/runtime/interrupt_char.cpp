#include "shared/runtime/interrupt_char.h"

#include "py/mpstate.h"

volatile int qv_interrupt_char = -1;

void qv_hal_set_interrupt_char(int c) {
    qv_interrupt_char = c;
}

bool qv_hal_is_interrupted(void) {
    return QV_STATE_THREAD(qv_pending_exception) != QV_OBJ_NULL;
}
