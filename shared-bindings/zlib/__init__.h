// The zlib module: DEFLATE data, bare or in a zlib or gzip wrapper, inflated
// in one call.
#pragma once

#include "py/obj.h"

extern const qv_obj_module_t zlib_module;

// The decompressed bytes as a bytearray. wbits 16 or more expects a gzip
// header, a negative value bare DEFLATE, anything else a zlib header.
// ValueError carries the decoder's negative status for bad data.
qv_obj_t common_hal_zlib_decompress(const byte *data, size_t len, qv_int_t wbits);
