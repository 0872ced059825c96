// The Python stack: frames bumped off one region, freed by position.
#include "py/mpstate.h"
#include "py/objexcept.h"
#include "py/pystack.h"

#define PYSTACK_ALIGN (8)

void qv_pystack_init(void *start, void *end) {
    QV_STATE_THREAD(pystack_start) = (byte *)start;
    QV_STATE_THREAD(pystack_end) = (byte *)end;
    QV_STATE_THREAD(pystack_cur) = (byte *)start;
}

void *qv_pystack_alloc(size_t n_bytes) {
    byte *cur = QV_STATE_THREAD(pystack_cur);
    size_t room = (size_t)(QV_STATE_THREAD(pystack_end) - cur);
    // Compare before rounding, so that a huge request cannot wrap around.
    if (n_bytes > room || QV_ALIGN_UP(n_bytes, (size_t)PYSTACK_ALIGN) > room) {
        qv_raise_msg(&qv_type_RuntimeError, QV_ERROR_TEXT("pystack exhausted"));
    }
    QV_STATE_THREAD(pystack_cur) = cur + QV_ALIGN_UP(n_bytes, (size_t)PYSTACK_ALIGN);
    return cur;
}

void qv_pystack_free(void *ptr) {
    QV_ASSERT((byte *)ptr >= QV_STATE_THREAD(pystack_start) && (byte *)ptr <= QV_STATE_THREAD(pystack_cur));
    QV_STATE_THREAD(pystack_cur) = (byte *)ptr;
}

size_t qv_pystack_usage() {
    return (size_t)(QV_STATE_THREAD(pystack_cur) - QV_STATE_THREAD(pystack_start));
}

size_t qv_pystack_limit() {
    return (size_t)(QV_STATE_THREAD(pystack_end) - QV_STATE_THREAD(pystack_start));
}
