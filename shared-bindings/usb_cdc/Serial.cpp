// usb_cdc.Serial's Python face: the generic stream methods over the board's
// CDC-ACM port, the buffer resets and the pyserial-style properties.
#include "shared-bindings/usb_cdc/Serial.h"

#include "py/objint.h"
#include "py/runtime.h"
#include "py/stream.h"

namespace {

usb_cdc_serial_obj_t *serial_of(qv_obj_t self_in) {
    return static_cast<usb_cdc_serial_obj_t *>(QV_OBJ_TO_PTR(self_in));
}

qv_uint_t serial_read(qv_obj_t self_in, void *buf, qv_uint_t size, int *errcode) {
    return common_hal_usb_cdc_serial_read(serial_of(self_in), static_cast<uint8_t *>(buf), size, errcode);
}

qv_uint_t serial_write(qv_obj_t self_in, const void *buf, qv_uint_t size, int *errcode) {
    return common_hal_usb_cdc_serial_write(serial_of(self_in), static_cast<const uint8_t *>(buf), size, errcode);
}

qv_uint_t serial_ioctl(qv_obj_t self_in, qv_uint_t request, uintptr_t arg, int *errcode) {
    switch (request) {
    case QV_STREAM_OP_POLL: {
        qv_uint_t ready = 0;
        if ((arg & QV_STREAM_POLL_RD) && common_hal_usb_cdc_serial_get_in_waiting(serial_of(self_in)) > 0) {
            ready |= QV_STREAM_POLL_RD;
        }
        // Nothing ever waits to go out: each write is handed over whole.
        return ready | (arg & QV_STREAM_POLL_WR);
    }
    case QV_STREAM_OP_FLUSH:
        return 0;
    default:
        *errcode = QV_EINVAL;
        return QV_STREAM_ERROR;
    }
}

qv_obj_t serial_reset_input_buffer(qv_obj_t self_in) {
    common_hal_usb_cdc_serial_reset_input_buffer(serial_of(self_in));
    return qv_const_none;
}
QV_DEFINE_CONST_FUN_OBJ_1(serial_reset_input_buffer_obj, serial_reset_input_buffer);

// Nothing is held back on the way out.
qv_obj_t serial_reset_output_buffer(qv_obj_t self_in) {
    return qv_const_none;
}
QV_DEFINE_CONST_FUN_OBJ_1(serial_reset_output_buffer_obj, serial_reset_output_buffer);

qv_obj_t serial_get_in_waiting(qv_obj_t self_in) {
    return qv_obj_new_int_from_uint(common_hal_usb_cdc_serial_get_in_waiting(serial_of(self_in)));
}
QV_DEFINE_CONST_FUN_OBJ_1(serial_get_in_waiting_obj, serial_get_in_waiting);
QV_PROPERTY_GETTER(serial_in_waiting_obj, &serial_get_in_waiting_obj);

qv_obj_t serial_get_out_waiting(qv_obj_t self_in) {
    return QV_OBJ_NEW_SMALL_INT(0);
}
QV_DEFINE_CONST_FUN_OBJ_1(serial_get_out_waiting_obj, serial_get_out_waiting);
QV_PROPERTY_GETTER(serial_out_waiting_obj, &serial_get_out_waiting_obj);

qv_obj_t serial_get_connected(qv_obj_t self_in) {
    return qv_obj_new_bool(common_hal_usb_cdc_serial_get_connected(serial_of(self_in)));
}
QV_DEFINE_CONST_FUN_OBJ_1(serial_get_connected_obj, serial_get_connected);
QV_PROPERTY_GETTER(serial_connected_obj, &serial_get_connected_obj);

// Timeouts are seconds; None (stored as -1) means waiting for ever.
qv_obj_t timeout_to_obj(qv_float_t seconds) {
    return seconds < 0 ? qv_const_none : qv_obj_new_float(seconds);
}

qv_float_t timeout_from_obj(qv_obj_t value) {
    return value == qv_const_none ? -1.0f : qv_obj_get_float(value);
}

qv_obj_t serial_get_timeout(qv_obj_t self_in) {
    return timeout_to_obj(common_hal_usb_cdc_serial_get_timeout(serial_of(self_in)));
}
QV_DEFINE_CONST_FUN_OBJ_1(serial_get_timeout_obj, serial_get_timeout);

qv_obj_t serial_set_timeout(qv_obj_t self_in, qv_obj_t timeout) {
    common_hal_usb_cdc_serial_set_timeout(serial_of(self_in), timeout_from_obj(timeout));
    return qv_const_none;
}
QV_DEFINE_CONST_FUN_OBJ_2(serial_set_timeout_obj, serial_set_timeout);
QV_PROPERTY_GETSET(serial_timeout_obj, &serial_get_timeout_obj, &serial_set_timeout_obj);

qv_obj_t serial_get_write_timeout(qv_obj_t self_in) {
    return timeout_to_obj(common_hal_usb_cdc_serial_get_write_timeout(serial_of(self_in)));
}
QV_DEFINE_CONST_FUN_OBJ_1(serial_get_write_timeout_obj, serial_get_write_timeout);

qv_obj_t serial_set_write_timeout(qv_obj_t self_in, qv_obj_t write_timeout) {
    common_hal_usb_cdc_serial_set_write_timeout(serial_of(self_in), timeout_from_obj(write_timeout));
    return qv_const_none;
}
QV_DEFINE_CONST_FUN_OBJ_2(serial_set_write_timeout_obj, serial_set_write_timeout);
QV_PROPERTY_GETSET(serial_write_timeout_obj, &serial_get_write_timeout_obj, &serial_set_write_timeout_obj);

const qv_rom_map_elem_t serial_locals_table[] = {
    {QV_ROM_QSTR(QV_QSTR_flush), QV_ROM_PTR(&qv_stream_flush_obj)},
    {QV_ROM_QSTR(QV_QSTR_read), QV_ROM_PTR(&qv_stream_read_obj)},
    {QV_ROM_QSTR(QV_QSTR_readinto), QV_ROM_PTR(&qv_stream_readinto_obj)},
    {QV_ROM_QSTR(QV_QSTR_readline), QV_ROM_PTR(&qv_stream_unbuffered_readline_obj)},
    {QV_ROM_QSTR(QV_QSTR_readlines), QV_ROM_PTR(&qv_stream_unbuffered_readlines_obj)},
    {QV_ROM_QSTR(QV_QSTR_write), QV_ROM_PTR(&qv_stream_write_obj)},
    {QV_ROM_QSTR(QV_QSTR_reset_input_buffer), QV_ROM_PTR(&serial_reset_input_buffer_obj)},
    {QV_ROM_QSTR(QV_QSTR_reset_output_buffer), QV_ROM_PTR(&serial_reset_output_buffer_obj)},
    {QV_ROM_QSTR(QV_QSTR_in_waiting), QV_ROM_PTR(&serial_in_waiting_obj)},
    {QV_ROM_QSTR(QV_QSTR_out_waiting), QV_ROM_PTR(&serial_out_waiting_obj)},
    {QV_ROM_QSTR(QV_QSTR_timeout), QV_ROM_PTR(&serial_timeout_obj)},
    {QV_ROM_QSTR(QV_QSTR_write_timeout), QV_ROM_PTR(&serial_write_timeout_obj)},
    {QV_ROM_QSTR(QV_QSTR_connected), QV_ROM_PTR(&serial_connected_obj)},
};
QV_DEFINE_CONST_DICT(serial_locals_dict, serial_locals_table);

// Binary, read and written the way pyserial's ports are.
const qv_stream_p_t serial_stream_p = {
    QV_QSTR_protocol_stream, serial_read, serial_write, serial_ioctl, 0, 1, 1, 1,
};

} // namespace

QV_DEFINE_CONST_OBJ_TYPE(usb_cdc_serial_type, QV_QSTR_Serial, QV_TYPE_FLAG_SPECIAL_ACCESSORS, protocol,
                         &serial_stream_p, locals_dict, &serial_locals_dict);
