// usb_cdc.Serial's Python face: the UART layer's stream face (shared with
// busio.UART), the output-side names pyserial has, the timeouts with None
// for waiting for ever, and the connected test.
#include "shared-bindings/usb_cdc/Serial.h"

#include "py/runtime.h"
#include "shared-bindings/busio/UART.h"

namespace {

// Gives Python a view of a USB serial port by borrowing most of it from the UART layer. Each
// getter turns the Python object into its port struct; the two timeout getters then fetch the UART
// object beneath it and read the value there. The timeout setters and the stream protocol are the
// UART layer's own objects, so they are called with the Serial itself as self. The output-side
// names need no state and answer with constants.
usb_cdc_serial_obj_t *serial_of(qv_obj_t self_in) {
    return static_cast<usb_cdc_serial_obj_t *>(QV_OBJ_TO_PTR(self_in));
}

// Nothing is held back on the way out.
qv_obj_t serial_reset_output_buffer(qv_obj_t self_in) {
    return qv_const_none;
}
QV_DEFINE_CONST_FUN_OBJ_1(serial_reset_output_buffer_obj, serial_reset_output_buffer);

qv_obj_t serial_get_out_waiting(qv_obj_t self_in) {
    // Code written for pyserial may poll this until it reaches zero, and the constant ends such a
    // loop at once.
    return QV_OBJ_NEW_SMALL_INT(0);
}
QV_DEFINE_CONST_FUN_OBJ_1(serial_get_out_waiting_obj, serial_get_out_waiting);
QV_PROPERTY_GETTER(serial_out_waiting_obj, &serial_get_out_waiting_obj);

qv_obj_t serial_get_connected(qv_obj_t self_in) {
    return qv_obj_new_bool(common_hal_usb_cdc_serial_get_connected(serial_of(self_in)));
}
QV_DEFINE_CONST_FUN_OBJ_1(serial_get_connected_obj, serial_get_connected);
QV_PROPERTY_GETTER(serial_connected_obj, &serial_get_connected_obj);

qv_obj_t timeout_to_obj(qv_float_t seconds) {
    return seconds < 0 ? qv_const_none : qv_obj_new_float(seconds);
}

qv_obj_t serial_get_timeout(qv_obj_t self_in) {
    return timeout_to_obj(common_hal_busio_uart_get_timeout(common_hal_usb_cdc_serial_uart(serial_of(self_in))));
}
QV_DEFINE_CONST_FUN_OBJ_1(serial_get_timeout_obj, serial_get_timeout);
// Only the getter is local, because the stored number has to be turned back into None for Python.
QV_PROPERTY_GETSET(serial_timeout_obj, &serial_get_timeout_obj, &busio_uart_set_timeout_obj);

qv_obj_t serial_get_write_timeout(qv_obj_t self_in) {
    return timeout_to_obj(common_hal_busio_uart_get_write_timeout(common_hal_usb_cdc_serial_uart(serial_of(self_in))));
}
QV_DEFINE_CONST_FUN_OBJ_1(serial_get_write_timeout_obj, serial_get_write_timeout);
QV_PROPERTY_GETSET(serial_write_timeout_obj, &serial_get_write_timeout_obj, &busio_uart_set_write_timeout_obj);

const qv_rom_map_elem_t serial_locals_table[] = {
    BUSIO_UART_STREAM_LOCALS,
    {QV_ROM_QSTR(QV_QSTR_reset_output_buffer), QV_ROM_PTR(&serial_reset_output_buffer_obj)},
    {QV_ROM_QSTR(QV_QSTR_out_waiting), QV_ROM_PTR(&serial_out_waiting_obj)},
    {QV_ROM_QSTR(QV_QSTR_timeout), QV_ROM_PTR(&serial_timeout_obj)},
    {QV_ROM_QSTR(QV_QSTR_write_timeout), QV_ROM_PTR(&serial_write_timeout_obj)},
    {QV_ROM_QSTR(QV_QSTR_connected), QV_ROM_PTR(&serial_connected_obj)},
};
QV_DEFINE_CONST_DICT(serial_locals_dict, serial_locals_table);

} // namespace

// There is no make_new slot, so Python code cannot create a Serial and only uses the objects
// placed in the module. The accessor flag goes with the property entries in the locals table.
QV_DEFINE_CONST_OBJ_TYPE(usb_cdc_serial_type, QV_QSTR_Serial, QV_TYPE_FLAG_SPECIAL_ACCESSORS, protocol,
                         &busio_uart_stream_p, locals_dict, &serial_locals_dict);
