// busio.UART's Python face, and the stream face it shares with
// usb_cdc.Serial: both objects start with the UART layer's record.
#include "shared-bindings/busio/UART.h"

#include "py/objexcept.h"
#include "py/objint.h"
#include "py/runtime.h"
#include "shared-bindings/util.h"
#include "shared/runtime/context_manager_helpers.h"

namespace {

// Common entry for the methods below: casts, then raises when the port's device is not ready. The
// cast holds for usb_cdc.Serial objects too, as long as their struct begins with the same record.
busio_uart_obj_t *live(qv_obj_t self_in) {
    busio_uart_obj_t *self = static_cast<busio_uart_obj_t *>(QV_OBJ_TO_PTR(self_in));
    if (common_hal_busio_uart_deinited(self)) {
        raise_deinited_error();
    }
    return self;
}

// A timeout is not an error here: errcode stays untouched and the count comes back short, or 0
// when nothing arrived.
qv_uint_t uart_read(qv_obj_t self_in, void *buf, qv_uint_t size, int *errcode) {
    return common_hal_busio_uart_read(live(self_in), static_cast<uint8_t *>(buf), size);
}

qv_uint_t uart_write(qv_obj_t self_in, const void *buf, qv_uint_t size, int *errcode) {
    return common_hal_busio_uart_write(live(self_in), static_cast<const uint8_t *>(buf), size);
}

// Answers poll and flush for the stream layer. Polling for both directions on an empty queue
// returns only QV_STREAM_POLL_WR; with one byte waiting it returns both bits.
qv_uint_t uart_ioctl(qv_obj_t self_in, qv_uint_t request, uintptr_t arg, int *errcode) {
    switch (request) {
    case QV_STREAM_OP_POLL: {
        qv_uint_t ready = 0;
        // The queue is looked at only when the caller asked about reading, and the answer never
        // holds a bit that was not in arg.
        if ((arg & QV_STREAM_POLL_RD) && common_hal_busio_uart_rx_characters_available(live(self_in)) > 0) {
            ready |= QV_STREAM_POLL_RD;
        }
        // Nothing ever waits to go out: each write is handed over whole.
        return ready | (arg & QV_STREAM_POLL_WR);
    }
    case QV_STREAM_OP_FLUSH:
        return 0;
    // Any other request fails with QV_EINVAL; the code goes out through errcode, since the return
    // value only signals failure.
    default:
        *errcode = QV_EINVAL;
        return QV_STREAM_ERROR;
    }
}

qv_obj_t uart_reset_input_buffer(qv_obj_t self_in) {
    common_hal_busio_uart_clear_rx_buffer(live(self_in));
    return qv_const_none;
}

qv_obj_t uart_get_in_waiting(qv_obj_t self_in) {
    return qv_obj_new_int_from_uint(common_hal_busio_uart_rx_characters_available(live(self_in)));
}
QV_DEFINE_CONST_FUN_OBJ_1(uart_get_in_waiting_obj, uart_get_in_waiting);

// None (and any negative number) means waiting for ever.
qv_float_t timeout_from_obj(qv_obj_t value) {
    // None is matched by identity before the number conversion, so it never reaches
    // qv_obj_get_float. None becomes -1.0, 2 becomes 2.0, and -3 is passed on as -3.0.
    return value == qv_const_none ? -1.0f : qv_obj_get_float(value);
}

qv_obj_t uart_set_timeout(qv_obj_t self_in, qv_obj_t timeout) {
    common_hal_busio_uart_set_timeout(live(self_in), timeout_from_obj(timeout));
    return qv_const_none;
}

qv_obj_t uart_set_write_timeout(qv_obj_t self_in, qv_obj_t write_timeout) {
    common_hal_busio_uart_set_write_timeout(live(self_in), timeout_from_obj(write_timeout));
    return qv_const_none;
}

// The board's ports read back "for ever" as a negative number of seconds.
qv_obj_t uart_get_timeout(qv_obj_t self_in) {
    return qv_obj_new_float(common_hal_busio_uart_get_timeout(live(self_in)));
}
QV_DEFINE_CONST_FUN_OBJ_1(uart_get_timeout_obj, uart_get_timeout);
// The setter object is defined further down, outside the unnamed namespace, because the header
// offers it to other types as well.
QV_PROPERTY_GETSET(uart_timeout_obj, &uart_get_timeout_obj, &busio_uart_set_timeout_obj);

qv_obj_t uart_get_write_timeout(qv_obj_t self_in) {
    return qv_obj_new_float(common_hal_busio_uart_get_write_timeout(live(self_in)));
}
QV_DEFINE_CONST_FUN_OBJ_1(uart_get_write_timeout_obj, uart_get_write_timeout);
QV_PROPERTY_GETSET(uart_write_timeout_obj, &uart_get_write_timeout_obj, &busio_uart_set_write_timeout_obj);

// The board's serial ports live until reset: deinit leaves them working.
qv_obj_t uart_deinit(qv_obj_t self_in) {
    return qv_const_none;
}
QV_DEFINE_CONST_FUN_OBJ_1(uart_deinit_obj, uart_deinit);

QV_DEFINE_CONST_FUN_OBJ_1(uart_enter_obj, qv_identity);

// The rows from BUSIO_UART_STREAM_LOCALS need the stream protocol on the type, since the generic
// stream methods call back into uart_read, uart_write and uart_ioctl.
const qv_rom_map_elem_t uart_locals_table[] = {
    {QV_ROM_QSTR(QV_QSTR_deinit), QV_ROM_PTR(&uart_deinit_obj)},
    {QV_ROM_QSTR(QV_QSTR___enter__), QV_ROM_PTR(&uart_enter_obj)},
    {QV_ROM_QSTR(QV_QSTR___exit__), QV_ROM_PTR(&default___exit___obj)},
    BUSIO_UART_STREAM_LOCALS,
    {QV_ROM_QSTR(QV_QSTR_timeout), QV_ROM_PTR(&uart_timeout_obj)},
    {QV_ROM_QSTR(QV_QSTR_write_timeout), QV_ROM_PTR(&uart_write_timeout_obj)},
};
QV_DEFINE_CONST_DICT(uart_locals_dict, uart_locals_table);

// Ports are not made from pins on this board.
qv_obj_t uart_make_new(const qv_obj_type_t *type, size_t n_args, size_t n_kw, const qv_obj_t *args) {
    qv_raise_NotImplementedError(nullptr);
}

} // namespace

// Another type puts this table in its protocol slot to get the same reads, writes and polling; the
// functions themselves stay private to the unnamed namespace.
const qv_stream_p_t busio_uart_stream_p = {
    QV_QSTR_protocol_stream, uart_read, uart_write, uart_ioctl, 0, 1, 1, 1,
};
QV_DEFINE_CONST_FUN_OBJ_1(busio_uart_reset_input_buffer_obj, uart_reset_input_buffer);
QV_PROPERTY_GETTER(busio_uart_in_waiting_obj, &uart_get_in_waiting_obj);
QV_DEFINE_CONST_FUN_OBJ_2(busio_uart_set_timeout_obj, uart_set_timeout);
QV_DEFINE_CONST_FUN_OBJ_2(busio_uart_set_write_timeout_obj, uart_set_write_timeout);

QV_DEFINE_CONST_OBJ_TYPE(busio_uart_type, QV_QSTR_UART, QV_TYPE_FLAG_SPECIAL_ACCESSORS, make_new, uart_make_new,
                         protocol, &busio_uart_stream_p, locals_dict, &uart_locals_dict);
