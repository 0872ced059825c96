// The fourwire module and FourWire's Python face. The object lives in the
// display bus slot, not on the heap.
#include "shared-module/fourwire/FourWire.h"

#include "py/argcheck.h"
#include "py/runtime.h"
#include "shared-bindings/busio/SPI.h"
#include "shared-bindings/util.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/display.h"

namespace {

// Lets scripts create a four-wire display bus on top of an SPI object, reset it, and send it
// command and data bytes. The constructor checks its numbers before it claims a bus slot, and both
// methods first go through live(), which raises once the bus pointer is null. A send waits until
// it can begin a transaction, passes the command byte and then the data, and ends the transaction.
fourwire_fourwire_obj_t *live(qv_obj_t self_in) {
    auto *self = static_cast<fourwire_fourwire_obj_t *>(QV_OBJ_TO_PTR(self_in));
    if (self->bus == nullptr) {
        raise_deinited_error();
    }
    return self;
}

qv_obj_t fourwire_make_new(const qv_obj_type_t *type, size_t n_args, size_t n_kw, const qv_obj_t *all_args) {
    enum { ARG_spi_bus, ARG_command, ARG_chip_select, ARG_reset, ARG_baudrate, ARG_polarity, ARG_phase };
    static const qv_arg_t allowed_args[] = {
        {QV_QSTR_spi_bus, QV_ARG_REQUIRED | QV_ARG_OBJ, {.u_obj = QV_OBJ_NULL}},
        {QV_QSTR_command, QV_ARG_OBJ | QV_ARG_KW_ONLY, {.u_rom_obj = QV_ROM_NONE}},
        {QV_QSTR_chip_select, QV_ARG_OBJ | QV_ARG_KW_ONLY, {.u_rom_obj = QV_ROM_NONE}},
        {QV_QSTR_reset, QV_ARG_OBJ | QV_ARG_KW_ONLY, {.u_rom_obj = QV_ROM_NONE}},
        {QV_QSTR_baudrate, QV_ARG_INT | QV_ARG_KW_ONLY, {.u_int = 24000000}},
        {QV_QSTR_polarity, QV_ARG_INT | QV_ARG_KW_ONLY, {.u_int = 0}},
        {QV_QSTR_phase, QV_ARG_INT | QV_ARG_KW_ONLY, {.u_int = 0}},
    };
    qv_arg_val_t args[QV_ARRAY_SIZE(allowed_args)];
    qv_arg_parse_all_kw_array(n_args, n_kw, all_args, QV_ARRAY_SIZE(allowed_args), allowed_args, args);
    busio_spi_obj_t *spi = validate_obj_is_spi_bus(args[ARG_spi_bus].u_obj, QV_QSTR_spi_bus);
    // The range check comes before the cast, so a polarity of 256 is refused instead of wrapping
    // to 0 in the uint8_t.
    uint8_t polarity = uint8_t(qv_arg_validate_int_range(args[ARG_polarity].u_int, 0, 1, QV_QSTR_polarity));
    uint8_t phase = uint8_t(qv_arg_validate_int_range(args[ARG_phase].u_int, 0, 1, QV_QSTR_phase));
    qv_int_t baudrate = qv_arg_validate_int_min(args[ARG_baudrate].u_int, 1, QV_QSTR_baudrate);
    // The slot is claimed after the checks above, so a wrong SPI object, polarity, phase or
    // baudrate raises without taking one.
    auto *self = &allocate_display_bus_or_raise()->fourwire;
    common_hal_fourwire_fourwire_construct(self, spi, args[ARG_command].u_obj, args[ARG_chip_select].u_obj,
                                           args[ARG_reset].u_obj, uint32_t(baudrate), polarity, phase);
    // The type is written last, so if construction raises, this function has not yet marked the
    // slot as a FourWire.
    self->base.type = &fourwire_fourwire_type;
    return QV_OBJ_FROM_PTR(self);
}

qv_obj_t fourwire_reset(qv_obj_t self_in) {
    live(self_in);
    // A false result is reported to the script as a missing reset pin, which is possible because
    // the constructor lets reset default to None.
    if (!common_hal_fourwire_fourwire_reset(self_in)) {
        qv_raise_RuntimeError_varg(QV_ERROR_TEXT("No %q pin"), QV_QSTR_reset);
    }
    return qv_const_none;
}
QV_DEFINE_CONST_FUN_OBJ_1(fourwire_reset_obj, fourwire_reset);

qv_obj_t fourwire_send(size_t n_args, const qv_obj_t *pos_args, qv_map_t *kw_args) {
    enum { ARG_command, ARG_data, ARG_toggle_every_byte };
    static const qv_arg_t allowed_args[] = {
        {QV_QSTR_command, QV_ARG_INT | QV_ARG_REQUIRED, {.u_int = 0}},
        {QV_QSTR_data, QV_ARG_OBJ | QV_ARG_REQUIRED, {.u_obj = QV_OBJ_NULL}},
        {QV_QSTR_toggle_every_byte, QV_ARG_BOOL | QV_ARG_KW_ONLY, {.u_bool = false}},
    };
    qv_obj_t self_in = pos_args[0];
    // Checked ahead of the argument parsing, so a deinitialised bus gives its own error even when
    // the arguments are wrong as well.
    live(self_in);
    qv_arg_val_t args[QV_ARRAY_SIZE(allowed_args)];
    qv_arg_parse_all(n_args - 1, pos_args + 1, kw_args, QV_ARRAY_SIZE(allowed_args), allowed_args, args);
    uint8_t command = uint8_t(qv_arg_validate_int_range(args[ARG_command].u_int, 0, 255, QV_QSTR_command));
    qv_buffer_info_t info;
    // The buffer is fetched before the transaction begins, so an object that offers no readable
    // buffer raises while the bus is not yet held.
    qv_get_buffer_raise(args[ARG_data].u_obj, &info, QV_BUFFER_READ);
    display_chip_select_behavior_t cs =
        args[ARG_toggle_every_byte].u_bool ? CHIP_SELECT_TOGGLE_EVERY_BYTE : CHIP_SELECT_UNTOUCHED;
    // While the bus is busy, background work keeps running and pending exceptions are handled, so
    // a keyboard interrupt can break the wait. An exception raised here leaves no transaction
    // open, because none has begun.
    while (!common_hal_fourwire_fourwire_begin_transaction(self_in)) {
        background_callback_run_all();
        qv_handle_pending(QV_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
    }
    // Command and data share one transaction and the same chip select behaviour. Empty data still
    // makes the second call, with a length of 0.
    common_hal_fourwire_fourwire_send(self_in, DISPLAY_COMMAND, cs, &command, 1);
    common_hal_fourwire_fourwire_send(self_in, DISPLAY_DATA, cs, static_cast<const uint8_t *>(info.buf),
                                      uint32_t(info.len));
    common_hal_fourwire_fourwire_end_transaction(self_in);
    return qv_const_none;
}
QV_DEFINE_CONST_FUN_OBJ_KW(fourwire_send_obj, 1, fourwire_send);

const qv_rom_map_elem_t fourwire_locals_table[] = {
    {QV_ROM_QSTR(QV_QSTR_reset), QV_ROM_PTR(&fourwire_reset_obj)},
    {QV_ROM_QSTR(QV_QSTR_send), QV_ROM_PTR(&fourwire_send_obj)},
};
QV_DEFINE_CONST_DICT(fourwire_locals_dict, fourwire_locals_table);

const qv_rom_map_elem_t fourwire_module_globals_table[] = {
    {QV_ROM_QSTR(QV_QSTR___name__), QV_ROM_QSTR(QV_QSTR_fourwire)},
    {QV_ROM_QSTR(QV_QSTR_FourWire), QV_ROM_PTR(&fourwire_fourwire_type)},
};
QV_DEFINE_CONST_DICT(fourwire_module_globals, fourwire_module_globals_table);

} // namespace

QV_DEFINE_CONST_OBJ_TYPE(fourwire_fourwire_type, QV_QSTR_FourWire, QV_TYPE_FLAG_NONE, make_new, fourwire_make_new,
                         protocol, &fourwire_display_bus_p, locals_dict, &fourwire_locals_dict);
QV_DEFINE_CONST_MODULE(fourwire_module, fourwire_module_globals);
