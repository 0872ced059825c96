// The Python stack: frames bumped off one region, freed by position.
#include "py/mpstate.h"
#include "py/objexcept.h"
#include "py/pystack.h"

void qv_pystack_init(void *start, void *end) {
    QV_STATE_THREAD(pystack_start) = (byte *)start;
    QV_STATE_THREAD(pystack_end) = (byte *)end;
    QV_STATE_THREAD(pystack_cur) = (byte *)start;
}

void qv_pystack_raise_exhausted() {
    qv_raise_msg(&qv_type_RuntimeError, QV_ERROR_TEXT("pystack exhausted"));
}

// Unlike qv_pystack_free, which accepts positions up to the current one, this can also move the
// position upwards, so the assertion allows addresses up to pystack_end.
void qv_pystack_set_cur(void *ptr) {
    QV_ASSERT((byte *)ptr >= QV_STATE_THREAD(pystack_start) && (byte *)ptr <= QV_STATE_THREAD(pystack_end));
    QV_STATE_THREAD(pystack_cur) = (byte *)ptr;
}

size_t qv_pystack_usage() {
    return (size_t)(QV_STATE_THREAD(pystack_cur) - QV_STATE_THREAD(pystack_start));
}

// The whole region in bytes, used or not; limit minus usage is the room qv_pystack_alloc compares
// with.
size_t qv_pystack_limit() {
    return (size_t)(QV_STATE_THREAD(pystack_end) - QV_STATE_THREAD(pystack_start));
}
