// The part of a buffer a bus method works on: start and end count elements
// of the buffer's own type (Python slice rules), turned into bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"

struct busio_buffer_slice_t {
    uint8_t *data;
    size_t len; // bytes
};

// access is QV_BUFFER_READ or QV_BUFFER_WRITE; TypeError for an object
// without the buffer protocol.
busio_buffer_slice_t busio_buffer_slice(qv_obj_t buffer, qv_int_t start, qv_int_t end, qv_uint_t access);
// The same length rule in elements, for checks that name the argument.
size_t busio_buffer_slice_elements(qv_obj_t buffer, qv_int_t start, qv_int_t end);
