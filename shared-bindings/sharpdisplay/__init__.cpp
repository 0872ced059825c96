// The sharpdisplay module and SharpMemoryFramebuffer's Python face. The
// object lives in the display bus slot, not on the heap.
#include "shared-module/sharpdisplay/SharpMemoryFramebuffer.h"

#include "py/argcheck.h"
#include "py/runtime.h"
#include "shared-bindings/busio/SPI.h"
#include "supervisor/shared/display.h"

namespace {

// An unchecked cast; the pointer leads into a display bus slot, so it must not be treated as a
// heap block.
sharpdisplay_framebuffer_obj_t *fb_of(qv_obj_t self_in) {
    return static_cast<sharpdisplay_framebuffer_obj_t *>(QV_OBJ_TO_PTR(self_in));
}

// Checks the bus and the numeric arguments first, then claims a display bus slot and constructs
// the framebuffer in place. With that order a bad width, height or baud rate raises before a slot
// is taken.
qv_obj_t sharp_make_new(const qv_obj_type_t *type, size_t n_args, size_t n_kw, const qv_obj_t *all_args) {
    enum { ARG_spi_bus, ARG_chip_select, ARG_width, ARG_height, ARG_baudrate, ARG_jdi_display };
    static const qv_arg_t allowed_args[] = {
        {QV_QSTR_spi_bus, QV_ARG_REQUIRED | QV_ARG_OBJ, {.u_obj = QV_OBJ_NULL}},
        {QV_QSTR_chip_select, QV_ARG_REQUIRED | QV_ARG_OBJ, {.u_obj = QV_OBJ_NULL}},
        {QV_QSTR_width, QV_ARG_REQUIRED | QV_ARG_INT, {.u_int = 0}},
        {QV_QSTR_height, QV_ARG_REQUIRED | QV_ARG_INT, {.u_int = 0}},
        {QV_QSTR_baudrate, QV_ARG_INT, {.u_int = 2000000}},
        {QV_QSTR_jdi_display, QV_ARG_BOOL, {.u_bool = false}},
    };
    qv_arg_val_t args[QV_ARRAY_SIZE(allowed_args)];
    qv_arg_parse_all_kw_array(n_args, n_kw, all_args, QV_ARRAY_SIZE(allowed_args), allowed_args, args);
    busio_spi_obj_t *spi = validate_obj_is_spi_bus(args[ARG_spi_bus].u_obj, QV_QSTR_spi_bus);
    // The limit also keeps the value within the uint16_t it is cast to below.
    qv_int_t width = qv_arg_validate_int_range(args[ARG_width].u_int, 1, 32767, QV_QSTR_width);
    // A row address is one byte, counted from 1.
    qv_int_t height = qv_arg_validate_int_range(args[ARG_height].u_int, 1, 255, QV_QSTR_height);
    qv_int_t baudrate = qv_arg_validate_int_min(args[ARG_baudrate].u_int, 1, QV_QSTR_baudrate);
    // The slot's storage is shared by the kinds of display bus, and this picks its sharpdisplay
    // member. When no slot can be had the call raises, so self is not null.
    auto *self = &allocate_display_bus_or_raise()->sharpdisplay;
    common_hal_sharpdisplay_framebuffer_construct(self, spi, args[ARG_chip_select].u_obj, uint32_t(baudrate),
                                                  uint16_t(width), uint16_t(height), args[ARG_jdi_display].u_bool);
    // The memory does not come from the object allocator, which would have set the type, so it is
    // set by hand. It comes after construct, so a construct that raises does not reach it; without
    // it the returned pointer would not be recognised as this class.
    self->base.type = &sharpdisplay_framebuffer_type;
    return QV_OBJ_FROM_PTR(self);
}

// Passes straight to the shared module with no check for an earlier deinit, so that function sees
// repeated calls.
qv_obj_t sharp_deinit(qv_obj_t self_in) {
    common_hal_sharpdisplay_framebuffer_deinit(fb_of(self_in));
    return qv_const_none;
}
QV_DEFINE_CONST_FUN_OBJ_1(sharp_deinit_obj, sharp_deinit);

// Hands out the framebuffer's own buffer description, not a copy of the pixels, so writes through
// a memoryview land in the framebuffer itself. The flags are not looked at, and 0 reports success.
qv_int_t sharp_get_buffer(qv_obj_t self_in, qv_buffer_info_t *bufinfo, qv_uint_t flags) {
    *bufinfo = fb_of(self_in)->bufinfo;
    return 0;
}

const qv_rom_map_elem_t sharp_locals_table[] = {
    {QV_ROM_QSTR(QV_QSTR_deinit), QV_ROM_PTR(&sharp_deinit_obj)},
};
QV_DEFINE_CONST_DICT(sharp_locals_dict, sharp_locals_table);

const qv_rom_map_elem_t sharpdisplay_module_globals_table[] = {
    {QV_ROM_QSTR(QV_QSTR___name__), QV_ROM_QSTR(QV_QSTR_sharpdisplay)},
    {QV_ROM_QSTR(QV_QSTR_SharpMemoryFramebuffer), QV_ROM_PTR(&sharpdisplay_framebuffer_type)},
};
QV_DEFINE_CONST_DICT(sharpdisplay_module_globals, sharpdisplay_module_globals_table);

} // namespace

// Two ways into the same object: the buffer slot gives Python the pixel memory, and the protocol
// slot gives native display code its framebuffer functions.
QV_DEFINE_CONST_OBJ_TYPE(sharpdisplay_framebuffer_type, QV_QSTR_SharpMemoryFramebuffer, QV_TYPE_FLAG_NONE, make_new,
                         sharp_make_new, buffer, sharp_get_buffer, protocol, &sharpdisplay_framebuffer_p,
                         locals_dict, &sharp_locals_dict);
QV_DEFINE_CONST_MODULE(sharpdisplay_module, sharpdisplay_module_globals);
