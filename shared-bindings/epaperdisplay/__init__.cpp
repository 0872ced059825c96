// epaperdisplay's Python face: EPaperDisplay.
#include "shared-bindings/epaperdisplay/__init__.h"

#include "py/argcheck.h"
#include "py/runtime.h"
#include "supervisor/shared/display.h"

namespace {

// Exposes e-paper displays to Python: construction from a long list of panel settings, refreshing,
// timing, rotation and the group to draw. The constructor gathers its arguments into one
// epaperdisplay_construct_args_t, checks the command sequences, then claims a display slot and
// passes the struct to the shared module. The other methods unwrap self with display() and mostly
// forward to that module, turning a false result into a Python exception. The choice between
// one-byte and two-byte sequence lengths is made at construction and reused when the refresh mode
// is updated.
epaperdisplay_epaperdisplay_obj_t *display(qv_obj_t self) {
    return (epaperdisplay_epaperdisplay_obj_t *)QV_OBJ_TO_PTR(self);
}

// Every conversion that can raise on a bad argument is done before a display slot is requested.
// Keep new checks above that point too, so that a rejected call does not claim a slot.
qv_obj_t epaperdisplay_make_new(const qv_obj_type_t *type, size_t n_args, size_t n_kw, const qv_obj_t *all_args) {
    // The order must follow the allowed table exactly, since args is filled by position. An entry
    // added to only one of them shifts every later setting.
    enum {
        ARG_display_bus, ARG_start_sequence, ARG_stop_sequence, ARG_width, ARG_height, ARG_ram_width,
        ARG_ram_height, ARG_colstart, ARG_rowstart, ARG_rotation, ARG_set_column_window_command,
        ARG_set_row_window_command, ARG_set_current_column_command, ARG_set_current_row_command,
        ARG_write_black_ram_command, ARG_black_bits_inverted, ARG_write_color_ram_command, ARG_color_bits_inverted,
        ARG_highlight_color, ARG_highlight_color2, ARG_refresh_display_command, ARG_refresh_time, ARG_busy_pin,
        ARG_busy_state, ARG_seconds_per_frame, ARG_always_toggle_chip_select, ARG_grayscale,
        ARG_advanced_color_epaper, ARG_spectra6, ARG_two_byte_sequence_length, ARG_start_up_time,
        ARG_address_little_endian,
    };
    static const qv_arg_t allowed[] = {
        {QV_QSTR_display_bus, QV_ARG_REQUIRED | QV_ARG_OBJ, {}},
        {QV_QSTR_start_sequence, QV_ARG_REQUIRED | QV_ARG_OBJ, {}},
        {QV_QSTR_stop_sequence, QV_ARG_REQUIRED | QV_ARG_OBJ, {}},
        {QV_QSTR_width, QV_ARG_KW_ONLY | QV_ARG_REQUIRED | QV_ARG_INT, {}},
        {QV_QSTR_height, QV_ARG_KW_ONLY | QV_ARG_REQUIRED | QV_ARG_INT, {}},
        {QV_QSTR_ram_width, QV_ARG_KW_ONLY | QV_ARG_REQUIRED | QV_ARG_INT, {}},
        {QV_QSTR_ram_height, QV_ARG_KW_ONLY | QV_ARG_REQUIRED | QV_ARG_INT, {}},
        {QV_QSTR_colstart, QV_ARG_KW_ONLY | QV_ARG_INT, {.u_int = 0}},
        {QV_QSTR_rowstart, QV_ARG_KW_ONLY | QV_ARG_INT, {.u_int = 0}},
        {QV_QSTR_rotation, QV_ARG_KW_ONLY | QV_ARG_INT, {.u_int = 0}},
        {QV_QSTR_set_column_window_command, QV_ARG_KW_ONLY | QV_ARG_INT, {.u_int = NO_COMMAND}},
        {QV_QSTR_set_row_window_command, QV_ARG_KW_ONLY | QV_ARG_INT, {.u_int = NO_COMMAND}},
        {QV_QSTR_set_current_column_command, QV_ARG_KW_ONLY | QV_ARG_INT, {.u_int = NO_COMMAND}},
        {QV_QSTR_set_current_row_command, QV_ARG_KW_ONLY | QV_ARG_INT, {.u_int = NO_COMMAND}},
        {QV_QSTR_write_black_ram_command, QV_ARG_KW_ONLY | QV_ARG_REQUIRED | QV_ARG_INT, {}},
        {QV_QSTR_black_bits_inverted, QV_ARG_KW_ONLY | QV_ARG_BOOL, {.u_bool = false}},
        {QV_QSTR_write_color_ram_command, QV_ARG_KW_ONLY | QV_ARG_OBJ, {.u_rom_obj = QV_ROM_NONE}},
        {QV_QSTR_color_bits_inverted, QV_ARG_KW_ONLY | QV_ARG_BOOL, {.u_bool = false}},
        {QV_QSTR_highlight_color, QV_ARG_KW_ONLY | QV_ARG_INT, {.u_int = 0}},
        {QV_QSTR_highlight_color2, QV_ARG_KW_ONLY | QV_ARG_INT, {.u_int = 0}},
        {QV_QSTR_refresh_display_command, QV_ARG_KW_ONLY | QV_ARG_REQUIRED | QV_ARG_OBJ, {}},
        {QV_QSTR_refresh_time, QV_ARG_KW_ONLY | QV_ARG_OBJ, {.u_rom_obj = QV_ROM_INT(40)}},
        {QV_QSTR_busy_pin, QV_ARG_KW_ONLY | QV_ARG_OBJ, {.u_rom_obj = QV_ROM_NONE}},
        {QV_QSTR_busy_state, QV_ARG_KW_ONLY | QV_ARG_BOOL, {.u_bool = true}},
        {QV_QSTR_seconds_per_frame, QV_ARG_KW_ONLY | QV_ARG_OBJ, {.u_rom_obj = QV_ROM_INT(180)}},
        {QV_QSTR_always_toggle_chip_select, QV_ARG_KW_ONLY | QV_ARG_BOOL, {.u_bool = false}},
        {QV_QSTR_grayscale, QV_ARG_KW_ONLY | QV_ARG_BOOL, {.u_bool = false}},
        {QV_QSTR_advanced_color_epaper, QV_ARG_KW_ONLY | QV_ARG_BOOL, {.u_bool = false}},
        {QV_QSTR_spectra6, QV_ARG_KW_ONLY | QV_ARG_BOOL, {.u_bool = false}},
        {QV_QSTR_two_byte_sequence_length, QV_ARG_KW_ONLY | QV_ARG_BOOL, {.u_bool = false}},
        {QV_QSTR_start_up_time, QV_ARG_KW_ONLY | QV_ARG_OBJ, {.u_rom_obj = QV_ROM_INT(0)}},
        {QV_QSTR_address_little_endian, QV_ARG_KW_ONLY | QV_ARG_BOOL, {.u_bool = false}},
    };
    qv_arg_val_t args[QV_ARRAY_SIZE(allowed)];
    qv_arg_parse_all_kw_array(n_args, n_kw, all_args, QV_ARRAY_SIZE(allowed), allowed, args);
    // Zeroing the struct first gives a defined value to any field that is not assigned below.
    epaperdisplay_construct_args_t a = {};
    a.bus = args[ARG_display_bus].u_obj;
    // Set before the sequences are checked, because it decides how the length in each of their
    // entries is read.
    a.two_byte_sequence_length = args[ARG_two_byte_sequence_length].u_bool;
    qv_buffer_info_t start, stop;
    // Start and stop sequences must be buffers, while the refresh command further down may also be
    // a plain integer.
    qv_get_buffer_raise(args[ARG_start_sequence].u_obj, &start, QV_BUFFER_READ);
    qv_get_buffer_raise(args[ARG_stop_sequence].u_obj, &stop, QV_BUFFER_READ);
    // Both sequences are checked for shape here, and the parameter name is passed along so that an
    // error can say which one was wrong.
    epaperdisplay_check_sequence((const uint8_t *)start.buf, start.len, a.two_byte_sequence_length,
                                 QV_QSTR_start_sequence);
    epaperdisplay_check_sequence((const uint8_t *)stop.buf, stop.len, a.two_byte_sequence_length,
                                 QV_QSTR_stop_sequence);
    // An integer refresh command is a one-entry sequence without data.
    uint8_t one_command[3] = {0, 0, 0};
    qv_obj_t refresh = args[ARG_refresh_display_command].u_obj;
    qv_buffer_info_t refresh_info;
    // Integers are tested first. A buffer goes through the same sequence check as start and stop,
    // and any other type is refused.
    if (qv_obj_is_int(refresh)) {
        // The range check keeps the command to one byte, so the cast loses nothing.
        one_command[0] = (uint8_t)qv_arg_validate_int_range(qv_obj_get_int(refresh), 0, 255,
                                                            QV_QSTR_refresh_display_command);
        // The array is declared outside this branch so that the pointer is still valid when
        // construct runs. It is on the stack and is gone once make_new returns.
        a.refresh_sequence = one_command;
        // The entry is the command followed by a zero length: 0x12 becomes 12 00, or 12 00 00 when
        // lengths take two bytes. The array is already zeroed, so only the count differs.
        a.refresh_sequence_len = a.two_byte_sequence_length ? 3 : 2;
    } else if (qv_get_buffer(refresh, &refresh_info, QV_BUFFER_READ)) {
        epaperdisplay_check_sequence((const uint8_t *)refresh_info.buf, refresh_info.len,
                                     a.two_byte_sequence_length, QV_QSTR_refresh_display_command);
        a.refresh_sequence = (const uint8_t *)refresh_info.buf;
        a.refresh_sequence_len = refresh_info.len;
    } else {
        qv_raise_ValueError_varg(QV_ERROR_TEXT("Invalid %q"), QV_QSTR_refresh_display_command);
    }
    qv_int_t rotation = args[ARG_rotation].u_int;
    // Negative angles and full turns pass as well, since -90 and 450 both leave a remainder of 0;
    // they are brought into range further down.
    if (rotation % 90 != 0) {
        qv_raise_ValueError(QV_ERROR_TEXT("Display rotation must be in 90 degree increments"));
    }
    // These pointers lead straight into the caller's buffers; no bytes are copied here.
    a.start_sequence = (const uint8_t *)start.buf;
    a.start_sequence_len = start.len;
    a.stop_sequence = (const uint8_t *)stop.buf;
    a.stop_sequence_len = stop.len;
    // Sizes are checked before they are narrowed to 16 bits, so zero, negative and oversized
    // values raise instead of wrapping.
    a.width = (uint16_t)qv_arg_validate_int_range(args[ARG_width].u_int, 1, 32767, QV_QSTR_width);
    a.height = (uint16_t)qv_arg_validate_int_range(args[ARG_height].u_int, 1, 32767, QV_QSTR_height);
    a.ram_width = (uint16_t)args[ARG_ram_width].u_int;
    a.ram_height = (uint16_t)args[ARG_ram_height].u_int;
    a.colstart = (int16_t)args[ARG_colstart].u_int;
    a.rowstart = (int16_t)args[ARG_rowstart].u_int;
    // C++ keeps the sign in a remainder, so 360 is added before the second one. -90 gives -90 +
    // 360 = 270, and 450 gives 90 + 360 = 450, then 90. After the check above, the result is 0,
    // 90, 180 or 270.
    a.rotation = (uint16_t)((rotation % 360 + 360) % 360);
    // The window and position commands are optional. One that is left out arrives here as
    // NO_COMMAND from the table's default.
    a.set_column_window_command = (uint16_t)args[ARG_set_column_window_command].u_int;
    a.set_row_window_command = (uint16_t)args[ARG_set_row_window_command].u_int;
    a.set_current_column_command = (uint16_t)args[ARG_set_current_column_command].u_int;
    a.set_current_row_command = (uint16_t)args[ARG_set_current_row_command].u_int;
    a.write_black_ram_command = (uint16_t)args[ARG_write_black_ram_command].u_int;
    a.black_bits_inverted = args[ARG_black_bits_inverted].u_bool;
    qv_obj_t color_command = args[ARG_write_color_ram_command].u_obj;
    // Unlike the black command, the color command may be None, which is stored as NO_COMMAND. It
    // is parsed as an object for this reason, and the integer conversion has to be done here by
    // hand.
    a.write_color_ram_command = color_command == qv_const_none ? NO_COMMAND : (uint16_t)qv_obj_get_int(color_command);
    a.color_bits_inverted = args[ARG_color_bits_inverted].u_bool;
    // Keeps the low 24 bits, so 0xFF112233 is stored as 0x112233.
    a.highlight_color = (uint32_t)args[ARG_highlight_color].u_int & 0xFFFFFF;
    a.highlight_color2 = (uint32_t)args[ARG_highlight_color2].u_int & 0xFFFFFF;
    // The three time settings are parsed as objects so that Python may pass an int or a float;
    // both end up as a float.
    a.refresh_time = qv_obj_get_float(args[ARG_refresh_time].u_obj);
    a.busy_pin = args[ARG_busy_pin].u_obj;
    a.busy_state = args[ARG_busy_state].u_bool;
    a.seconds_per_frame = qv_obj_get_float(args[ARG_seconds_per_frame].u_obj);
    a.always_toggle_chip_select = args[ARG_always_toggle_chip_select].u_bool;
    a.grayscale = args[ARG_grayscale].u_bool;
    a.acep = args[ARG_advanced_color_epaper].u_bool;
    a.spectra6 = args[ARG_spectra6].u_bool;
    a.start_up_time = qv_obj_get_float(args[ARG_start_up_time].u_obj);
    a.address_little_endian = args[ARG_address_little_endian].u_bool;
    // The display is placed in storage handed out by allocate_display_or_raise, not allocated with
    // qv_obj_malloc like the displayio objects.
    auto *self = &allocate_display_or_raise()->epaperdisplay;
    common_hal_epaperdisplay_epaperdisplay_construct(self, &a);
    // The type is set only once construct has returned, so a construct call that raises never gets
    // this far.
    self->base.type = &epaperdisplay_epaperdisplay_type;
    return QV_OBJ_FROM_PTR(self);
}

// Kept only to tell callers of the old method what to use instead. It raises whatever group is
// passed, and touches neither argument.
qv_obj_t epaperdisplay_show(qv_obj_t self, qv_obj_t group) {
    qv_raise_AttributeError(QV_ERROR_TEXT(".show(x) removed. Use .root_group = x"));
}
QV_DEFINE_CONST_FUN_OBJ_2(epaperdisplay_show_obj, epaperdisplay_show);

// The shared module answers false when it will not refresh yet, and that becomes a RuntimeError.
// Programs can read time_to_refresh first to avoid it.
qv_obj_t epaperdisplay_refresh(qv_obj_t self) {
    if (!common_hal_epaperdisplay_epaperdisplay_refresh(display(self))) {
        qv_raise_RuntimeError(QV_ERROR_TEXT("Refresh too soon"));
    }
    return qv_const_none;
}
QV_DEFINE_CONST_FUN_OBJ_1(epaperdisplay_refresh_obj, epaperdisplay_refresh);

// Replaces the start sequence and the frame interval of an existing display. self is parsed as the
// first entry of the table, like any other argument. Leaving out seconds_per_frame does not keep
// the present interval: the default of 180 is passed on.
qv_obj_t epaperdisplay_update_refresh_mode(size_t n_args, const qv_obj_t *pos_args, qv_map_t *kw_args) {
    enum { ARG_self, ARG_start_sequence, ARG_seconds_per_frame };
    static const qv_arg_t allowed[] = {
        {QV_QSTR_self, QV_ARG_REQUIRED | QV_ARG_OBJ, {}},
        {QV_QSTR_start_sequence, QV_ARG_REQUIRED | QV_ARG_OBJ, {}},
        {QV_QSTR_seconds_per_frame, QV_ARG_OBJ, {.u_rom_obj = QV_ROM_INT(180)}},
    };
    qv_arg_val_t args[QV_ARRAY_SIZE(allowed)];
    qv_arg_parse_all(n_args, pos_args, kw_args, QV_ARRAY_SIZE(allowed), allowed, args);
    epaperdisplay_epaperdisplay_obj_t *self = display(args[ARG_self].u_obj);
    qv_buffer_info_t start;
    qv_get_buffer_raise(args[ARG_start_sequence].u_obj, &start, QV_BUFFER_READ);
    // Uses the length format stored at construction, as this method has no argument for it. A
    // sequence written in the other format is checked by the wrong layout.
    epaperdisplay_check_sequence((const uint8_t *)start.buf, start.len, self->two_byte_sequence_length,
                                 QV_QSTR_start_sequence);
    common_hal_epaperdisplay_epaperdisplay_update_refresh_mode(self, (const uint8_t *)start.buf, start.len,
                                                               qv_obj_get_float(args[ARG_seconds_per_frame].u_obj));
    return qv_const_none;
}
// The 1 is the number of positional arguments needed, which self fills; the others may be given by
// keyword.
QV_DEFINE_CONST_FUN_OBJ_KW(epaperdisplay_update_refresh_mode_obj, 1, epaperdisplay_update_refresh_mode);

// Converts milliseconds to seconds and adds 100 ms to any wait that is not zero, so 1500 ms is
// reported as 1.6. A program that sleeps for this long wakes a little after the time is up. Zero
// is passed through unpadded, so it still means that no wait is left.
qv_obj_t epaperdisplay_get_time_to_refresh(qv_obj_t self) {
    uint32_t ms = common_hal_epaperdisplay_epaperdisplay_get_time_to_refresh(display(self));
    return qv_obj_new_float(ms == 0 ? 0.0f : (float)(ms + 100) / 1000.0f);
}
QV_DEFINE_CONST_FUN_OBJ_1(epaperdisplay_get_time_to_refresh_obj, epaperdisplay_get_time_to_refresh);
QV_PROPERTY_GETTER(epaperdisplay_time_to_refresh_obj, &epaperdisplay_get_time_to_refresh_obj);

qv_obj_t epaperdisplay_get_busy(qv_obj_t self) {
    return qv_obj_new_bool(common_hal_epaperdisplay_epaperdisplay_get_busy(display(self)));
}
QV_DEFINE_CONST_FUN_OBJ_1(epaperdisplay_get_busy_obj, epaperdisplay_get_busy);
QV_PROPERTY_GETTER(epaperdisplay_busy_obj, &epaperdisplay_get_busy_obj);

// Width, height and rotation are read straight from the display's core, so they show its present
// state and not the constructor's arguments.
qv_obj_t epaperdisplay_get_width(qv_obj_t self) {
    return QV_OBJ_NEW_SMALL_INT(display(self)->core.width);
}
QV_DEFINE_CONST_FUN_OBJ_1(epaperdisplay_get_width_obj, epaperdisplay_get_width);
QV_PROPERTY_GETTER(epaperdisplay_width_obj, &epaperdisplay_get_width_obj);

qv_obj_t epaperdisplay_get_height(qv_obj_t self) {
    return QV_OBJ_NEW_SMALL_INT(display(self)->core.height);
}
QV_DEFINE_CONST_FUN_OBJ_1(epaperdisplay_get_height_obj, epaperdisplay_get_height);
QV_PROPERTY_GETTER(epaperdisplay_height_obj, &epaperdisplay_get_height_obj);

// The outer bus is the display's own record; the inner one is the Python object handed back.
qv_obj_t epaperdisplay_get_bus(qv_obj_t self) {
    return display(self)->bus.bus;
}
QV_DEFINE_CONST_FUN_OBJ_1(epaperdisplay_get_bus_obj, epaperdisplay_get_bus);
QV_PROPERTY_GETTER(epaperdisplay_bus_obj, &epaperdisplay_get_bus_obj);

qv_obj_t epaperdisplay_get_rotation(qv_obj_t self) {
    return QV_OBJ_NEW_SMALL_INT(display(self)->core.rotation);
}
// Passes the integer on as given; the remainder test and the wrapping in make_new are not repeated
// here.
qv_obj_t epaperdisplay_set_rotation(qv_obj_t self, qv_obj_t value) {
    common_hal_epaperdisplay_epaperdisplay_set_rotation(display(self), (int)qv_obj_get_int(value));
    return qv_const_none;
}
QV_DEFINE_CONST_FUN_OBJ_1(epaperdisplay_get_rotation_obj, epaperdisplay_get_rotation);
QV_DEFINE_CONST_FUN_OBJ_2(epaperdisplay_set_rotation_obj, epaperdisplay_set_rotation);
QV_PROPERTY_GETSET(epaperdisplay_rotation_obj, &epaperdisplay_get_rotation_obj, &epaperdisplay_set_rotation_obj);

qv_obj_t epaperdisplay_get_root_group(qv_obj_t self) {
    return common_hal_epaperdisplay_epaperdisplay_get_root_group(display(self));
}
// A false result means the group was not accepted, and Python sees that as a ValueError. This
// property is what the message in show points callers to.
qv_obj_t epaperdisplay_set_root_group(qv_obj_t self, qv_obj_t group) {
    if (!common_hal_epaperdisplay_epaperdisplay_set_root_group(display(self), group)) {
        qv_raise_ValueError(QV_ERROR_TEXT("Group already used"));
    }
    return qv_const_none;
}
QV_DEFINE_CONST_FUN_OBJ_1(epaperdisplay_get_root_group_obj, epaperdisplay_get_root_group);
QV_DEFINE_CONST_FUN_OBJ_2(epaperdisplay_set_root_group_obj, epaperdisplay_set_root_group);
QV_PROPERTY_GETSET(epaperdisplay_root_group_obj, &epaperdisplay_get_root_group_obj,
                   &epaperdisplay_set_root_group_obj);

// The names visible on a display. show, update_refresh_mode and refresh are methods; the other
// rows are properties, and of those only rotation and root_group can be assigned.
const qv_rom_map_elem_t epaperdisplay_locals_table[] = {
    {QV_ROM_QSTR(QV_QSTR_show), QV_ROM_PTR(&epaperdisplay_show_obj)},
    {QV_ROM_QSTR(QV_QSTR_update_refresh_mode), QV_ROM_PTR(&epaperdisplay_update_refresh_mode_obj)},
    {QV_ROM_QSTR(QV_QSTR_refresh), QV_ROM_PTR(&epaperdisplay_refresh_obj)},
    {QV_ROM_QSTR(QV_QSTR_time_to_refresh), QV_ROM_PTR(&epaperdisplay_time_to_refresh_obj)},
    {QV_ROM_QSTR(QV_QSTR_busy), QV_ROM_PTR(&epaperdisplay_busy_obj)},
    {QV_ROM_QSTR(QV_QSTR_width), QV_ROM_PTR(&epaperdisplay_width_obj)},
    {QV_ROM_QSTR(QV_QSTR_height), QV_ROM_PTR(&epaperdisplay_height_obj)},
    {QV_ROM_QSTR(QV_QSTR_rotation), QV_ROM_PTR(&epaperdisplay_rotation_obj)},
    {QV_ROM_QSTR(QV_QSTR_bus), QV_ROM_PTR(&epaperdisplay_bus_obj)},
    {QV_ROM_QSTR(QV_QSTR_root_group), QV_ROM_PTR(&epaperdisplay_root_group_obj)},
};
QV_DEFINE_CONST_DICT(epaperdisplay_locals_dict, epaperdisplay_locals_table);

} // namespace

// The protocol slot carries a table for native code, apart from the names that Python looks up in
// locals_dict.
QV_DEFINE_CONST_OBJ_TYPE(epaperdisplay_epaperdisplay_type, QV_QSTR_EPaperDisplay, QV_TYPE_FLAG_SPECIAL_ACCESSORS,
                         make_new, epaperdisplay_make_new, protocol, &epaperdisplay_display_p, locals_dict,
                         &epaperdisplay_locals_dict);

// The module offers its name and a single type; everything else is reached through an
// EPaperDisplay object.
static const qv_rom_map_elem_t epaperdisplay_module_globals_table[] = {
    {QV_ROM_QSTR(QV_QSTR___name__), QV_ROM_QSTR(QV_QSTR_epaperdisplay)},
    {QV_ROM_QSTR(QV_QSTR_EPaperDisplay), QV_ROM_PTR(&epaperdisplay_epaperdisplay_type)},
};
static QV_DEFINE_CONST_DICT(epaperdisplay_module_globals, epaperdisplay_module_globals_table);
QV_DEFINE_CONST_MODULE(epaperdisplay_module, epaperdisplay_module_globals);
