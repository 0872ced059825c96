// displayio.ColorConverter's Python face.
#include "shared-module/displayio/ColorConverter.h"

#include "py/argcheck.h"
#include "py/enum.h"
#include "py/objint.h"
#include "py/runtime.h"
#include "shared-bindings/displayio/__init__.h"

namespace {

// Lets scripts create a colour converter, run single colours through it, mark colours transparent
// or opaque again, and switch dithering. Each method casts self to the native struct and forwards
// to a native function that holds the actual logic; only argument conversion happens here. The
// three colour methods share colour_arg, so they read a colour in the same way. No method checks
// for a deinitialised state, as this type offers no deinit.
displayio_colorconverter_t *converter_of(qv_obj_t self_in) {
    return static_cast<displayio_colorconverter_t *>(QV_OBJ_TO_PTR(self_in));
}

// Both arguments are keyword-only, so ColorConverter() takes RGB888 input without dithering, and a
// positional argument is an error.
qv_obj_t colorconverter_make_new(const qv_obj_type_t *type, size_t n_args, size_t n_kw, const qv_obj_t *all_args) {
    enum { ARG_input_colorspace, ARG_dither };
    static const qv_arg_t allowed_args[] = {
        {QV_QSTR_input_colorspace, QV_ARG_OBJ | QV_ARG_KW_ONLY,
         {.u_rom_obj = QV_ROM_PTR(&displayio_colorspace_RGB888_obj)}},
        {QV_QSTR_dither, QV_ARG_BOOL | QV_ARG_KW_ONLY, {.u_bool = false}},
    };
    qv_arg_val_t args[QV_ARRAY_SIZE(allowed_args)];
    qv_arg_parse_all_kw_array(n_args, n_kw, all_args, QV_ARRAY_SIZE(allowed_args), allowed_args, args);
    // The colourspace object is reduced to its C value before the allocation, and the argument
    // name is passed along for error reporting.
    int space = tw_enum_value(&displayio_colorspace_type, args[ARG_input_colorspace].u_obj, QV_QSTR_input_colorspace);
    auto *self = qv_obj_malloc(displayio_colorconverter_t, &displayio_colorconverter_type);
    common_hal_displayio_colorconverter_construct(self, args[ARG_dither].u_bool, displayio_colorspace_t(space));
    return QV_OBJ_FROM_PTR(self);
}

// The type is checked here but not the range: conversion to uint32_t wraps, so -1 would arrive as
// 0xFFFFFFFF. What the bits mean is left to the native converter.
uint32_t colour_arg(qv_obj_t color) {
    return uint32_t(qv_arg_validate_type_int(color, QV_QSTR_color));
}

qv_obj_t colorconverter_convert(qv_obj_t self_in, qv_obj_t color) {
    // The result is boxed as unsigned, so a value with its top bit set does not reach Python as a
    // negative number.
    return qv_obj_new_int_from_uint(common_hal_displayio_colorconverter_convert(converter_of(self_in), colour_arg(color)));
}
QV_DEFINE_CONST_FUN_OBJ_2(colorconverter_convert_obj, colorconverter_convert);

qv_obj_t colorconverter_make_transparent(qv_obj_t self_in, qv_obj_t color) {
    common_hal_displayio_colorconverter_make_transparent(converter_of(self_in), colour_arg(color));
    return qv_const_none;
}
QV_DEFINE_CONST_FUN_OBJ_2(colorconverter_make_transparent_obj, colorconverter_make_transparent);

qv_obj_t colorconverter_make_opaque(qv_obj_t self_in, qv_obj_t color) {
    common_hal_displayio_colorconverter_make_opaque(converter_of(self_in), colour_arg(color));
    return qv_const_none;
}
QV_DEFINE_CONST_FUN_OBJ_2(colorconverter_make_opaque_obj, colorconverter_make_opaque);

qv_obj_t colorconverter_get_dither(qv_obj_t self_in) {
    return qv_obj_new_bool(common_hal_displayio_colorconverter_get_dither(converter_of(self_in)));
}
QV_DEFINE_CONST_FUN_OBJ_1(colorconverter_get_dither_obj, colorconverter_get_dither);
// Goes by Python truth, not by type: 1 or a non-empty string switches dithering on, while 0 or
// None switches it off.
qv_obj_t colorconverter_set_dither(qv_obj_t self_in, qv_obj_t value) {
    common_hal_displayio_colorconverter_set_dither(converter_of(self_in), qv_obj_is_true(value));
    return qv_const_none;
}
QV_DEFINE_CONST_FUN_OBJ_2(colorconverter_set_dither_obj, colorconverter_set_dither);
// The getter and setter join into one property, which is why the table below has a single dither
// row.
QV_PROPERTY_GETSET(colorconverter_dither_obj, &colorconverter_get_dither_obj, &colorconverter_set_dither_obj);

const qv_rom_map_elem_t colorconverter_locals_table[] = {
    {QV_ROM_QSTR(QV_QSTR_convert), QV_ROM_PTR(&colorconverter_convert_obj)},
    {QV_ROM_QSTR(QV_QSTR_dither), QV_ROM_PTR(&colorconverter_dither_obj)},
    {QV_ROM_QSTR(QV_QSTR_make_transparent), QV_ROM_PTR(&colorconverter_make_transparent_obj)},
    {QV_ROM_QSTR(QV_QSTR_make_opaque), QV_ROM_PTR(&colorconverter_make_opaque_obj)},
};
QV_DEFINE_CONST_DICT(colorconverter_locals_dict, colorconverter_locals_table);

} // namespace

QV_DEFINE_CONST_OBJ_TYPE(displayio_colorconverter_type, QV_QSTR_ColorConverter, QV_TYPE_FLAG_SPECIAL_ACCESSORS,
                         make_new, colorconverter_make_new, locals_dict, &colorconverter_locals_dict);
