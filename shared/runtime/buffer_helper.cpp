#include "shared/runtime/buffer_helper.h"

void normalize_buffer_bounds(qv_int_t *start, qv_int_t end, size_t *length) {
    qv_int_t len = (qv_int_t)*length;
    if (end < 0) {
        end += len;
    } else if (end > len) {
        end = len;
    }
    if (*start < 0) {
        *start += len;
    }
    // Still below 0 (or beyond the end) the range would leave the buffer.
    if (*start < 0) {
        *start = 0;
    } else if (*start > len) {
        *start = len;
    }
    *length = end > *start ? (size_t)(end - *start) : 0;
}
