// gifio.GifWriter's Python face.
#include "shared-module/gifio/GifWriter.h"

#include "extmod/vfs.h"
#include "py/argcheck.h"
#include "py/runtime.h"
#include "shared-bindings/displayio/__init__.h"
#include "shared-bindings/util.h"
#include "shared-module/displayio/Bitmap.h"
#include "shared/runtime/context_manager_helpers.h"

namespace {

// Turns self into the native struct and raises if the writer was deinitialised. add_frame starts
// here; deinit does not, so a second deinit gets past this layer without an error.
gifio_gifwriter_t *live(qv_obj_t self_in) {
    auto *self = static_cast<gifio_gifwriter_t *>(QV_OBJ_TO_PTR(self_in));
    if (shared_module_gifio_gifwriter_deinited(self)) {
        raise_deinited_error();
    }
    return self;
}

// Checks the numbers and the colour space first, then opens the file, then allocates and
// constructs. A bad argument therefore raises before a path is opened for writing.
qv_obj_t gifwriter_make_new(const qv_obj_type_t *type, size_t n_args, size_t n_kw, const qv_obj_t *all_args) {
    enum { ARG_file, ARG_width, ARG_height, ARG_colorspace, ARG_loop, ARG_dither };
    static const qv_arg_t allowed_args[] = {
        {QV_QSTR_file, QV_ARG_OBJ | QV_ARG_REQUIRED, {.u_rom_obj = QV_ROM_NONE}},
        {QV_QSTR_width, QV_ARG_INT | QV_ARG_REQUIRED, {.u_int = 0}},
        {QV_QSTR_height, QV_ARG_INT | QV_ARG_REQUIRED, {.u_int = 0}},
        {QV_QSTR_colorspace, QV_ARG_OBJ | QV_ARG_REQUIRED, {.u_rom_obj = QV_ROM_NONE}},
        {QV_QSTR_loop, QV_ARG_BOOL, {.u_bool = true}},
        {QV_QSTR_dither, QV_ARG_BOOL, {.u_bool = false}},
    };
    qv_arg_val_t args[QV_ARRAY_SIZE(allowed_args)];
    qv_arg_parse_all_kw_array(n_args, n_kw, all_args, QV_ARRAY_SIZE(allowed_args), allowed_args, args);
    // The file header holds both as 16-bit numbers.
    int width = int(qv_arg_validate_int_range(args[ARG_width].u_int, 1, 65535, QV_QSTR_width));
    int height = int(qv_arg_validate_int_range(args[ARG_height].u_int, 1, 65535, QV_QSTR_height));
    auto colorspace = displayio_colorspace_t(
        tw_enum_value(&displayio_colorspace_type, args[ARG_colorspace].u_obj, QV_QSTR_colorspace));
    qv_obj_t file = args[ARG_file].u_obj;
    // Remembers who opened the file. With a path the writer owns it; with a stream object the
    // caller does, and construct is told which.
    bool own_file = qv_obj_is_str(file);
    if (own_file) {
        // Mode "wb" empties an existing file, so this must stay after the range and enum checks,
        // or a wrong width would cost the user the old contents.
        file = qv_vfs_open(file, "wb");
    }
    auto *self = qv_obj_malloc(gifio_gifwriter_t, &gifio_gifwriter_type);
    // Gives the field a known value before construct runs, as construct may raise part way.
    self->file = QV_OBJ_NULL;
    shared_module_gifio_gifwriter_construct(self, file, width, height, colorspace, args[ARG_loop].u_bool,
                                            args[ARG_dither].u_bool, own_file);
    return QV_OBJ_FROM_PTR(self);
}

qv_obj_t gifwriter_deinit(qv_obj_t self_in) {
    shared_module_gifio_gifwriter_deinit(static_cast<gifio_gifwriter_t *>(QV_OBJ_TO_PTR(self_in)));
    return qv_const_none;
}
QV_DEFINE_CONST_FUN_OBJ_1(gifwriter_deinit_obj, gifwriter_deinit);

// Works out how the caller's pixels are laid out (bytes per pixel, bytes from row to row), proves
// that the buffer covers width by height, and passes the pointer, stride and delay on. The shared
// function gets no buffer length, so the bounds check here is the one this path relies on.
qv_obj_t gifwriter_add_frame(size_t n_args, const qv_obj_t *pos_args, qv_map_t *kw_args) {
    enum { ARG_bitmap, ARG_delay };
    static const qv_arg_t allowed_args[] = {
        {QV_QSTR_bitmap, QV_ARG_OBJ | QV_ARG_REQUIRED, {.u_rom_obj = QV_ROM_NONE}},
        {QV_QSTR_delay, QV_ARG_OBJ, {.u_rom_obj = QV_ROM_NONE}},
    };
    // pos_args[0] is self, which is why the parser below is given n_args - 1 and pos_args + 1.
    gifio_gifwriter_t *self = live(pos_args[0]);
    qv_arg_val_t args[QV_ARRAY_SIZE(allowed_args)];
    qv_arg_parse_all(n_args - 1, pos_args + 1, kw_args, QV_ARRAY_SIZE(allowed_args), allowed_args, args);
    qv_float_t delay = args[ARG_delay].u_obj == qv_const_none
                           ? qv_float_t(0.1)
                           : qv_arg_validate_obj_float_non_negative(args[ARG_delay].u_obj, QV_QSTR_delay, 0);
    // The delay is passed on as a 16-bit count of hundredths. 655 seconds gives 65500, which fits;
    // 656 would give 65600, past 65535, and wrap.
    if (delay > 655) {
        qv_raise_ValueError_varg(QV_ERROR_TEXT("%q must be <= %d"), QV_QSTR_delay, 655);
    }
    // L8 is one byte per pixel; the other colour spaces are read as two.
    size_t bytes_per_pixel = self->colorspace == DISPLAYIO_COLORSPACE_L8 ? 1 : 2;
    qv_obj_t bitmap = args[ARG_bitmap].u_obj;
    qv_buffer_info_t bufinfo;
    qv_get_buffer_raise(bitmap, &bufinfo, QV_BUFFER_READ);
    size_t row_bytes = size_t(self->width) * bytes_per_pixel;
    // Starts from a plain buffer with tightly packed rows; a Bitmap replaces the stride below.
    size_t stride = row_bytes;
    size_t rows = size_t(self->height);
    if (qv_obj_is_type(bitmap, &displayio_bitmap_type)) {
        // A Bitmap's rows start on word boundaries, and its pixels must be
        // the size the colour space reads.
        auto *b = static_cast<displayio_bitmap_t *>(QV_OBJ_TO_PTR(bitmap));
        if (b->bits_per_value != bytes_per_pixel * 8) {
            qv_raise_ValueError_varg(QV_ERROR_TEXT("%q must have %d bits per value"), QV_QSTR_bitmap,
                                     int(bytes_per_pixel * 8));
        }
        // The Bitmap's stride counts 32-bit words. Five 16-bit pixels are 10 bytes but take 3
        // words, so the stride is 12 while row_bytes stays 10. A Bitmap wider than the GIF passes
        // too, and row_bytes then covers just its left columns.
        stride = size_t(b->stride) * 4;
        if (b->width < self->width) {
            rows = 0; // too narrow for any row: treated as a short buffer
        }
    }
    // The last row needs row_bytes, not a whole stride. For 10 by 4 at two bytes per pixel,
    // row_bytes and stride are 20: 80 bytes pass (80 / 20 is 4, and 80 - 60 leaves 20), while 79
    // leave 19 and raise. The order matters: rows == 0 must come first, since rows - 1 would wrap,
    // and the division shows that the subtraction cannot go below zero.
    if (rows == 0 || bufinfo.len / stride < rows - 1 || bufinfo.len - (rows - 1) * stride < row_bytes) {
        qv_raise_msg(&qv_type_IndexError, QV_ERROR_TEXT("bitmap too small for the GIF"));
    }
    // Hundredths, truncated; the nudge keeps a decimal such as 0.05, which the
    // float word holds a little low, at its 5.
    shared_module_gifio_gifwriter_add_frame(self, static_cast<const uint8_t *>(bufinfo.buf), stride,
                                            uint16_t(delay * 100 + qv_float_t(0.001)));
    return qv_const_none;
}
QV_DEFINE_CONST_FUN_OBJ_KW(gifwriter_add_frame_obj, 1, gifwriter_add_frame);

// Entering a with block gives back the writer itself.
QV_DEFINE_CONST_FUN_OBJ_1(gifwriter_enter_obj, qv_identity);

const qv_rom_map_elem_t gifwriter_locals_table[] = {
    {QV_ROM_QSTR(QV_QSTR_add_frame), QV_ROM_PTR(&gifwriter_add_frame_obj)},
    {QV_ROM_QSTR(QV_QSTR_deinit), QV_ROM_PTR(&gifwriter_deinit_obj)},
    {QV_ROM_QSTR(QV_QSTR___enter__), QV_ROM_PTR(&gifwriter_enter_obj)},
    {QV_ROM_QSTR(QV_QSTR___exit__), QV_ROM_PTR(&default___exit___obj)},
};
QV_DEFINE_CONST_DICT(gifwriter_locals_dict, gifwriter_locals_table);

} // namespace

QV_DEFINE_CONST_OBJ_TYPE(gifio_gifwriter_type, QV_QSTR_GifWriter, QV_TYPE_FLAG_NONE, make_new, gifwriter_make_new,
                         locals_dict, &gifwriter_locals_dict);
