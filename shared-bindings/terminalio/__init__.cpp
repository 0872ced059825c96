// terminalio's Python face: Terminal (a write-only stream) and FONT.
#include "shared-bindings/terminalio/__init__.h"

#include "py/argcheck.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "shared-module/fontio/BuiltinFont.h"
#include "shared-module/lvfontio/OnDiskFont.h"
#include "shared-module/terminalio/Terminal.h"

namespace {

qv_obj_t terminal_make_new(const qv_obj_type_t *type, size_t n_args, size_t n_kw, const qv_obj_t *all_args) {
    // Indexes into args, so the order must follow the rows of allowed.
    enum { ARG_scroll_area, ARG_font, ARG_status_bar };
    static const qv_arg_t allowed[] = {
        {QV_QSTR_scroll_area, QV_ARG_REQUIRED | QV_ARG_OBJ, {}},
        {QV_QSTR_font, QV_ARG_REQUIRED | QV_ARG_OBJ, {}},
        {QV_QSTR_status_bar, QV_ARG_KW_ONLY | QV_ARG_OBJ, {.u_rom_obj = QV_ROM_NONE}},
    };
    qv_arg_val_t args[QV_ARRAY_SIZE(allowed)];
    qv_arg_parse_all_kw_array(n_args, n_kw, all_args, QV_ARRAY_SIZE(allowed), allowed, args);
    auto *scroll_area = (displayio_tilegrid_t *)QV_OBJ_TO_PTR(
        qv_arg_validate_type(args[ARG_scroll_area].u_obj, &displayio_tilegrid_type, QV_QSTR_scroll_area));
    qv_obj_t status_obj = args[ARG_status_bar].u_obj;
    // None skips the type check and becomes a null pointer, which is how the constructor is told
    // that there is no status bar.
    auto *status_bar = status_obj == qv_const_none
                           ? nullptr
                           : (displayio_tilegrid_t *)QV_OBJ_TO_PTR(
                                 qv_arg_validate_type(status_obj, &displayio_tilegrid_type, QV_QSTR_status_bar));
    qv_obj_t font = args[ARG_font].u_obj;
    // Only these two font types are accepted, tested by exact type, so the constructor is given
    // one of them or is not reached.
    if (!qv_obj_is_type(font, &fontio_builtinfont_type) && !qv_obj_is_type(font, &lvfontio_ondiskfont_type)) {
        qv_raise_TypeError_varg(QV_ERROR_TEXT("unsupported %q type"), QV_QSTR_font);
    }
    // The scroll area needs at least two tiles in all: 2 by 1 passes, while 1 by 1 or an area with
    // a zero side raises.
    qv_arg_validate_int_min(scroll_area->width_in_tiles * scroll_area->height_in_tiles, 2, QV_QSTR_scroll_area_area);
    // Allocated only after each argument has passed, so a refused call leaves no half-built
    // Terminal behind. The construct call then fills the object in before the program sees it.
    auto *self = qv_obj_malloc(terminalio_terminal_obj_t, &terminalio_terminal_type);
    common_hal_terminalio_terminal_construct(self, scroll_area, font, status_bar);
    return QV_OBJ_FROM_PTR(self);
}

qv_uint_t terminal_write(qv_obj_t self_in, const void *buf, qv_uint_t size, int *errcode) {
    auto *self = (terminalio_terminal_obj_t *)QV_OBJ_TO_PTR(self_in);
    // The result is the count reported by the terminal; errcode is left alone because this path
    // signals no errors.
    return (qv_uint_t)common_hal_terminalio_terminal_write(self, (const uint8_t *)buf, size);
}

qv_uint_t terminal_ioctl(qv_obj_t self_in, qv_uint_t request, uintptr_t arg, int *errcode) {
    if (request == QV_STREAM_OP_POLL) {
        // Answers with the write bit alone, and only if it was asked for: a poll for read and
        // write gives write, and a poll for read gives 0. A Terminal thus never reports input.
        return arg & QV_STREAM_POLL_WR;
    }
    *errcode = 22; // EINVAL
    return QV_STREAM_ERROR;
}

// The null is the read entry, which is what makes the stream write-only; the two functions after
// it serve write and ioctl.
const qv_stream_p_t terminal_stream_p = {QV_QSTR_protocol_stream, nullptr, terminal_write, terminal_ioctl, 0, 0, 0, 0};

qv_obj_t terminal_get_cursor_x(qv_obj_t self) {
    // Asks the terminal on each read, so the value follows the writes. The property below has no
    // setter, so programs cannot move the cursor through it.
    return QV_OBJ_NEW_SMALL_INT(
        common_hal_terminalio_terminal_get_cursor_x((terminalio_terminal_obj_t *)QV_OBJ_TO_PTR(self)));
}
QV_DEFINE_CONST_FUN_OBJ_1(terminal_get_cursor_x_obj, terminal_get_cursor_x);
QV_PROPERTY_GETTER(terminal_cursor_x_obj, &terminal_get_cursor_x_obj);

qv_obj_t terminal_get_cursor_y(qv_obj_t self) {
    return QV_OBJ_NEW_SMALL_INT(
        common_hal_terminalio_terminal_get_cursor_y((terminalio_terminal_obj_t *)QV_OBJ_TO_PTR(self)));
}
QV_DEFINE_CONST_FUN_OBJ_1(terminal_get_cursor_y_obj, terminal_get_cursor_y);
QV_PROPERTY_GETTER(terminal_cursor_y_obj, &terminal_get_cursor_y_obj);

// The write entry is the generic stream method. It finds terminal_write through the protocol slot
// of the type below, so the two must stay in step.
const qv_rom_map_elem_t terminal_locals_table[] = {
    {QV_ROM_QSTR(QV_QSTR_write), QV_ROM_PTR(&qv_stream_write_obj)},
    {QV_ROM_QSTR(QV_QSTR_cursor_x), QV_ROM_PTR(&terminal_cursor_x_obj)},
    {QV_ROM_QSTR(QV_QSTR_cursor_y), QV_ROM_PTR(&terminal_cursor_y_obj)},
};
QV_DEFINE_CONST_DICT(terminal_locals_dict, terminal_locals_table);

} // namespace

// Defined outside the anonymous namespace because other code refers to the type by name; the
// functions and tables it points to can stay private to the namespace.
QV_DEFINE_CONST_OBJ_TYPE(terminalio_terminal_type, QV_QSTR_Terminal, QV_TYPE_FLAG_SPECIAL_ACCESSORS, make_new,
                         terminal_make_new, protocol, &terminal_stream_p, locals_dict, &terminal_locals_dict);

// FONT is the supervisor_terminal_font object itself, so reading it builds nothing, and programs
// can pass it straight to Terminal as the font.
static const qv_rom_map_elem_t terminalio_module_globals_table[] = {
    {QV_ROM_QSTR(QV_QSTR___name__), QV_ROM_QSTR(QV_QSTR_terminalio)},
    {QV_ROM_QSTR(QV_QSTR_Terminal), QV_ROM_PTR(&terminalio_terminal_type)},
    {QV_ROM_QSTR(QV_QSTR_FONT), QV_ROM_PTR(&supervisor_terminal_font)},
};
static QV_DEFINE_CONST_DICT(terminalio_module_globals, terminalio_module_globals_table);
QV_DEFINE_CONST_MODULE(terminalio_module, terminalio_module_globals);
