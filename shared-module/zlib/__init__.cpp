// zlib.decompress: the output buffer and the choice of decoder.
#include "py/objarray.h"
#include "py/runtime.h"

#include "shared-bindings/zlib/__init__.h"
#include "shared-module/zlib/inflate.h"

void zlib_output_grow(zlib_output_t *out) {
    size_t step = out->alloc / 8 > ZLIB_OUTPUT_STEP ? out->alloc / 8 : ZLIB_OUTPUT_STEP;
    size_t alloc = out->alloc + step;
    if (alloc < out->alloc) {
        m_malloc_fail(SIZE_MAX);
    }
    out->buf = out->buf == nullptr ? (byte *)m_malloc_without_collect(alloc) : (byte *)m_realloc(out->buf, alloc);
    out->alloc = alloc;
}

qv_obj_t common_hal_zlib_decompress(const byte *data, size_t len, qv_int_t wbits) {
    zlib_wrapper_t wrapper = wbits >= 16 ? ZLIB_WRAPPER_GZIP : wbits < 0 ? ZLIB_WRAPPER_RAW : ZLIB_WRAPPER_ZLIB;
    // A first guess of the input's size: small output costs no regrowth.
    zlib_output_t out = {nullptr, 0, QV_ALIGN_UP(len, 16)};
    if (out.alloc != 0) {
        out.buf = (byte *)m_malloc_without_collect(out.alloc);
    }
#if TW_LIBRARY_ZLIB
    int status = zlib_library_inflate(data, len, wrapper, &out);
#else
    int status = portable_inflate(data, len, wrapper, &out);
#endif
    if (status != ZLIB_STATUS_OK) {
        m_free(out.buf);
        qv_raise_type_arg(&qv_type_ValueError, QV_OBJ_NEW_SMALL_INT(status));
    }
    if (out.len == 0) {
        // A bytearray's storage is never null, even when empty.
        m_free(out.buf);
        return qv_obj_new_bytearray(0, nullptr);
    }
    if (out.len != out.alloc) {
        out.buf = (byte *)m_realloc(out.buf, out.len);
    }
    return qv_obj_new_bytearray_by_ref(out.len, out.buf);
}
