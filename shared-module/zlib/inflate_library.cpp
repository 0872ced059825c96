// zlib.decompress's decoder over the installed zlib library, in builds that
// link it (TW_LIBRARY_ZLIB).
#include "shared-module/zlib/inflate.h"

#if TW_LIBRARY_ZLIB

#include <zlib.h>

namespace {

// The library's own state and window come from the collected heap; a
// failure comes back as Z_MEM_ERROR instead of jumping through its frames.
voidpf heap_alloc(voidpf opaque, uInt items, uInt size) {
    size_t total;
    if (__builtin_mul_overflow((size_t)items, (size_t)size, &total)) {
        return Z_NULL;
    }
    return m_malloc_maybe(total);
}

void heap_free(voidpf opaque, voidpf address) {
    m_free(address);
}

} // namespace

int zlib_library_inflate(const byte *in, size_t len, zlib_wrapper_t wrapper, zlib_output_t *out) {
    // The widest window serves every stream: the library is told only which
    // header to expect.
    static const int window_bits[] = {-MAX_WBITS, MAX_WBITS, MAX_WBITS + 16};
    z_stream zs = {};
    zs.zalloc = heap_alloc;
    zs.zfree = heap_free;
    if (inflateInit2(&zs, window_bits[wrapper]) != Z_OK) {
        m_malloc_fail(sizeof(zs));
    }
    zs.next_in = (Bytef *)in;
    zs.avail_in = (uInt)len;
    int status;
    for (;;) {
        if (out->len == out->alloc) {
            zlib_output_grow(out);
        }
        zs.next_out = out->buf + out->len;
        zs.avail_out = (uInt)(out->alloc - out->len);
        int result = inflate(&zs, Z_NO_FLUSH);
        out->len = out->alloc - zs.avail_out;
        if (result == Z_STREAM_END) {
            status = ZLIB_STATUS_OK;
            break;
        }
        if (result == Z_MEM_ERROR) {
            inflateEnd(&zs);
            m_malloc_fail(0);
        }
        // Without an error the library stops only when the output is full or
        // the input used up; the latter means the stream was cut short.
        if ((result == Z_OK || result == Z_BUF_ERROR) && zs.avail_out == 0) {
            continue;
        }
        status = result == Z_OK || result == Z_BUF_ERROR ? ZLIB_STATUS_TRUNCATED : ZLIB_STATUS_DATA_ERROR;
        break;
    }
    inflateEnd(&zs);
    return status;
}

#endif
