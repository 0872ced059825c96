// libFuzzer target: the input is a BMP file, as OnDiskBitmap reads it from
// the drive (here from an in-memory stream).
//
// The headers must parse or fail with ValueError (or MemoryError); a file
// that parses must give a pixel for every position asked, including outside
// the bitmap and past the end of the data, and every pixel must go through
// its shader, without crashing or touching memory it does not own.
//
// The regression corpus is tests/fuzz/corpus/bmp/; test_bmp_fuzz_corpus replays it.
#include "py/objstr.h"
#include "shared-module/displayio/ColorConverter.h"
#include "shared-module/displayio/OnDiskBitmap.h"
#include "shared-module/displayio/Palette.h"
#include "tests/fuzz/codec_fuzz_env.h"

namespace {

void shade_every_pixel(displayio_ondiskbitmap_t *bmp) {
    _displayio_colorspace_t rgb565 = {};
    rgb565.depth = 16;
    // Every pixel of a small image; a large one is sampled, since each pixel
    // is a seek and a read.
    int32_t w = bmp->width, h = bmp->height;
    int32_t step_x = w > 48 ? w / 16 : 1, step_y = h > 48 ? h / 16 : 1;
    // Every sampled position, the last row and column, and one beyond each edge.
    for (int32_t y = -1; y <= h; y = y < 0 || y + step_y > h - 1 ? y + 1 : y + step_y) {
        for (int32_t x = -1; x <= w; x = x < 0 || x + step_x > w - 1 ? x + 1 : x + step_x) {
            displayio_input_pixel_t in = {
                common_hal_displayio_ondiskbitmap_get_pixel(bmp, int16_t(x), int16_t(y)), 0, 0, 0, 0, 0};
            displayio_output_pixel_t out = {0, true};
            qv_obj_t shader = bmp->pixel_shader;
            if (qv_obj_is_type(shader, &displayio_palette_type)) {
                displayio_palette_get_color(static_cast<displayio_palette_t *>(QV_OBJ_TO_PTR(shader)), &rgb565, &in,
                                            &out);
            } else {
                displayio_colorconverter_convert(static_cast<displayio_colorconverter_t *>(QV_OBJ_TO_PTR(shader)),
                                                 &rgb565, &in, &out);
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    codec_fuzz::start();
    qv_obj_t exc = codec_fuzz::attempt([&] {
        qv_obj_t file = qv_call_function_1(QV_OBJ_FROM_PTR(&qv_type_bytesio), qv_obj_new_bytes(data, size));
        auto *bmp = qv_obj_malloc(displayio_ondiskbitmap_t, &displayio_ondiskbitmap_type);
        common_hal_displayio_ondiskbitmap_construct(bmp, file);
        if (bmp->width > 32767 || bmp->height > 32767) {
            codec_fuzz::fail("fuzz_bmp", "a size beyond what the scene graph holds", QV_OBJ_NULL);
        }
        shade_every_pixel(bmp);
    });
    if (exc != QV_OBJ_NULL && !qv_obj_exception_match(exc, &qv_type_ValueError) &&
        !qv_obj_exception_match(exc, &qv_type_MemoryError)) {
        codec_fuzz::fail("fuzz_bmp", "unexpected exception", exc);
    }
    codec_fuzz::finish();
    return 0;
}
