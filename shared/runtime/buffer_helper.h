// Slicing a byte buffer by Python-style start and end arguments.
#pragma once

#include "py/misc.h"

// For a buffer of *length bytes: a negative end counts from the end and an
// end beyond the buffer is clamped to it; a negative start counts from the
// end, and start is then clamped to 0 .. *length, so the range always lies
// inside the buffer. *length becomes end - start, or 0 when that is negative.
void normalize_buffer_bounds(qv_int_t *start, qv_int_t end, size_t *length);
