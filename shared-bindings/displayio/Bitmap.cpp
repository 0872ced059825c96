// displayio.Bitmap's Python face.
#include "shared-module/displayio/Bitmap.h"

#include "py/argcheck.h"
#include "py/objint.h"
#include "py/runtime.h"
#include "shared-bindings/util.h"

namespace {

// Gives Python a grid of pixel values: arguments are checked and converted here, then handed to
// the native bitmap functions. Properties, indexing, fill and dirty start with live(), which
// raises for a deinitialised bitmap, so the code after it can rely on the fields. deinit and the
// buffer protocol take self directly, and the buffer path tests the data pointer itself. Pixel
// writes and fill share checked_value, so one range rule covers both.
displayio_bitmap_t *live(qv_obj_t self_in) {
    auto *self = static_cast<displayio_bitmap_t *>(QV_OBJ_TO_PTR(self_in));
    if (common_hal_displayio_bitmap_deinited(self)) {
        raise_deinited_error();
    }
    return self;
}

qv_obj_t bitmap_make_new(const qv_obj_type_t *type, size_t n_args, size_t n_kw, const qv_obj_t *args) {
    qv_arg_check_num_sig(n_args, n_kw, QV_OBJ_FUN_MAKE_SIG(3, 3, false));
    // Either side may be 0, which gives a bitmap without pixels. The limit of 32767 is the largest
    // int16_t, the type in which coordinates are later passed on.
    uint32_t width = uint32_t(qv_arg_validate_int_range(qv_obj_get_int(args[0]), 0, 32767, QV_QSTR_width));
    uint32_t height = uint32_t(qv_arg_validate_int_range(qv_obj_get_int(args[1]), 0, 32767, QV_QSTR_height));
    uint32_t count = uint32_t(qv_arg_validate_int_range(qv_obj_get_int(args[2]), 1, 65536, QV_QSTR_value_count));
    // Allocation waits until all three arguments have passed, so a bad argument raises before any
    // object exists.
    auto *self = qv_obj_malloc(displayio_bitmap_t, &displayio_bitmap_type);
    common_hal_displayio_bitmap_construct(self, width, height, displayio_bitmap_bits_for_count(count));
    return QV_OBJ_FROM_PTR(self);
}

qv_obj_t bitmap_get_width(qv_obj_t self_in) {
    return QV_OBJ_NEW_SMALL_INT(common_hal_displayio_bitmap_get_width(live(self_in)));
}
QV_DEFINE_CONST_FUN_OBJ_1(bitmap_get_width_obj, bitmap_get_width);
QV_PROPERTY_GETTER(bitmap_width_obj, &bitmap_get_width_obj);

qv_obj_t bitmap_get_height(qv_obj_t self_in) {
    return QV_OBJ_NEW_SMALL_INT(common_hal_displayio_bitmap_get_height(live(self_in)));
}
QV_DEFINE_CONST_FUN_OBJ_1(bitmap_get_height_obj, bitmap_get_height);
QV_PROPERTY_GETTER(bitmap_height_obj, &bitmap_get_height_obj);

qv_obj_t bitmap_get_bits_per_value(qv_obj_t self_in) {
    return QV_OBJ_NEW_SMALL_INT(common_hal_displayio_bitmap_get_bits_per_value(live(self_in)));
}
QV_DEFINE_CONST_FUN_OBJ_1(bitmap_get_bits_per_value_obj, bitmap_get_bits_per_value);
QV_PROPERTY_GETTER(bitmap_bits_per_value_obj, &bitmap_get_bits_per_value_obj);

// A value that fits the bitmap's bits per value (ValueError naming value).
uint32_t checked_value(displayio_bitmap_t *self, qv_obj_t value_obj) {
    // Full-width values need their own path: a mask of 0xFFFFFFFF cast to a 32-bit qv_int_t would
    // become -1 and leave the range check below with nothing to accept.
    if (self->bits_per_value == 32) {
        qv_obj_t as_int = qv_obj_get_int_obj_maybe(value_obj);
        if (as_int == QV_OBJ_NULL) {
            qv_raise_TypeError_int_conversion(value_obj);
        }
        qv_int_t v;
        // The sign test runs only when the value can be read as a qv_int_t; -1 is then refused
        // with a ValueError.
        if (qv_obj_get_int_maybe(as_int, &v)) {
            qv_arg_validate_int_min(v, 0, QV_QSTR_value);
        }
        return uint32_t(qv_obj_get_int_truncated(as_int));
    }
    // The mask doubles as the largest legal value: with a bitmask of 15, 15 passes and 16 raises.
    return uint32_t(qv_arg_validate_int_range(qv_obj_get_int(value_obj), 0, qv_int_t(self->bitmask), QV_QSTR_value));
}

// One handler serves three operations, told apart by value: QV_OBJ_SENTINEL means a read,
// QV_OBJ_NULL a delete, and anything else is the value to store. Assigning None is refused in the
// same way as a delete.
qv_obj_t bitmap_subscr(qv_obj_t self_in, qv_obj_t index_obj, qv_obj_t value) {
    displayio_bitmap_t *self = live(self_in);
    if (value == QV_OBJ_NULL || value == qv_const_none) {
        qv_raise_AttributeError(QV_ERROR_TEXT("Cannot delete values"));
    }
    if (qv_obj_is_type(index_obj, &qv_type_slice)) {
        qv_raise_NotImplementedError(QV_ERROR_TEXT("Slices not supported"));
    }
    qv_int_t x, y;
    if (qv_obj_is_type(index_obj, &qv_type_tuple) || qv_obj_is_type(index_obj, &qv_type_list)) {
        qv_obj_t *items;
        qv_obj_get_array_fixed_n(index_obj, 2, &items);
        // A pair is column first, then row. The lower bound is 0, so a negative index raises
        // instead of counting back from the end as in a list.
        x = qv_arg_validate_index_range(qv_obj_get_int(items[0]), 0, self->width - 1, QV_QSTR_x);
        y = qv_arg_validate_index_range(qv_obj_get_int(items[1]), 0, self->height - 1, QV_QSTR_y);
    } else {
        // Checked before dividing: a zero width has no pixels at all.
        qv_int_t size = qv_int_t(self->width) * self->height;
        qv_int_t i = qv_arg_validate_index_range(qv_obj_get_int(index_obj), 0, size - 1, QV_QSTR_index);
        // Flat indexes run along each row in turn: at width 10, index 23 gives x = 3 and y = 2.
        x = i % self->width;
        y = i / self->width;
    }
    if (value == QV_OBJ_SENTINEL) {
        return qv_obj_new_int_from_uint(common_hal_displayio_bitmap_get_pixel(self, int16_t(x), int16_t(y)));
    }
    // The value is checked before the native call starts, so one that is out of range leaves the
    // pixel as it was.
    common_hal_displayio_bitmap_set_pixel(self, int16_t(x), int16_t(y), checked_value(self, value));
    return qv_const_none;
}

qv_obj_t bitmap_fill(qv_obj_t self_in, qv_obj_t value) {
    displayio_bitmap_t *self = live(self_in);
    common_hal_displayio_bitmap_fill(self, checked_value(self, value));
    return qv_const_none;
}
QV_DEFINE_CONST_FUN_OBJ_2(bitmap_fill_obj, bitmap_fill);

qv_obj_t bitmap_dirty(size_t n_args, const qv_obj_t *pos_args, qv_map_t *kw_args) {
    enum { ARG_x1, ARG_y1, ARG_x2, ARG_y2 };
    static const qv_arg_t allowed_args[] = {
        {QV_QSTR_x1, QV_ARG_INT, {.u_int = 0}},
        {QV_QSTR_y1, QV_ARG_INT, {.u_int = 0}},
        {QV_QSTR_x2, QV_ARG_INT, {.u_int = -1}},
        {QV_QSTR_y2, QV_ARG_INT, {.u_int = -1}},
    };
    displayio_bitmap_t *self = live(pos_args[0]);
    qv_arg_val_t args[QV_ARRAY_SIZE(allowed_args)];
    qv_arg_parse_all(n_args - 1, pos_args + 1, kw_args, QV_ARRAY_SIZE(allowed_args), allowed_args, args);
    // -1 stands for the far edge, whether left at its default or passed explicitly; other negative
    // numbers fail the range check below. The default is width itself and not width - 1, so x2 and
    // y2 lie one past the last pixel.
    qv_int_t x2 = args[ARG_x2].u_int == -1 ? self->width : args[ARG_x2].u_int;
    qv_int_t y2 = args[ARG_y2].u_int == -1 ? self->height : args[ARG_y2].u_int;
    displayio_area_t area = {int16_t(qv_arg_validate_int_range(args[ARG_x1].u_int, 0, self->width, QV_QSTR_x1)),
                             int16_t(qv_arg_validate_int_range(args[ARG_y1].u_int, 0, self->height, QV_QSTR_y1)),
                             int16_t(qv_arg_validate_int_range(x2, 0, self->width, QV_QSTR_x2)),
                             int16_t(qv_arg_validate_int_range(y2, 0, self->height, QV_QSTR_y2)), nullptr};
    displayio_bitmap_set_dirty_area(self, &area);
    return qv_const_none;
}
QV_DEFINE_CONST_FUN_OBJ_KW(bitmap_dirty_obj, 1, bitmap_dirty);

// This skips live(), so calling deinit on an already deinitialised bitmap does not raise here.
qv_obj_t bitmap_deinit(qv_obj_t self_in) {
    common_hal_displayio_bitmap_deinit(static_cast<displayio_bitmap_t *>(QV_OBJ_TO_PTR(self_in)));
    return qv_const_none;
}
QV_DEFINE_CONST_FUN_OBJ_1(bitmap_deinit_obj, bitmap_deinit);

// Returning 1 declines the request: there is no data after deinit, and a read-only bitmap can be
// read through a buffer but not written.
qv_int_t bitmap_get_buffer(qv_obj_t self_in, qv_buffer_info_t *bufinfo, qv_uint_t flags) {
    auto *self = static_cast<displayio_bitmap_t *>(QV_OBJ_TO_PTR(self_in));
    if (self->data == nullptr || ((flags & QV_BUFFER_WRITE) && self->read_only)) {
        return 1;
    }
    bufinfo->buf = self->data;
    // stride counts 32-bit words per row, hence the factor of 4: a stride of 3 and a height of 2
    // give 24 bytes. The length covers whole words, including bits at a row's end that hold no
    // pixel.
    bufinfo->len = size_t(self->stride) * self->height * 4;
    // Only 16 and 32 bits per value get an element type of their own; other depths are exposed as
    // plain bytes, so several packed pixels can share one element.
    bufinfo->typecode = self->bits_per_value == 16 ? 'H' : self->bits_per_value == 32 ? 'I' : 'B';
    return 0;
}

const qv_rom_map_elem_t bitmap_locals_table[] = {
    {QV_ROM_QSTR(QV_QSTR_width), QV_ROM_PTR(&bitmap_width_obj)},
    {QV_ROM_QSTR(QV_QSTR_height), QV_ROM_PTR(&bitmap_height_obj)},
    {QV_ROM_QSTR(QV_QSTR_bits_per_value), QV_ROM_PTR(&bitmap_bits_per_value_obj)},
    {QV_ROM_QSTR(QV_QSTR_fill), QV_ROM_PTR(&bitmap_fill_obj)},
    {QV_ROM_QSTR(QV_QSTR_dirty), QV_ROM_PTR(&bitmap_dirty_obj)},
    {QV_ROM_QSTR(QV_QSTR_deinit), QV_ROM_PTR(&bitmap_deinit_obj)},
};
QV_DEFINE_CONST_DICT(bitmap_locals_dict, bitmap_locals_table);

} // namespace

QV_DEFINE_CONST_OBJ_TYPE(displayio_bitmap_type, QV_QSTR_Bitmap, QV_TYPE_FLAG_SPECIAL_ACCESSORS, make_new,
                         bitmap_make_new, subscr, bitmap_subscr, buffer, bitmap_get_buffer, locals_dict,
                         &bitmap_locals_dict);
