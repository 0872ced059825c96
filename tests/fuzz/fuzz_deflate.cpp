// libFuzzer target: the input is DEFLATE data, the first byte choosing the
// wrapper (raw, zlib or gzip) and the rest the stream.
//
// Two decoders serve zlib.decompress: the zlib library on the simulated
// board and our own on the board. Both must accept exactly the same streams
// and produce the same bytes, and refuse everything else with a negative
// status; zlib.decompress itself must return them or raise ValueError or
// MemoryError; nothing may crash, hang or touch memory it does not own.
//
// The regression corpus is tests/fuzz/corpus/deflate/; test_deflate_fuzz_corpus replays it.
#include <string.h>

#include "py/objarray.h"

#include "shared-bindings/zlib/__init__.h"
#include "shared-module/zlib/inflate.h"
#include "tests/fuzz/codec_fuzz_env.h"

namespace {

// A decoder's output and status.
struct result_t {
    int status = 0;
    zlib_output_t out = {nullptr, 0, 0};
};

template <typename Decoder> result_t decode(Decoder decoder, const byte *in, size_t len, zlib_wrapper_t wrapper) {
    result_t r;
    qv_obj_t exc = codec_fuzz::attempt([&] { r.status = decoder(in, len, wrapper, &r.out); });
    if (exc != QV_OBJ_NULL) {
        if (!qv_obj_exception_match(exc, &qv_type_MemoryError)) {
            codec_fuzz::fail("fuzz_deflate", "a decoder raised", exc);
        }
        r.status = 1; // out of memory: no verdict
    } else if (r.status != ZLIB_STATUS_OK && r.status != ZLIB_STATUS_DATA_ERROR && r.status != ZLIB_STATUS_TRUNCATED) {
        codec_fuzz::fail("fuzz_deflate", "a decoder returned an unknown status", QV_OBJ_NULL);
    }
    return r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) {
        return 0;
    }
    static const zlib_wrapper_t wrappers[] = {ZLIB_WRAPPER_RAW, ZLIB_WRAPPER_ZLIB, ZLIB_WRAPPER_GZIP};
    static const int wbits[] = {-15, 15, 31};
    unsigned choice = data[0] % 3;
    const byte *in = data + 1;
    size_t len = size - 1;
    codec_fuzz::start();
    result_t library = decode(zlib_library_inflate, in, len, wrappers[choice]);
    result_t portable = decode(portable_inflate, in, len, wrappers[choice]);
    if (library.status != 1 && portable.status != 1) {
        if ((library.status == ZLIB_STATUS_OK) != (portable.status == ZLIB_STATUS_OK)) {
            fprintf(stderr, "library %d, portable %d\n", library.status, portable.status);
            codec_fuzz::fail("fuzz_deflate", "the decoders disagree on the stream", QV_OBJ_NULL);
        }
        if (library.status == ZLIB_STATUS_OK &&
            (library.out.len != portable.out.len ||
             (library.out.len != 0 && memcmp(library.out.buf, portable.out.buf, library.out.len) != 0))) {
            codec_fuzz::fail("fuzz_deflate", "the decoders produce different bytes", QV_OBJ_NULL);
        }
    }
    qv_obj_t exc = codec_fuzz::attempt([&] { common_hal_zlib_decompress(in, len, wbits[choice]); });
    if (exc != QV_OBJ_NULL && !qv_obj_exception_match(exc, &qv_type_ValueError) &&
        !qv_obj_exception_match(exc, &qv_type_MemoryError)) {
        codec_fuzz::fail("fuzz_deflate", "zlib.decompress raised", exc);
    }
    codec_fuzz::finish();
    return 0;
}
