// libFuzzer target: bitmaptools.readinto of a damaged or short file. The
// first bytes choose the bitmap (width, height, depth) and readinto's
// arguments, including combinations it must refuse; the rest is the file.
// Only ValueError, EOFError and MemoryError may come out, and nothing may
// be written outside the bitmap (the sanitizers watch).
//
// The regression corpus is tests/fuzz/corpus/readinto/; test_readinto_fuzz_corpus replays it.
#include "py/objstr.h"
#include "shared-bindings/bitmaptools/__init__.h"
#include "shared-module/displayio/Bitmap.h"
#include "tests/fuzz/codec_fuzz_env.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 4) {
        return 0;
    }
    static const uint8_t depths[] = {1, 2, 4, 8, 16, 32};
    static const int bits_choices[] = {1, 2, 4, 8, 16, 24, 32, 3};
    static const int element_choices[] = {1, 2, 4, 3};
    uint32_t width = data[0] & 0x7F, height = data[1] & 0x1F;
    uint8_t depth = depths[(data[2] & 0x0F) % 6];
    int bits = bits_choices[data[3] & 7];
    int element = element_choices[(data[3] >> 3) & 3];
    codec_fuzz::start();
    qv_obj_t exc = codec_fuzz::attempt([&] {
        auto *bitmap = qv_obj_malloc(displayio_bitmap_t, &displayio_bitmap_type);
        common_hal_displayio_bitmap_construct(bitmap, width, height, depth);
        qv_obj_t file = qv_call_function_1(QV_OBJ_FROM_PTR(&qv_type_bytesio),
                                           qv_obj_new_bytes((const byte *)data + 4, size - 4));
        qv_obj_t args[] = {QV_OBJ_FROM_PTR(bitmap), file, QV_OBJ_NEW_SMALL_INT(bits), QV_OBJ_NEW_SMALL_INT(element),
                           qv_obj_new_bool(data[2] & 0x10), qv_obj_new_bool(data[2] & 0x20),
                           qv_obj_new_bool(data[2] & 0x40)};
        qv_obj_t readinto = qv_load_attr(QV_OBJ_FROM_PTR(&bitmaptools_module), QV_QSTR_readinto);
        qv_call_function_n_kw(readinto, 7, 0, args);
        for (uint32_t y = 0; y < height; y++) {
            for (uint32_t x = 0; x < width; x++) {
                if (common_hal_displayio_bitmap_get_pixel(bitmap, (int16_t)x, (int16_t)y) > bitmap->bitmask) {
                    codec_fuzz::fail("fuzz_readinto", "a pixel beyond the bitmap's depth", QV_OBJ_NULL);
                }
            }
        }
    });
    if (exc != QV_OBJ_NULL && !codec_fuzz::is_expected(exc, {&qv_type_EOFError})) {
        codec_fuzz::fail("fuzz_readinto", "readinto raised an unexpected exception", exc);
    }
    codec_fuzz::finish();
    return 0;
}
