// The i2cdisplaybus module and I2CDisplayBus's Python face. The object
// lives in the display bus slot, not on the heap.
#include "shared-module/i2cdisplaybus/I2CDisplayBus.h"

#include "py/argcheck.h"
#include "py/runtime.h"
#include "shared-bindings/busio/I2C.h"
#include "shared-bindings/util.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/display.h"

namespace {

// A null bus pointer marks a display bus that has been released. Python may still hold a reference
// to the slot, so the methods must check before using it.
i2cdisplaybus_i2cdisplaybus_obj_t *live(qv_obj_t self_in) {
    auto *self = static_cast<i2cdisplaybus_i2cdisplaybus_obj_t *>(QV_OBJ_TO_PTR(self_in));
    if (self->bus == nullptr) {
        raise_deinited_error();
    }
    return self;
}

// Checks the arguments, takes a display bus slot, constructs the bus in place and sets its type
// last. The object returned points into the slot, so its storage is not managed by the garbage
// collector.
qv_obj_t i2cdisplaybus_make_new(const qv_obj_type_t *type, size_t n_args, size_t n_kw, const qv_obj_t *all_args) {
    enum { ARG_i2c_bus, ARG_device_address, ARG_reset };
    static const qv_arg_t allowed_args[] = {
        {QV_QSTR_i2c_bus, QV_ARG_REQUIRED | QV_ARG_OBJ, {.u_obj = QV_OBJ_NULL}},
        {QV_QSTR_device_address, QV_ARG_INT | QV_ARG_KW_ONLY | QV_ARG_REQUIRED, {.u_int = 0}},
        {QV_QSTR_reset, QV_ARG_OBJ | QV_ARG_KW_ONLY, {.u_rom_obj = QV_ROM_NONE}},
    };
    qv_arg_val_t args[QV_ARRAY_SIZE(allowed_args)];
    qv_arg_parse_all_kw_array(n_args, n_kw, all_args, QV_ARRAY_SIZE(allowed_args), allowed_args, args);
    // Must come before the cast below, which would otherwise treat an unrelated object as an I2C
    // bus.
    qv_arg_validate_type(args[ARG_i2c_bus].u_obj, &busio_i2c_type, QV_QSTR_i2c_bus);
    auto *i2c = static_cast<busio_i2c_obj_t *>(QV_OBJ_TO_PTR(args[ARG_i2c_bus].u_obj));
    // I2C addresses here are the 7-bit form, without the read/write bit, hence 0 to 127.
    qv_int_t address = qv_arg_validate_int_range(args[ARG_device_address].u_int, 0, 127, QV_QSTR_device_address);
    // Taken after the arguments have been checked, so a bad address does not use up a slot. It
    // raises when there is none to give.
    auto *self = &allocate_display_bus_or_raise()->i2cdisplaybus;
    common_hal_i2cdisplaybus_i2cdisplaybus_construct(self, i2c, uint16_t(address), args[ARG_reset].u_obj);
    // Set after construct returns; if construct raises, this line is not reached and the slot is
    // not given the type here.
    self->base.type = &i2cdisplaybus_i2cdisplaybus_type;
    return QV_OBJ_FROM_PTR(self);
}

qv_obj_t i2cdisplaybus_reset(qv_obj_t self_in) {
    // Called just for its check; the functions below take the Python object and not the struct.
    live(self_in);
    // A false result means the bus was made without a reset pin, and it becomes a RuntimeError.
    if (!common_hal_i2cdisplaybus_i2cdisplaybus_reset(self_in)) {
        qv_raise_RuntimeError_varg(QV_ERROR_TEXT("No %q pin"), QV_QSTR_reset);
    }
    return qv_const_none;
}
QV_DEFINE_CONST_FUN_OBJ_1(i2cdisplaybus_reset_obj, i2cdisplaybus_reset);

// Sends one command byte followed by 0 to 255 data bytes. Everything that can be wrong with the
// arguments is checked before the bus is claimed, so those errors cannot leave a transaction open.
qv_obj_t i2cdisplaybus_send(qv_obj_t self_in, qv_obj_t command_obj, qv_obj_t data) {
    live(self_in);
    uint8_t command = uint8_t(qv_arg_validate_int_range(qv_obj_get_int(command_obj), 0, 255, QV_QSTR_command));
    qv_buffer_info_t info;
    qv_get_buffer_raise(data, &info, QV_BUFFER_READ);
    // The command and its bytes as one command transfer.
    uint8_t all[1 + 255];
    // Has to precede the copy: 255 data bytes and the command fill the 256-byte array exactly.
    if (info.len > 255) {
        qv_raise_ValueError_varg(QV_ERROR_TEXT("%q length must be %d-%d"), QV_QSTR_data, 0, 255);
    }
    all[0] = command;
    for (size_t i = 0; i < info.len; i++) {
        all[1 + i] = static_cast<const uint8_t *>(info.buf)[i];
    }
    // Waits for as long as the bus is busy. Background work goes on meanwhile, and pending
    // exceptions are raised, so Ctrl-C can end the wait; at that point no transaction has begun,
    // so there is nothing to undo.
    while (!common_hal_i2cdisplaybus_i2cdisplaybus_begin_transaction(self_in)) {
        background_callback_run_all();
        qv_handle_pending(QV_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
    }
    // The length includes the command: three data bytes make a transfer of 4, and empty data sends
    // the command alone.
    common_hal_i2cdisplaybus_i2cdisplaybus_send(self_in, DISPLAY_COMMAND, CHIP_SELECT_UNTOUCHED, all,
                                                uint32_t(info.len + 1));
    // Pairs with the successful begin above; an early return added between them would leave the
    // bus claimed.
    common_hal_i2cdisplaybus_i2cdisplaybus_end_transaction(self_in);
    return qv_const_none;
}
QV_DEFINE_CONST_FUN_OBJ_3(i2cdisplaybus_send_obj, i2cdisplaybus_send);

const qv_rom_map_elem_t i2cdisplaybus_locals_table[] = {
    {QV_ROM_QSTR(QV_QSTR_reset), QV_ROM_PTR(&i2cdisplaybus_reset_obj)},
    {QV_ROM_QSTR(QV_QSTR_send), QV_ROM_PTR(&i2cdisplaybus_send_obj)},
};
QV_DEFINE_CONST_DICT(i2cdisplaybus_locals_dict, i2cdisplaybus_locals_table);

const qv_rom_map_elem_t i2cdisplaybus_module_globals_table[] = {
    {QV_ROM_QSTR(QV_QSTR___name__), QV_ROM_QSTR(QV_QSTR_i2cdisplaybus)},
    {QV_ROM_QSTR(QV_QSTR_I2CDisplayBus), QV_ROM_PTR(&i2cdisplaybus_i2cdisplaybus_type)},
};
QV_DEFINE_CONST_DICT(i2cdisplaybus_module_globals, i2cdisplaybus_module_globals_table);

} // namespace

// The protocol entry ties the type to its table of display bus functions, while the locals table
// holds what Python code may call.
QV_DEFINE_CONST_OBJ_TYPE(i2cdisplaybus_i2cdisplaybus_type, QV_QSTR_I2CDisplayBus, QV_TYPE_FLAG_NONE, make_new,
                         i2cdisplaybus_make_new, protocol, &i2cdisplaybus_display_bus_p, locals_dict,
                         &i2cdisplaybus_locals_dict);
QV_DEFINE_CONST_MODULE(i2cdisplaybus_module, i2cdisplaybus_module_globals);
