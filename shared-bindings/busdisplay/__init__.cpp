// The busdisplay module and BusDisplay's Python face. The object lives in
// the display slot, not on the heap.
#include "shared-module/busdisplay/BusDisplay.h"

#include "py/argcheck.h"
#include "py/objfloat.h"
#include "py/runtime.h"
#include "shared-bindings/util.h"
#include "supervisor/shared/display.h"

namespace {

// The cast is unchecked, so self_in must be an instance of this type. The methods and accessors
// below rely on it to reach the display's fields.
busdisplay_busdisplay_obj_t *display_of(qv_obj_t self_in) {
    return static_cast<busdisplay_busdisplay_obj_t *>(QV_OBJ_TO_PTR(self_in));
}

// Builds a display from Python arguments in two stages: first each argument is parsed and checked,
// then a display slot is taken and filled. Keep new argument checks above the allocation, so that
// a bad argument raises while no slot has been claimed.
qv_obj_t busdisplay_make_new(const qv_obj_type_t *type, size_t n_args, size_t n_kw, const qv_obj_t *all_args) {
    // These values index args after parsing, so their order must match allowed_args entry for
    // entry. An entry added to one list and not to the other at the same place shifts every later
    // argument.
    enum {
        ARG_display_bus, ARG_init_sequence, ARG_width, ARG_height, ARG_colstart, ARG_rowstart, ARG_rotation,
        ARG_color_depth, ARG_grayscale, ARG_pixels_in_byte_share_row, ARG_bytes_per_cell, ARG_reverse_pixels_in_byte,
        ARG_reverse_bytes_in_word, ARG_set_column_command, ARG_set_row_command, ARG_write_ram_command,
        ARG_backlight_pin, ARG_brightness_command, ARG_brightness, ARG_single_byte_bounds, ARG_data_as_commands,
        ARG_auto_refresh, ARG_native_frames_per_second, ARG_backlight_on_high, ARG_SH1107_addressing,
        ARG_backlight_pwm_frequency,
    };
    // Only the bus and the init sequence may be given by position. Width and height are
    // keyword-only but required, so their zero defaults never reach the range checks. Brightness
    // defaults to QV_OBJ_NULL rather than a number, which lets the code below tell "not given"
    // from a given value.
    static const qv_arg_t allowed_args[] = {
        {QV_QSTR_display_bus, QV_ARG_REQUIRED | QV_ARG_OBJ, {.u_obj = QV_OBJ_NULL}},
        {QV_QSTR_init_sequence, QV_ARG_REQUIRED | QV_ARG_OBJ, {.u_obj = QV_OBJ_NULL}},
        {QV_QSTR_width, QV_ARG_INT | QV_ARG_KW_ONLY | QV_ARG_REQUIRED, {.u_int = 0}},
        {QV_QSTR_height, QV_ARG_INT | QV_ARG_KW_ONLY | QV_ARG_REQUIRED, {.u_int = 0}},
        {QV_QSTR_colstart, QV_ARG_INT | QV_ARG_KW_ONLY, {.u_int = 0}},
        {QV_QSTR_rowstart, QV_ARG_INT | QV_ARG_KW_ONLY, {.u_int = 0}},
        {QV_QSTR_rotation, QV_ARG_INT | QV_ARG_KW_ONLY, {.u_int = 0}},
        {QV_QSTR_color_depth, QV_ARG_INT | QV_ARG_KW_ONLY, {.u_int = 16}},
        {QV_QSTR_grayscale, QV_ARG_BOOL | QV_ARG_KW_ONLY, {.u_bool = false}},
        {QV_QSTR_pixels_in_byte_share_row, QV_ARG_BOOL | QV_ARG_KW_ONLY, {.u_bool = true}},
        {QV_QSTR_bytes_per_cell, QV_ARG_INT | QV_ARG_KW_ONLY, {.u_int = 1}},
        {QV_QSTR_reverse_pixels_in_byte, QV_ARG_BOOL | QV_ARG_KW_ONLY, {.u_bool = false}},
        {QV_QSTR_reverse_bytes_in_word, QV_ARG_BOOL | QV_ARG_KW_ONLY, {.u_bool = true}},
        {QV_QSTR_set_column_command, QV_ARG_INT | QV_ARG_KW_ONLY, {.u_int = 0x2A}},
        {QV_QSTR_set_row_command, QV_ARG_INT | QV_ARG_KW_ONLY, {.u_int = 0x2B}},
        {QV_QSTR_write_ram_command, QV_ARG_INT | QV_ARG_KW_ONLY, {.u_int = 0x2C}},
        {QV_QSTR_backlight_pin, QV_ARG_OBJ | QV_ARG_KW_ONLY, {.u_rom_obj = QV_ROM_NONE}},
        {QV_QSTR_brightness_command, QV_ARG_INT | QV_ARG_KW_ONLY, {.u_int = NO_COMMAND}},
        {QV_QSTR_brightness, QV_ARG_OBJ | QV_ARG_KW_ONLY, {.u_obj = QV_OBJ_NULL}},
        {QV_QSTR_single_byte_bounds, QV_ARG_BOOL | QV_ARG_KW_ONLY, {.u_bool = false}},
        {QV_QSTR_data_as_commands, QV_ARG_BOOL | QV_ARG_KW_ONLY, {.u_bool = false}},
        {QV_QSTR_auto_refresh, QV_ARG_BOOL | QV_ARG_KW_ONLY, {.u_bool = true}},
        {QV_QSTR_native_frames_per_second, QV_ARG_INT | QV_ARG_KW_ONLY, {.u_int = 60}},
        {QV_QSTR_backlight_on_high, QV_ARG_BOOL | QV_ARG_KW_ONLY, {.u_bool = true}},
        {QV_QSTR_SH1107_addressing, QV_ARG_BOOL | QV_ARG_KW_ONLY, {.u_bool = false}},
        {QV_QSTR_backlight_pwm_frequency, QV_ARG_INT | QV_ARG_KW_ONLY, {.u_int = 50000}},
    };
    qv_arg_val_t args[QV_ARRAY_SIZE(allowed_args)];
    qv_arg_parse_all_kw_array(n_args, n_kw, all_args, QV_ARRAY_SIZE(allowed_args), allowed_args, args);
    qv_obj_t bus = args[ARG_display_bus].u_obj;
    // Called for its check alone; the result is dropped and the bus object itself goes to
    // construct.
    displayio_display_bus_protocol(bus); // ValueError for anything but a display bus
    qv_buffer_info_t init;
    qv_get_buffer_raise(args[ARG_init_sequence].u_obj, &init, QV_BUFFER_READ);
    // The sequence is checked here, while nothing has been claimed yet. Construct later receives
    // the same pointer and length.
    busdisplay_check_init_sequence(static_cast<const uint8_t *>(init.buf), uint32_t(init.len));
    qv_int_t rotation = args[ARG_rotation].u_int;
    // The C++ remainder is zero for negative multiples too, so -90 and 450 pass here and are
    // wrapped further down, while 45 raises.
    if (rotation % 90 != 0) {
        qv_raise_ValueError(QV_ERROR_TEXT("Display rotation must be in 90 degree increments"));
    }
    qv_int_t depth = args[ARG_color_depth].u_int;
    // Just these depths are accepted; a value between them, such as 12, raises with the argument's
    // name.
    if (depth != 1 && depth != 2 && depth != 4 && depth != 8 && depth != 16 && depth != 24 && depth != 32) {
        qv_arg_error_invalid(QV_QSTR_color_depth);
    }
    bool sh1107 = args[ARG_SH1107_addressing].u_bool;
    // This addressing mode is accepted only with one bit per pixel. The default depth is 16, so a
    // caller who sets SH1107_addressing must also pass color_depth=1.
    if (sh1107 && depth != 1) {
        qv_raise_ValueError_varg(QV_ERROR_TEXT("%q and %q"), QV_QSTR_SH1107_addressing, QV_QSTR_color_depth);
    }
    // The limits keep the later narrowing casts lossless: 32767 fits uint16_t and also a signed
    // 16-bit value, 1000 frames per second fits uint16_t, and 255 bytes per cell fits uint8_t. The
    // lower limit of 1 rules out empty displays and a zero frame rate.
    qv_int_t width = qv_arg_validate_int_range(args[ARG_width].u_int, 1, 32767, QV_QSTR_width);
    qv_int_t height = qv_arg_validate_int_range(args[ARG_height].u_int, 1, 32767, QV_QSTR_height);
    qv_int_t fps = qv_arg_validate_int_range(args[ARG_native_frames_per_second].u_int, 1, 1000,
                                             QV_QSTR_native_frames_per_second);
    qv_int_t bytes_per_cell = qv_arg_validate_int_range(args[ARG_bytes_per_cell].u_int, 1, 255, QV_QSTR_bytes_per_cell);
    // A missing brightness means full brightness, 1.0. The conversion of a given object is done
    // here, ahead of the allocation, because it can raise for something that is not a number.
    float brightness = args[ARG_brightness].u_obj == QV_OBJ_NULL ? 1.0f : qv_obj_get_float(args[ARG_brightness].u_obj);
    // Takes the slot only now that the arguments have passed. The slot's busdisplay member is the
    // object that Python will hold.
    auto *self = &allocate_display_or_raise()->busdisplay;
    // The rotation is wrapped into 0 to 270 on the way in. The remainder keeps the sign of its
    // left operand, hence the extra 360 for negatives: -90 gives -90 and then 270, while 450 gives
    // 90 and 360 gives 0.
    common_hal_busdisplay_busdisplay_construct(
        self, bus, uint16_t(width), uint16_t(height), int16_t(args[ARG_colstart].u_int),
        int16_t(args[ARG_rowstart].u_int), uint16_t(rotation % 360 < 0 ? rotation % 360 + 360 : rotation % 360),
        uint16_t(depth), args[ARG_grayscale].u_bool, args[ARG_pixels_in_byte_share_row].u_bool,
        uint8_t(bytes_per_cell), args[ARG_reverse_pixels_in_byte].u_bool, args[ARG_reverse_bytes_in_word].u_bool,
        uint16_t(args[ARG_set_column_command].u_int), uint16_t(args[ARG_set_row_command].u_int),
        uint8_t(args[ARG_write_ram_command].u_int), static_cast<const uint8_t *>(init.buf), uint32_t(init.len),
        args[ARG_backlight_pin].u_obj, uint16_t(args[ARG_brightness_command].u_int), brightness,
        args[ARG_single_byte_bounds].u_bool, args[ARG_data_as_commands].u_bool, args[ARG_auto_refresh].u_bool,
        uint16_t(fps), args[ARG_backlight_on_high].u_bool, sh1107);
    // Set after construct has returned, so a construction that raises never reaches this line and
    // the object does not get its type here.
    self->base.type = &busdisplay_busdisplay_type;
    return QV_OBJ_FROM_PTR(self);
}

// Raises on every call, whatever the group. Keeping the name in the table gives callers a message
// that names root_group as the replacement, instead of a plain missing-attribute error.
qv_obj_t busdisplay_show(qv_obj_t self_in, qv_obj_t group) {
    qv_raise_AttributeError(QV_ERROR_TEXT(".show(x) removed. Use .root_group = x"));
}
QV_DEFINE_CONST_FUN_OBJ_2(busdisplay_show_obj, busdisplay_show);

// The shared core helper reads the frame time arguments and fills both target and maximum, which
// have no value before that call. The result of the refresh goes back to Python as a bool, so a
// caller can test it.
qv_obj_t busdisplay_refresh(size_t n_args, const qv_obj_t *pos_args, qv_map_t *kw_args) {
    busdisplay_busdisplay_obj_t *self = display_of(pos_args[0]);
    uint32_t target, maximum;
    displayio_display_core_refresh_frame_times(n_args, pos_args, kw_args, &target, &maximum);
    return qv_obj_new_bool(common_hal_busdisplay_busdisplay_refresh(self, target, maximum));
}
QV_DEFINE_CONST_FUN_OBJ_KW(busdisplay_refresh_obj, 1, busdisplay_refresh);

// Renders one row into a buffer supplied by the caller. The row number, depth, size and alignment
// are all checked before anything is written, so a call that fails one of these checks leaves the
// buffer untouched.
qv_obj_t busdisplay_fill_row(qv_obj_t self_in, qv_obj_t y_obj, qv_obj_t buffer) {
    busdisplay_busdisplay_obj_t *self = display_of(self_in);
    // Both ends are inclusive: with a height of 240, rows 0 to 239 are accepted.
    qv_int_t y = qv_arg_validate_int_range(qv_obj_get_int(y_obj), 0, self->core.height - 1, QV_QSTR_y);
    qv_buffer_info_t info;
    qv_get_buffer_raise(buffer, &info, QV_BUFFER_WRITE);
    if (self->core.colorspace.depth != 16) {
        qv_raise_ValueError(QV_ERROR_TEXT("Display must have a 16 bit colorspace."));
    }
    // Pixels are 16 bits and the row is filled in 32-bit words, two pixels to a word, so an odd
    // width needs one more whole word. A width of 240 needs 120 * 4 = 480 bytes; a width of 5
    // needs (2 + 1) * 4 = 12 bytes, not 10.
    size_t needed = (self->core.width / 2 + (self->core.width & 1)) * 4;
    if (info.len < needed) {
        qv_raise_ValueError(QV_ERROR_TEXT("Buffer is too small"));
    }
    // The memory is used as an array of uint32_t below, which requires an address divisible by 4.
    // A byte buffer sliced at an odd offset would fail here.
    if (reinterpret_cast<uintptr_t>(info.buf) % 4 != 0) {
        qv_raise_ValueError(QV_ERROR_TEXT("Buffer must be word aligned"));
    }
    // Fills the caller's memory in place, and the same buffer object is then returned, so no new
    // row is allocated.
    displayio_display_core_fill_row(&self->core, uint16_t(y), static_cast<uint32_t *>(info.buf));
    return buffer;
}
QV_DEFINE_CONST_FUN_OBJ_3(busdisplay_fill_row_obj, busdisplay_fill_row);

qv_obj_t busdisplay_get_auto_refresh(qv_obj_t self_in) {
    return qv_obj_new_bool(common_hal_busdisplay_busdisplay_get_auto_refresh(display_of(self_in)));
}
QV_DEFINE_CONST_FUN_OBJ_1(busdisplay_get_auto_refresh_obj, busdisplay_get_auto_refresh);
// Takes the truth value of any object, so 0, None or an empty list turns auto refresh off just as
// False does.
qv_obj_t busdisplay_set_auto_refresh(qv_obj_t self_in, qv_obj_t value) {
    common_hal_busdisplay_busdisplay_set_auto_refresh(display_of(self_in), qv_obj_is_true(value));
    return qv_const_none;
}
QV_DEFINE_CONST_FUN_OBJ_2(busdisplay_set_auto_refresh_obj, busdisplay_set_auto_refresh);
QV_PROPERTY_GETSET(busdisplay_auto_refresh_obj, &busdisplay_get_auto_refresh_obj, &busdisplay_set_auto_refresh_obj);

// A negative value from the display layer is the signal that brightness cannot be adjusted. It
// becomes an exception here and is never shown to Python as a number.
qv_obj_t busdisplay_get_brightness(qv_obj_t self_in) {
    float b = common_hal_busdisplay_busdisplay_get_brightness(display_of(self_in));
    if (b < 0) {
        qv_raise_RuntimeError(QV_ERROR_TEXT("Brightness not adjustable"));
    }
    return qv_obj_new_float(b);
}
QV_DEFINE_CONST_FUN_OBJ_1(busdisplay_get_brightness_obj, busdisplay_get_brightness);
qv_obj_t busdisplay_set_brightness(qv_obj_t self_in, qv_obj_t value) {
    float b = qv_obj_get_float(value);
    // Written as a negated "in range" test so that NaN is rejected as well: every comparison with
    // NaN is false, so a test for b < 0 or b > 1 would let it through. Both 0.0 and 1.0 are
    // allowed.
    if (!(b >= 0.0f && b <= 1.0f)) {
        qv_raise_ValueError_varg(QV_ERROR_TEXT("%q must be %d-%d"), QV_QSTR_brightness, 0, 1);
    }
    // A false result means the display has no way to apply the value, and raises the same error as
    // the getter.
    if (!common_hal_busdisplay_busdisplay_set_brightness(display_of(self_in), b)) {
        qv_raise_RuntimeError(QV_ERROR_TEXT("Brightness not adjustable"));
    }
    return qv_const_none;
}
QV_DEFINE_CONST_FUN_OBJ_2(busdisplay_set_brightness_obj, busdisplay_set_brightness);
QV_PROPERTY_GETSET(busdisplay_brightness_obj, &busdisplay_get_brightness_obj, &busdisplay_set_brightness_obj);

qv_obj_t busdisplay_get_width(qv_obj_t self_in) {
    // A small int needs no heap allocation. The constructor caps both dimensions at 32767.
    return QV_OBJ_NEW_SMALL_INT(common_hal_busdisplay_busdisplay_get_width(display_of(self_in)));
}
QV_DEFINE_CONST_FUN_OBJ_1(busdisplay_get_width_obj, busdisplay_get_width);
QV_PROPERTY_GETTER(busdisplay_width_obj, &busdisplay_get_width_obj);

qv_obj_t busdisplay_get_height(qv_obj_t self_in) {
    return QV_OBJ_NEW_SMALL_INT(common_hal_busdisplay_busdisplay_get_height(display_of(self_in)));
}
QV_DEFINE_CONST_FUN_OBJ_1(busdisplay_get_height_obj, busdisplay_get_height);
QV_PROPERTY_GETTER(busdisplay_height_obj, &busdisplay_get_height_obj);

qv_obj_t busdisplay_get_rotation(qv_obj_t self_in) {
    return QV_OBJ_NEW_SMALL_INT(common_hal_busdisplay_busdisplay_get_rotation(display_of(self_in)));
}
QV_DEFINE_CONST_FUN_OBJ_1(busdisplay_get_rotation_obj, busdisplay_get_rotation);
// Unlike the constructor, this hands the angle on as given: -90 arrives at the display layer as
// -90, not as 270.
qv_obj_t busdisplay_set_rotation(qv_obj_t self_in, qv_obj_t value) {
    common_hal_busdisplay_busdisplay_set_rotation(display_of(self_in), int(qv_obj_get_int(value)));
    return qv_const_none;
}
QV_DEFINE_CONST_FUN_OBJ_2(busdisplay_set_rotation_obj, busdisplay_set_rotation);
QV_PROPERTY_GETSET(busdisplay_rotation_obj, &busdisplay_get_rotation_obj, &busdisplay_set_rotation_obj);

// Reads the bus object straight from the display's own record, with no call into the display
// layer.
qv_obj_t busdisplay_get_bus(qv_obj_t self_in) {
    return display_of(self_in)->bus.bus;
}
QV_DEFINE_CONST_FUN_OBJ_1(busdisplay_get_bus_obj, busdisplay_get_bus);
QV_PROPERTY_GETTER(busdisplay_bus_obj, &busdisplay_get_bus_obj);

qv_obj_t busdisplay_get_root_group(qv_obj_t self_in) {
    return common_hal_busdisplay_busdisplay_get_root_group(display_of(self_in));
}
QV_DEFINE_CONST_FUN_OBJ_1(busdisplay_get_root_group_obj, busdisplay_get_root_group);
// A false result means the group could not be attached because it is already in use, and is
// reported as a ValueError. Other errors, if any, come from the called function itself.
qv_obj_t busdisplay_set_root_group(qv_obj_t self_in, qv_obj_t group) {
    if (!common_hal_busdisplay_busdisplay_set_root_group(display_of(self_in), group)) {
        qv_raise_ValueError(QV_ERROR_TEXT("Group already used"));
    }
    return qv_const_none;
}
QV_DEFINE_CONST_FUN_OBJ_2(busdisplay_set_root_group_obj, busdisplay_set_root_group);
QV_PROPERTY_GETSET(busdisplay_root_group_obj, &busdisplay_get_root_group_obj, &busdisplay_set_root_group_obj);

// Methods and properties share this table. Width, height and bus are bound with a getter only, so
// they are read-only from Python, while the other properties have a setter too.
const qv_rom_map_elem_t busdisplay_locals_table[] = {
    {QV_ROM_QSTR(QV_QSTR_show), QV_ROM_PTR(&busdisplay_show_obj)},
    {QV_ROM_QSTR(QV_QSTR_refresh), QV_ROM_PTR(&busdisplay_refresh_obj)},
    {QV_ROM_QSTR(QV_QSTR_fill_row), QV_ROM_PTR(&busdisplay_fill_row_obj)},
    {QV_ROM_QSTR(QV_QSTR_auto_refresh), QV_ROM_PTR(&busdisplay_auto_refresh_obj)},
    {QV_ROM_QSTR(QV_QSTR_brightness), QV_ROM_PTR(&busdisplay_brightness_obj)},
    {QV_ROM_QSTR(QV_QSTR_width), QV_ROM_PTR(&busdisplay_width_obj)},
    {QV_ROM_QSTR(QV_QSTR_height), QV_ROM_PTR(&busdisplay_height_obj)},
    {QV_ROM_QSTR(QV_QSTR_rotation), QV_ROM_PTR(&busdisplay_rotation_obj)},
    {QV_ROM_QSTR(QV_QSTR_bus), QV_ROM_PTR(&busdisplay_bus_obj)},
    {QV_ROM_QSTR(QV_QSTR_root_group), QV_ROM_PTR(&busdisplay_root_group_obj)},
};
QV_DEFINE_CONST_DICT(busdisplay_locals_dict, busdisplay_locals_table);

const qv_rom_map_elem_t busdisplay_module_globals_table[] = {
    {QV_ROM_QSTR(QV_QSTR___name__), QV_ROM_QSTR(QV_QSTR_busdisplay)},
    {QV_ROM_QSTR(QV_QSTR_BusDisplay), QV_ROM_PTR(&busdisplay_busdisplay_type)},
};
QV_DEFINE_CONST_DICT(busdisplay_module_globals, busdisplay_module_globals_table);

} // namespace

// Defined outside the unnamed namespace because code beyond this one uses the type and the module.
// The protocol entry is how generic display code reaches this kind of display without knowing its
// type.
QV_DEFINE_CONST_OBJ_TYPE(busdisplay_busdisplay_type, QV_QSTR_BusDisplay, QV_TYPE_FLAG_SPECIAL_ACCESSORS, make_new,
                         busdisplay_make_new, protocol, &busdisplay_display_p, locals_dict, &busdisplay_locals_dict);
QV_DEFINE_CONST_MODULE(busdisplay_module, busdisplay_module_globals);
