// The Python stack: a bump allocator for interpreter frames.
//
// One region per run (from the outer heap), used strictly as a stack of
// 8-byte-aligned frames: qv_pystack_free(p) releases p and everything
// allocated after it. A non-local jump restores the position saved in its
// handler buffer, so frames abandoned by an exception are released too.
// The collector scans the used part (start .. cur) as roots.
#pragma once

#include "py/misc.h"
#include "py/mpstate.h"

void qv_pystack_init(void *start, void *end);
// Bytes qv_pystack_alloc(n_bytes) takes.
inline size_t qv_pystack_block_size(size_t n_bytes) {
    return QV_ALIGN_UP(n_bytes, (size_t)8);
}
[[noreturn]] void qv_pystack_raise_exhausted();
// Raises RuntimeError "pystack exhausted" when the frame does not fit.
// Inline: every call from bytecode takes a frame.
inline void *qv_pystack_alloc(size_t n_bytes) {
    byte *cur = QV_STATE_THREAD(pystack_cur);
    size_t room = (size_t)(QV_STATE_THREAD(pystack_end) - cur);
    // Compare before rounding, so that a huge request cannot wrap around.
    if (QV_UNLIKELY(n_bytes > room || qv_pystack_block_size(n_bytes) > room)) {
        qv_pystack_raise_exhausted();
    }
    QV_STATE_THREAD(pystack_cur) = cur + qv_pystack_block_size(n_bytes);
    return cur;
}
inline void qv_pystack_free(void *ptr) {
    QV_ASSERT((byte *)ptr >= QV_STATE_THREAD(pystack_start) && (byte *)ptr <= QV_STATE_THREAD(pystack_cur));
    QV_STATE_THREAD(pystack_cur) = (byte *)ptr;
}
// Sets the position: for the interpreter loop, which after a jump (that put
// the position back to where it was at the push) continues in a frame it
// pushed later, or leaves such a frame.
void qv_pystack_set_cur(void *ptr);
size_t qv_pystack_usage();
size_t qv_pystack_limit();
