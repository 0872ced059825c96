// The Python stack: a bump allocator for interpreter frames.
//
// One region per run (from the outer heap), used strictly as a stack of
// 8-byte-aligned frames: qv_pystack_free(p) releases p and everything
// allocated after it. A non-local jump restores the position saved in its
// handler buffer, so frames abandoned by an exception are released too.
// The collector scans the used part (start .. cur) as roots.
#pragma once

#include "py/misc.h"

void qv_pystack_init(void *start, void *end);
// Raises RuntimeError "pystack exhausted" when the frame does not fit.
void *qv_pystack_alloc(size_t n_bytes);
void qv_pystack_free(void *ptr);
size_t qv_pystack_usage();
size_t qv_pystack_limit();
