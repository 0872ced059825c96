/*
 * Turns a Python buffer with bounds counted in elements into a byte pointer and byte length, or
 * just an element count.
 */
#include "shared-bindings/busio/buffer_slice.h"

#include "py/binary.h"
#include "shared/runtime/buffer_helper.h"

namespace {

size_t element_size(const qv_buffer_info_t &info) {
    size_t size = qv_binary_get_size('@', char(info.typecode), nullptr);
    // A typecode of size 0 counts as bytes, which keeps the divisions below from dividing by zero.
    return size ? size : 1;
}

} // namespace

busio_buffer_slice_t busio_buffer_slice(qv_obj_t buffer, qv_int_t start, qv_int_t end, qv_uint_t access) {
    qv_buffer_info_t info;
    qv_get_buffer_raise(buffer, &info, access);
    size_t size = element_size(info);
    size_t length = info.len / size;
    normalize_buffer_bounds(&start, end, &length);
    // Ten 2-byte elements, start 3, end 7: info.len 20 gives length 10, then 4, so the result is 8
    // bytes from offset 6.
    return {static_cast<uint8_t *>(info.buf) + size_t(start) * size, length * size};
}

size_t busio_buffer_slice_elements(qv_obj_t buffer, qv_int_t start, qv_int_t end) {
    qv_buffer_info_t info;
    qv_get_buffer_raise(buffer, &info, QV_BUFFER_READ);
    size_t length = info.len / element_size(info);
    normalize_buffer_bounds(&start, end, &length);
    return length;
}
