// The framebufferio module and FramebufferDisplay's Python face. The object
// lives in the display slot, not on the heap.
#include "shared-module/framebufferio/FramebufferDisplay.h"

#include "py/argcheck.h"
#include "py/objfloat.h"
#include "py/runtime.h"
#include "supervisor/shared/display.h"

namespace {

// Lets scripts show displayio content through any object that implements the framebuffer protocol.
// The constructor checks the framebuffer and rotation, then claims a display slot and hands over
// to the shared module. Methods and properties reach that state through display_of(), read simple
// fields directly and turn false results from the shared module into Python exceptions. Brightness
// takes a different path: it is asked of the framebuffer provider itself, after a check that the
// provider is still present.
framebufferio_framebufferdisplay_obj_t *display_of(qv_obj_t self_in) {
    return static_cast<framebufferio_framebufferdisplay_obj_t *>(QV_OBJ_TO_PTR(self_in));
}

qv_obj_t framebufferdisplay_make_new(const qv_obj_type_t *type, size_t n_args, size_t n_kw,
                                     const qv_obj_t *all_args) {
    enum { ARG_framebuffer, ARG_rotation, ARG_auto_refresh };
    static const qv_arg_t allowed_args[] = {
        {QV_QSTR_framebuffer, QV_ARG_REQUIRED | QV_ARG_OBJ, {.u_obj = QV_OBJ_NULL}},
        {QV_QSTR_rotation, QV_ARG_INT | QV_ARG_KW_ONLY, {.u_int = 0}},
        {QV_QSTR_auto_refresh, QV_ARG_BOOL | QV_ARG_KW_ONLY, {.u_bool = true}},
    };
    qv_arg_val_t args[QV_ARRAY_SIZE(allowed_args)];
    qv_arg_parse_all_kw_array(n_args, n_kw, all_args, QV_ARRAY_SIZE(allowed_args), allowed_args, args);
    qv_obj_t framebuffer = args[ARG_framebuffer].u_obj;
    // Called for its check alone: an object without the framebuffer protocol raises here, before a
    // display slot is claimed.
    qv_proto_get_or_throw(QV_QSTR_protocol_framebuffer, framebuffer);
    qv_int_t rotation = args[ARG_rotation].u_int;
    // Negative multiples pass as well, since -90 % 90 is 0 in C++. The wrap into range happens
    // further down.
    if (rotation % 90 != 0) {
        qv_raise_ValueError(QV_ERROR_TEXT("Display rotation must be in 90 degree increments"));
    }
    // Claimed after the framebuffer and rotation checks, so a bad argument does not take up a
    // display slot.
    auto *self = &allocate_display_or_raise()->framebufferdisplay;
    // The remainder keeps the sign of the rotation, so a negative one needs 360 added before it
    // fits the unsigned type: -90 becomes 270, while 450 becomes 90 and -360 becomes 0.
    common_hal_framebufferio_framebufferdisplay_construct(
        self, framebuffer, uint16_t(rotation % 360 < 0 ? rotation % 360 + 360 : rotation % 360),
        args[ARG_auto_refresh].u_bool);
    self->base.type = &framebufferio_framebufferdisplay_type;
    return QV_OBJ_FROM_PTR(self);
}

// Raises on every call. Keeping the name in the locals table means a script that still calls
// show() is told to use root_group, instead of getting a plain missing attribute error.
qv_obj_t framebufferdisplay_show(qv_obj_t self_in, qv_obj_t group) {
    qv_raise_AttributeError(QV_ERROR_TEXT(".show(x) removed. Use .root_group = x"));
}
QV_DEFINE_CONST_FUN_OBJ_2(framebufferdisplay_show_obj, framebufferdisplay_show);

qv_obj_t framebufferdisplay_refresh(size_t n_args, const qv_obj_t *pos_args, qv_map_t *kw_args) {
    framebufferio_framebufferdisplay_obj_t *self = display_of(pos_args[0]);
    uint32_t target, maximum;
    // The shared displayio helper parses the arguments, self included, and fills in both frame
    // times, so neither variable needs a starting value.
    displayio_display_core_refresh_frame_times(n_args, pos_args, kw_args, &target, &maximum);
    return qv_obj_new_bool(common_hal_framebufferio_framebufferdisplay_refresh(self, target, maximum));
}
QV_DEFINE_CONST_FUN_OBJ_KW(framebufferdisplay_refresh_obj, 1, framebufferdisplay_refresh);

// Fills the caller's bytearray with one row of pixels and returns that same object, so a script
// can reuse one buffer for row after row. The type, depth, size and alignment checks all come
// before the core writes through the pointer.
qv_obj_t framebufferdisplay_fill_row(qv_obj_t self_in, qv_obj_t y_obj, qv_obj_t buffer) {
    framebufferio_framebufferdisplay_obj_t *self = display_of(self_in);
    qv_int_t y = qv_arg_validate_int_range(qv_obj_get_int(y_obj), 0, self->core.height - 1, QV_QSTR_y);
    if (!qv_obj_is_type(buffer, &qv_type_bytearray)) {
        qv_raise_ValueError_varg(QV_ERROR_TEXT("%q must be of type %q, not %q"), QV_QSTR_buffer,
                                 QV_QSTR_bytearray, qv_obj_get_type_qstr(buffer));
    }
    qv_buffer_info_t info;
    qv_get_buffer_raise(buffer, &info, QV_BUFFER_WRITE);
    // The size calculation below assumes two bytes per pixel, so other depths are refused first.
    if (self->core.colorspace.depth != 16) {
        qv_raise_ValueError(QV_ERROR_TEXT("Display must have a 16 bit colorspace."));
    }
    // Two 16-bit pixels share a 32-bit word, and an odd last pixel takes a whole word of its own.
    // A width of 240 needs 480 bytes, and a width of 5 needs (2 + 1) * 4 = 12 bytes, not 10. A
    // longer buffer is accepted.
    size_t needed = (self->core.width / 2 + (self->core.width & 1)) * 4;
    if (info.len < needed) {
        qv_raise_ValueError(QV_ERROR_TEXT("Buffer is too small"));
    }
    // The core receives the buffer as uint32_t words, so its address must be a multiple of 4.
    if (reinterpret_cast<uintptr_t>(info.buf) % 4 != 0) {
        qv_raise_ValueError(QV_ERROR_TEXT("Buffer must be word aligned"));
    }
    displayio_display_core_fill_row(&self->core, uint16_t(y), static_cast<uint32_t *>(info.buf));
    return buffer;
}
QV_DEFINE_CONST_FUN_OBJ_3(framebufferdisplay_fill_row_obj, framebufferdisplay_fill_row);

qv_obj_t framebufferdisplay_get_auto_refresh(qv_obj_t self_in) {
    return qv_obj_new_bool(display_of(self_in)->auto_refresh);
}
QV_DEFINE_CONST_FUN_OBJ_1(framebufferdisplay_get_auto_refresh_obj, framebufferdisplay_get_auto_refresh);
qv_obj_t framebufferdisplay_set_auto_refresh(qv_obj_t self_in, qv_obj_t value) {
    // The value is judged by Python truthiness, so 0 or None turns refreshing off. Reading the
    // property uses the field directly, but writing goes through the shared module.
    common_hal_framebufferio_framebufferdisplay_set_auto_refresh(display_of(self_in), qv_obj_is_true(value));
    return qv_const_none;
}
QV_DEFINE_CONST_FUN_OBJ_2(framebufferdisplay_set_auto_refresh_obj, framebufferdisplay_set_auto_refresh);
QV_PROPERTY_GETSET(framebufferdisplay_auto_refresh_obj, &framebufferdisplay_get_auto_refresh_obj,
                   &framebufferdisplay_set_auto_refresh_obj);

// The provider's brightness slots, while the provider is there.
const framebuffer_p_t *brightness_provider(framebufferio_framebufferdisplay_obj_t *self) {
    // Presence is tested first, so the protocol table is not touched once the provider has gone.
    // The caller may then use get_brightness without a null test, but set_brightness is not
    // covered and needs its own.
    if (!framebufferio_framebufferdisplay_provider_present(self) ||
        self->framebuffer_protocol->get_brightness == nullptr) {
        qv_raise_RuntimeError(QV_ERROR_TEXT("Brightness not adjustable"));
    }
    return self->framebuffer_protocol;
}

qv_obj_t framebufferdisplay_get_brightness(qv_obj_t self_in) {
    framebufferio_framebufferdisplay_obj_t *self = display_of(self_in);
    float b = brightness_provider(self)->get_brightness(self->framebuffer);
    // A negative result is the provider's way of saying it has no brightness to report, and it
    // becomes the same error as a missing slot.
    if (b < 0) {
        qv_raise_RuntimeError(QV_ERROR_TEXT("Brightness not adjustable"));
    }
    return qv_obj_new_float(b);
}
QV_DEFINE_CONST_FUN_OBJ_1(framebufferdisplay_get_brightness_obj, framebufferdisplay_get_brightness);
qv_obj_t framebufferdisplay_set_brightness(qv_obj_t self_in, qv_obj_t value) {
    framebufferio_framebufferdisplay_obj_t *self = display_of(self_in);
    float b = qv_obj_get_float(value);
    // Written as a negated range test so that NaN is refused too: comparisons with NaN are false,
    // so testing for b < 0 or b > 1 would let it through. Both 0.0 and 1.0 are allowed.
    if (!(b >= 0.0f && b <= 1.0f)) {
        qv_raise_ValueError_varg(QV_ERROR_TEXT("%q must be %d-%d"), QV_QSTR_brightness, 0, 1);
    }
    const framebuffer_p_t *p = brightness_provider(self);
    // A provider can lack the setter or turn the request down by returning false, and a script
    // sees the same error either way. The range was tested earlier, so 1.5 gives a ValueError even
    // when brightness cannot be adjusted.
    if (p->set_brightness == nullptr || !p->set_brightness(self->framebuffer, b)) {
        qv_raise_RuntimeError(QV_ERROR_TEXT("Brightness not adjustable"));
    }
    return qv_const_none;
}
QV_DEFINE_CONST_FUN_OBJ_2(framebufferdisplay_set_brightness_obj, framebufferdisplay_set_brightness);
QV_PROPERTY_GETSET(framebufferdisplay_brightness_obj, &framebufferdisplay_get_brightness_obj,
                   &framebufferdisplay_set_brightness_obj);

qv_obj_t framebufferdisplay_get_width(qv_obj_t self_in) {
    // Width and height are asked of the display core through its accessors, whereas fill_row works
    // from the core's own width and height fields.
    return QV_OBJ_NEW_SMALL_INT(displayio_display_core_get_width(&display_of(self_in)->core));
}
QV_DEFINE_CONST_FUN_OBJ_1(framebufferdisplay_get_width_obj, framebufferdisplay_get_width);
QV_PROPERTY_GETTER(framebufferdisplay_width_obj, &framebufferdisplay_get_width_obj);

qv_obj_t framebufferdisplay_get_height(qv_obj_t self_in) {
    return QV_OBJ_NEW_SMALL_INT(displayio_display_core_get_height(&display_of(self_in)->core));
}
QV_DEFINE_CONST_FUN_OBJ_1(framebufferdisplay_get_height_obj, framebufferdisplay_get_height);
QV_PROPERTY_GETTER(framebufferdisplay_height_obj, &framebufferdisplay_get_height_obj);

qv_obj_t framebufferdisplay_get_rotation(qv_obj_t self_in) {
    return QV_OBJ_NEW_SMALL_INT(display_of(self_in)->core.rotation);
}
QV_DEFINE_CONST_FUN_OBJ_1(framebufferdisplay_get_rotation_obj, framebufferdisplay_get_rotation);
qv_obj_t framebufferdisplay_set_rotation(qv_obj_t self_in, qv_obj_t value) {
    common_hal_framebufferio_framebufferdisplay_set_rotation(display_of(self_in), int(qv_obj_get_int(value)));
    return qv_const_none;
}
QV_DEFINE_CONST_FUN_OBJ_2(framebufferdisplay_set_rotation_obj, framebufferdisplay_set_rotation);
QV_PROPERTY_GETSET(framebufferdisplay_rotation_obj, &framebufferdisplay_get_rotation_obj,
                   &framebufferdisplay_set_rotation_obj);

qv_obj_t framebufferdisplay_get_framebuffer(qv_obj_t self_in) {
    // Returns the stored reference, not a copy, so a script that changes the object changes the
    // one this display uses.
    return display_of(self_in)->framebuffer;
}
QV_DEFINE_CONST_FUN_OBJ_1(framebufferdisplay_get_framebuffer_obj, framebufferdisplay_get_framebuffer);
QV_PROPERTY_GETTER(framebufferdisplay_framebuffer_obj, &framebufferdisplay_get_framebuffer_obj);

qv_obj_t framebufferdisplay_get_root_group(qv_obj_t self_in) {
    return common_hal_framebufferio_framebufferdisplay_get_root_group(display_of(self_in));
}
QV_DEFINE_CONST_FUN_OBJ_1(framebufferdisplay_get_root_group_obj, framebufferdisplay_get_root_group);
qv_obj_t framebufferdisplay_set_root_group(qv_obj_t self_in, qv_obj_t group) {
    // A false result means the group was not accepted, and it must be turned into an exception
    // here, since an attribute assignment has no return value for the script to check.
    if (!common_hal_framebufferio_framebufferdisplay_set_root_group(display_of(self_in), group)) {
        qv_raise_ValueError(QV_ERROR_TEXT("Group already used"));
    }
    return qv_const_none;
}
QV_DEFINE_CONST_FUN_OBJ_2(framebufferdisplay_set_root_group_obj, framebufferdisplay_set_root_group);
QV_PROPERTY_GETSET(framebufferdisplay_root_group_obj, &framebufferdisplay_get_root_group_obj,
                   &framebufferdisplay_set_root_group_obj);

// The first three entries are functions that scripts call, while the rest are property objects
// used as plain attributes. Those without a setter, such as width, height and framebuffer, are
// read-only.
const qv_rom_map_elem_t framebufferdisplay_locals_table[] = {
    {QV_ROM_QSTR(QV_QSTR_show), QV_ROM_PTR(&framebufferdisplay_show_obj)},
    {QV_ROM_QSTR(QV_QSTR_refresh), QV_ROM_PTR(&framebufferdisplay_refresh_obj)},
    {QV_ROM_QSTR(QV_QSTR_fill_row), QV_ROM_PTR(&framebufferdisplay_fill_row_obj)},
    {QV_ROM_QSTR(QV_QSTR_auto_refresh), QV_ROM_PTR(&framebufferdisplay_auto_refresh_obj)},
    {QV_ROM_QSTR(QV_QSTR_brightness), QV_ROM_PTR(&framebufferdisplay_brightness_obj)},
    {QV_ROM_QSTR(QV_QSTR_width), QV_ROM_PTR(&framebufferdisplay_width_obj)},
    {QV_ROM_QSTR(QV_QSTR_height), QV_ROM_PTR(&framebufferdisplay_height_obj)},
    {QV_ROM_QSTR(QV_QSTR_rotation), QV_ROM_PTR(&framebufferdisplay_rotation_obj)},
    {QV_ROM_QSTR(QV_QSTR_framebuffer), QV_ROM_PTR(&framebufferdisplay_framebuffer_obj)},
    {QV_ROM_QSTR(QV_QSTR_root_group), QV_ROM_PTR(&framebufferdisplay_root_group_obj)},
};
QV_DEFINE_CONST_DICT(framebufferdisplay_locals_dict, framebufferdisplay_locals_table);

const qv_rom_map_elem_t framebufferio_module_globals_table[] = {
    {QV_ROM_QSTR(QV_QSTR___name__), QV_ROM_QSTR(QV_QSTR_framebufferio)},
    {QV_ROM_QSTR(QV_QSTR_FramebufferDisplay), QV_ROM_PTR(&framebufferio_framebufferdisplay_type)},
};
QV_DEFINE_CONST_DICT(framebufferio_module_globals, framebufferio_module_globals_table);

} // namespace

// Defined outside the unnamed namespace so that other source files can refer to the type, while
// the functions and tables above stay local. The protocol entry is how a display of this type
// offers framebufferio_display_p to code that looks up protocols.
QV_DEFINE_CONST_OBJ_TYPE(framebufferio_framebufferdisplay_type, QV_QSTR_FramebufferDisplay,
                         QV_TYPE_FLAG_SPECIAL_ACCESSORS, make_new, framebufferdisplay_make_new, protocol,
                         &framebufferio_display_p, locals_dict, &framebufferdisplay_locals_dict);
QV_DEFINE_CONST_MODULE(framebufferio_module, framebufferio_module_globals);
