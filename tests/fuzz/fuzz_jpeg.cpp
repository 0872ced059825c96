// libFuzzer target: the input is a JPEG file.
//
// jpegio.JpegDecoder opens it from a buffer and decodes it at the scale the
// first byte picks into a small bitmap, clipped: only ValueError,
// RuntimeError, OSError or MemoryError may come out; never a crash, a hang
// or a touch of memory it does not own.
//
// The regression corpus is tests/fuzz/corpus/jpeg/; test_images_fuzz_corpus replays it.
#include "py/objstr.h"
#include "shared-module/jpegio/JpegDecoder.h"

#include "tests/fuzz/codec_fuzz_env.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) {
        return 0;
    }
    codec_fuzz::start();
    qv_obj_t source = qv_obj_new_bytes(data + 1, size - 1);
    qv_obj_t exc = codec_fuzz::attempt([&] {
        auto *decoder = qv_obj_malloc_with_finaliser(jpegio_jpegdecoder_t, &jpegio_jpegdecoder_type);
        shared_module_jpegio_jpegdecoder_construct(decoder);
        int width;
        int height;
        shared_module_jpegio_jpegdecoder_open(decoder, source, false, &width, &height);
        auto *bitmap = qv_obj_malloc(displayio_bitmap_t, &displayio_bitmap_type);
        common_hal_displayio_bitmap_construct(bitmap, 48, 40, 16);
        jpegio_decode_args_t args = {};
        args.bitmap = bitmap;
        args.scale = data[0] & 3;
        args.x = 3;
        args.y = 2;
        args.x1 = data[0] >> 4;
        args.y1 = 1;
        args.x2 = 48;
        args.y2 = 40;
        args.skip_source = (data[0] & 4) != 0;
        args.skip_source_index = 0;
        shared_module_jpegio_jpegdecoder_decode(decoder, &args);
        shared_module_jpegio_jpegdecoder_release(decoder);
    });
    if (exc != QV_OBJ_NULL && !codec_fuzz::is_expected(exc, {&qv_type_OSError})) {
        codec_fuzz::fail("fuzz_jpeg", "unexpected exception", exc);
    }
    codec_fuzz::finish();
    return 0;
}
