// displayio.Palette's Python face.
#include "shared-module/displayio/Palette.h"

#include "py/argcheck.h"
#include "py/binary.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/runtime.h"

namespace {

// Gives Python a fixed-length table of colors that can be indexed, measured, marked transparent
// per entry and switched to dithering. The functions here check and convert Python values, then
// pass plain integers and flags to the shared module, which does the reading and changing. Colors
// enter through colour_of, which reduces the accepted forms to one 24-bit number. Item access
// takes its index through qv_get_index, while the transparency methods share the stricter
// palette_index.
displayio_palette_t *palette_of(qv_obj_t self_in) {
    return static_cast<displayio_palette_t *>(QV_OBJ_TO_PTR(self_in));
}

qv_obj_t palette_make_new(const qv_obj_type_t *type, size_t n_args, size_t n_kw, const qv_obj_t *all_args) {
    // The order must match allowed_args, because the parser fills args by position and these names
    // are the subscripts.
    enum { ARG_color_count, ARG_dither };
    static const qv_arg_t allowed_args[] = {
        {QV_QSTR_color_count, QV_ARG_REQUIRED | QV_ARG_INT, {.u_int = 0}},
        {QV_QSTR_dither, QV_ARG_BOOL | QV_ARG_KW_ONLY, {.u_bool = false}},
    };
    qv_arg_val_t args[QV_ARRAY_SIZE(allowed_args)];
    qv_arg_parse_all_kw_array(n_args, n_kw, all_args, QV_ARRAY_SIZE(allowed_args), allowed_args, args);
    // The count is checked before anything is allocated. At least one color is required, so 0 is
    // refused, and so is 32768.
    uint32_t count = uint32_t(qv_arg_validate_int_range(args[ARG_color_count].u_int, 1, 32767, QV_QSTR_color_count));
    auto *self = qv_obj_malloc(displayio_palette_t, &displayio_palette_type);
    common_hal_displayio_palette_construct(self, count, args[ARG_dither].u_bool);
    return QV_OBJ_FROM_PTR(self);
}

qv_obj_t palette_unary_op(qv_unary_op_t op, qv_obj_t self_in) {
    switch (op) {
    case QV_UNARY_OP_BOOL:
        // True without looking at the length, which agrees with make_new: it refuses an empty
        // palette.
        return qv_const_true;
    case QV_UNARY_OP_LEN:
        return QV_OBJ_NEW_SMALL_INT(common_hal_displayio_palette_get_len(palette_of(self_in)));
    default:
        // Other operators get the same null answer that palette_subscr uses for operations it does
        // not support.
        return QV_OBJ_NULL;
    }
}

// An integer 0..0xFFFFFF, or 3 or 4 bytes read as R, G, B (a tuple or list
// is taken as bytes first).
uint32_t colour_of(qv_obj_t value) {
    qv_int_t c;
    // Integers are tried first, and a failure here is not an error yet: the value may still be a
    // sequence or a buffer.
    if (qv_obj_get_int_maybe(value, &c)) {
        if (c < 0 || c > 0xFFFFFF) {
            qv_raise_TypeError(QV_ERROR_TEXT("color must be between 0x000000 and 0xffffff"));
        }
        return uint32_t(c);
    }
    // Converting to bytes lets a tuple such as (255, 128, 0) go through the same buffer checks as
    // a bytearray.
    if (qv_obj_is_type(value, &qv_type_tuple) || qv_obj_is_type(value, &qv_type_list)) {
        value = qv_call_function_1(QV_OBJ_FROM_PTR(&qv_type_bytes), value);
    }
    qv_buffer_info_t info;
    if (!qv_get_buffer(value, &info, QV_BUFFER_READ)) {
        qv_raise_TypeError(QV_ERROR_TEXT("color buffer must be a buffer or int"));
    }
    // Only one-byte element types pass, so the length tested next is also the number of elements.
    // Without this an array of two 16-bit values would also be 4 bytes long and would be taken for
    // a color.
    if (info.typecode != 'B' && info.typecode != 'b' && info.typecode != QV_BINARY_BYTEARRAY_CODE) {
        qv_raise_ValueError(QV_ERROR_TEXT("color buffer must be a bytearray or array of type 'b' or 'B'"));
    }
    if (info.len != 3 && info.len != 4) {
        qv_raise_ValueError(QV_ERROR_TEXT("color buffer must be 3 bytes (RGB) or 4 bytes (RGB + pad byte)"));
    }
    const uint8_t *b = static_cast<const uint8_t *>(info.buf);
    // Each byte is widened before its shift. Bytes 0x11, 0x22, 0x33 give 0x110000 | 0x2200 | 0x33
    // = 0x112233. A fourth byte is accepted but not read.
    return uint32_t(b[0]) << 16 | uint32_t(b[1]) << 8 | b[2];
}

qv_obj_t palette_subscr(qv_obj_t self_in, qv_obj_t index_obj, qv_obj_t value) {
    displayio_palette_t *self = palette_of(self_in);
    if (value == QV_OBJ_NULL || qv_obj_is_type(index_obj, &qv_type_slice)) {
        return QV_OBJ_NULL; // deletion and slices: unsupported
    }
    size_t index = qv_get_index(&displayio_palette_type, self->color_count, index_obj, false);
    // The sentinel in place of a value marks a read, palette[i]; a real object marks a store,
    // palette[i] = value.
    if (value == QV_OBJ_SENTINEL) {
        return qv_obj_new_int_from_uint(common_hal_displayio_palette_get_color(self, uint32_t(index)));
    }
    // colour_of runs before the call is made, so a bad color raises and leaves the entry as it
    // was.
    common_hal_displayio_palette_set_color(self, uint32_t(index), colour_of(value));
    return qv_const_none;
}

// Shared by the three transparency methods. It accepts integers from 0 to color_count - 1, so a
// palette of 16 takes 0 to 15 and refuses -1 rather than counting from the end.
uint32_t palette_index(displayio_palette_t *self, qv_obj_t index_obj) {
    qv_int_t i = qv_arg_validate_type_int(index_obj, QV_QSTR_palette_index);
    return uint32_t(qv_arg_validate_int_range(i, 0, qv_int_t(self->color_count) - 1, QV_QSTR_palette_index));
}

qv_obj_t palette_make_transparent(qv_obj_t self_in, qv_obj_t index_obj) {
    displayio_palette_t *self = palette_of(self_in);
    common_hal_displayio_palette_make_transparent(self, palette_index(self, index_obj));
    return qv_const_none;
}
QV_DEFINE_CONST_FUN_OBJ_2(palette_make_transparent_obj, palette_make_transparent);

qv_obj_t palette_make_opaque(qv_obj_t self_in, qv_obj_t index_obj) {
    displayio_palette_t *self = palette_of(self_in);
    common_hal_displayio_palette_make_opaque(self, palette_index(self, index_obj));
    return qv_const_none;
}
QV_DEFINE_CONST_FUN_OBJ_2(palette_make_opaque_obj, palette_make_opaque);

qv_obj_t palette_is_transparent(qv_obj_t self_in, qv_obj_t index_obj) {
    displayio_palette_t *self = palette_of(self_in);
    return qv_obj_new_bool(common_hal_displayio_palette_is_transparent(self, palette_index(self, index_obj)));
}
QV_DEFINE_CONST_FUN_OBJ_2(palette_is_transparent_obj, palette_is_transparent);

qv_obj_t palette_get_dither(qv_obj_t self_in) {
    return qv_obj_new_bool(common_hal_displayio_palette_get_dither(palette_of(self_in)));
}
QV_DEFINE_CONST_FUN_OBJ_1(palette_get_dither_obj, palette_get_dither);
// The value is judged by Python truth, so 1 turns dithering on and 0 or None turns it off, with no
// need for a real bool.
qv_obj_t palette_set_dither(qv_obj_t self_in, qv_obj_t value) {
    common_hal_displayio_palette_set_dither(palette_of(self_in), qv_obj_is_true(value));
    return qv_const_none;
}
QV_DEFINE_CONST_FUN_OBJ_2(palette_set_dither_obj, palette_set_dither);
QV_PROPERTY_GETSET(palette_dither_obj, &palette_get_dither_obj, &palette_set_dither_obj);

const qv_rom_map_elem_t palette_locals_table[] = {
    {QV_ROM_QSTR(QV_QSTR_dither), QV_ROM_PTR(&palette_dither_obj)},
    {QV_ROM_QSTR(QV_QSTR_make_transparent), QV_ROM_PTR(&palette_make_transparent_obj)},
    {QV_ROM_QSTR(QV_QSTR_make_opaque), QV_ROM_PTR(&palette_make_opaque_obj)},
    {QV_ROM_QSTR(QV_QSTR_is_transparent), QV_ROM_PTR(&palette_is_transparent_obj)},
};
QV_DEFINE_CONST_DICT(palette_locals_dict, palette_locals_table);

} // namespace

// Indexing and len() work through the subscr and unary_op slots, not through the locals table.
// Iteration is left to the generic subscript iterator, so the palette has no iterator code of its
// own.
QV_DEFINE_CONST_OBJ_TYPE(displayio_palette_type, QV_QSTR_Palette, QV_TYPE_FLAG_SPECIAL_ACCESSORS, make_new,
                         palette_make_new, unary_op, palette_unary_op, subscr, palette_subscr, iter,
                         qv_obj_generic_subscript_getiter, locals_dict, &palette_locals_dict);
