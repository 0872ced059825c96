// jpegio.JpegDecoder's Python face.
#include "shared-module/jpegio/JpegDecoder.h"

#if TW_LIBRARY_JPEG

#include "extmod/vfs.h"
#include "py/argcheck.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "shared-bindings/util.h"

namespace {

// Takes no arguments; the image comes later through open(), so one decoder can be used for several
// images.
qv_obj_t jpegdecoder_make_new(const qv_obj_type_t *type, size_t n_args, size_t n_kw, const qv_obj_t *args) {
    qv_arg_check_num_sig(n_args, n_kw, QV_OBJ_FUN_MAKE_SIG(0, 0, false));
    // The finaliser frees the library's memory of an image opened and never decoded.
    auto *self = qv_obj_malloc_with_finaliser(jpegio_jpegdecoder_t, &jpegio_jpegdecoder_type);
    shared_module_jpegio_jpegdecoder_construct(self);
    return QV_OBJ_FROM_PTR(self);
}

// Accepts a path, a binary stream or a buffer, and reduces them to an object plus an is_stream
// flag. The returned (width, height) lets the caller make a bitmap of the right size before
// calling decode().
qv_obj_t jpegdecoder_open(qv_obj_t self_in, qv_obj_t source) {
    auto *self = static_cast<jpegio_jpegdecoder_t *>(QV_OBJ_TO_PTR(self_in));
    bool is_stream = true;
    if (qv_obj_is_str(source)) {
        source = qv_vfs_open(source, "rb");
    } else {
        const qv_stream_p_t *stream = qv_get_stream(source);
        // A stream counts only if it can be read and is binary. One that fails this gets a second
        // chance as a buffer, and an object offering both is read as a stream.
        if (stream == nullptr || stream->read == nullptr || stream->is_text) {
            qv_buffer_info_t bufinfo;
            if (!qv_get_buffer(source, &bufinfo, QV_BUFFER_READ)) {
                qv_raise_TypeError_varg(QV_ERROR_TEXT("%q must be a path, a binary stream or a buffer"),
                                        QV_QSTR_data_source);
            }
            // The buffer info is used just to prove that the object has a buffer; the object
            // itself is passed on.
            is_stream = false;
        }
    }
    int width;
    int height;
    // Fills in width and height, which have no value until it returns.
    shared_module_jpegio_jpegdecoder_open(self, source, is_stream, &width, &height);
    qv_obj_t size[2] = {QV_OBJ_NEW_SMALL_INT(width), QV_OBJ_NEW_SMALL_INT(height)};
    return qv_obj_new_tuple(2, size);
}
QV_DEFINE_CONST_FUN_OBJ_2(jpegdecoder_open_obj, jpegdecoder_open);

// A keyed colour: None, or an int.
bool colour_key(qv_obj_t obj, uint32_t *value) {
    // The result tells whether there is a key at all, since 0 is a valid colour and cannot stand
    // for none. On None, *value is left as it was; an int is cut to 32 bits rather than refused.
    if (obj == qv_const_none) {
        return false;
    }
    *value = uint32_t(qv_obj_get_int_truncated(obj));
    return true;
}

// Checks the target bitmap first, then the position and the clip rectangle against its size, and
// gathers the lot in one struct for the shared decoder. Errors raised here come before decoding
// starts, so the bitmap is still unchanged.
qv_obj_t jpegdecoder_decode(size_t n_args, const qv_obj_t *pos_args, qv_map_t *kw_args) {
    enum { ARG_bitmap, ARG_scale, ARG_x, ARG_y, ARG_x1, ARG_y1, ARG_x2, ARG_y2, ARG_skip_source, ARG_skip_dest };
    static const qv_arg_t allowed_args[] = {
        {QV_QSTR_bitmap, QV_ARG_OBJ | QV_ARG_REQUIRED, {.u_rom_obj = QV_ROM_NONE}},
        {QV_QSTR_scale, QV_ARG_INT, {.u_int = 0}},
        {QV_QSTR_x, QV_ARG_INT, {.u_int = 0}},
        {QV_QSTR_y, QV_ARG_INT, {.u_int = 0}},
        {QV_QSTR_x1, QV_ARG_OBJ, {.u_rom_obj = QV_ROM_INT(0)}},
        {QV_QSTR_y1, QV_ARG_OBJ, {.u_rom_obj = QV_ROM_INT(0)}},
        {QV_QSTR_x2, QV_ARG_OBJ, {.u_rom_obj = QV_ROM_NONE}},
        {QV_QSTR_y2, QV_ARG_OBJ, {.u_rom_obj = QV_ROM_NONE}},
        {QV_QSTR_skip_source_index, QV_ARG_OBJ, {.u_rom_obj = QV_ROM_NONE}},
        {QV_QSTR_skip_dest_index, QV_ARG_OBJ, {.u_rom_obj = QV_ROM_NONE}},
    };
    auto *self = static_cast<jpegio_jpegdecoder_t *>(QV_OBJ_TO_PTR(pos_args[0]));
    qv_arg_val_t args[QV_ARRAY_SIZE(allowed_args)];
    qv_arg_parse_all(n_args - 1, pos_args + 1, kw_args, QV_ARRAY_SIZE(allowed_args), allowed_args, args);
    auto *bitmap = static_cast<displayio_bitmap_t *>(
        QV_OBJ_TO_PTR(qv_arg_validate_type(args[ARG_bitmap].u_obj, &displayio_bitmap_type, QV_QSTR_bitmap)));
    // Comes before the fields of the bitmap are read, because the later checks depend on its
    // width, height and depth.
    if (common_hal_displayio_bitmap_deinited(bitmap)) {
        raise_deinited_error();
    }
    // The decoded pixels are RGB565 words.
    if (bitmap->bits_per_value < 16) {
        qv_raise_ValueError_varg(QV_ERROR_TEXT("%q must have at least 16 bits per value"), QV_QSTR_bitmap);
    }
    if (bitmap->read_only) {
        displayio_raise_read_only();
    }
    // Zeroed, so a skip index is 0 when its key is None; the skip flags say whether the index
    // counts.
    jpegio_decode_args_t a = {};
    a.bitmap = bitmap;
    a.scale = int(qv_arg_validate_int_range(args[ARG_scale].u_int, 0, 3, QV_QSTR_scale));
    // The upper end is inclusive, so x may equal the bitmap's width, one past the last column.
    // Code that uses x as an index must allow for that.
    a.x = int(qv_arg_validate_int_range(args[ARG_x].u_int, 0, bitmap->width, QV_QSTR_x));
    a.y = int(qv_arg_validate_int_range(args[ARG_y].u_int, 0, bitmap->height, QV_QSTR_y));
    // Each pair: the first an int in 0..limit, the second None (the limit)
    // or an int in first..limit.
    a.x1 = int(qv_arg_validate_int_range(qv_arg_validate_type_int(args[ARG_x1].u_obj, QV_QSTR_x1), 0, bitmap->width,
                                         QV_QSTR_x1));
    a.y1 = int(qv_arg_validate_int_range(qv_arg_validate_type_int(args[ARG_y1].u_obj, QV_QSTR_y1), 0,
                                         bitmap->height, QV_QSTR_y1));
    // Needs a.x1 to be settled already, as it is the lower bound. In a bitmap 160 wide with x1 =
    // 40, None gives 160, 100 is kept and 30 raises.
    a.x2 = args[ARG_x2].u_obj == qv_const_none
               ? bitmap->width
               : int(qv_arg_validate_int_range(qv_obj_get_int(args[ARG_x2].u_obj), a.x1, bitmap->width, QV_QSTR_x2));
    a.y2 = args[ARG_y2].u_obj == qv_const_none
               ? bitmap->height
               : int(qv_arg_validate_int_range(qv_obj_get_int(args[ARG_y2].u_obj), a.y1, bitmap->height,
                                               QV_QSTR_y2));
    // Each call stores both the flag and, through the pointer, its value, so the two fields stay
    // in step.
    a.skip_source = colour_key(args[ARG_skip_source].u_obj, &a.skip_source_index);
    a.skip_dest = colour_key(args[ARG_skip_dest].u_obj, &a.skip_dest_index);
    shared_module_jpegio_jpegdecoder_decode(self, &a);
    return qv_const_none;
}
QV_DEFINE_CONST_FUN_OBJ_KW(jpegdecoder_decode_obj, 1, jpegdecoder_decode);

// Releases what an open() without a decode() left behind. It can also run on a decoder that never
// opened an image, so release has to cope with the state construct sets up.
qv_obj_t jpegdecoder_del(qv_obj_t self_in) {
    shared_module_jpegio_jpegdecoder_release(static_cast<jpegio_jpegdecoder_t *>(QV_OBJ_TO_PTR(self_in)));
    return qv_const_none;
}
QV_DEFINE_CONST_FUN_OBJ_1(jpegdecoder_del_obj, jpegdecoder_del);

const qv_rom_map_elem_t jpegdecoder_locals_table[] = {
    {QV_ROM_QSTR(QV_QSTR_open), QV_ROM_PTR(&jpegdecoder_open_obj)},
    {QV_ROM_QSTR(QV_QSTR_decode), QV_ROM_PTR(&jpegdecoder_decode_obj)},
    {QV_ROM_QSTR(QV_QSTR___del__), QV_ROM_PTR(&jpegdecoder_del_obj)},
};
// No properties are among the methods, so the type below needs no special accessors flag.
QV_DEFINE_CONST_DICT(jpegdecoder_locals_dict, jpegdecoder_locals_table);

} // namespace

QV_DEFINE_CONST_OBJ_TYPE(jpegio_jpegdecoder_type, QV_QSTR_JpegDecoder, QV_TYPE_FLAG_NONE, make_new,
                         jpegdecoder_make_new, locals_dict, &jpegdecoder_locals_dict);

#endif
