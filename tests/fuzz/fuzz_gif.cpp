// libFuzzer target: the input is a GIF file.
//
// gifio.OnDiskGif plays it from an in-memory stream, every frame and then
// the first again, with 16-bit colours or a palette as the first byte picks:
// only ValueError, OSError, RuntimeError or MemoryError may come out; never
// a crash, a hang or a touch of memory it does not own.
//
// The regression corpus is tests/fuzz/corpus/gif/; test_images_fuzz_corpus replays it.
#include "py/objstr.h"
#include "shared-module/gifio/OnDiskGif.h"

#include "tests/fuzz/codec_fuzz_env.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) {
        return 0;
    }
    codec_fuzz::start();
    qv_obj_t exc = codec_fuzz::attempt([&] {
        qv_obj_t stream = qv_call_function_1(QV_OBJ_FROM_PTR(&qv_type_bytesio), qv_obj_new_bytes(data + 1, size - 1));
        auto *gif = qv_obj_malloc_with_finaliser(gifio_ondiskgif_t, &gifio_ondiskgif_type);
        gif->gif = nullptr;
        gif->bitmap = nullptr;
        shared_module_gifio_ondiskgif_construct(gif, stream, (data[0] & 1) != 0);
        for (int32_t n = 0; n <= gif->frame_count && n < 64; ++n) {
            shared_module_gifio_ondiskgif_next_frame(gif);
        }
        shared_module_gifio_ondiskgif_deinit(gif);
    });
    if (exc != QV_OBJ_NULL && !codec_fuzz::is_expected(exc, {&qv_type_OSError})) {
        codec_fuzz::fail("fuzz_gif", "unexpected exception", exc);
    }
    codec_fuzz::finish();
    return 0;
}
