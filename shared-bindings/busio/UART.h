// busio.UART: a serial port of the board (board.UART(), board.UART0()) as a
// binary byte stream with pyserial's names. Python cannot construct one: the
// board's ports are pre-wired. The USB serial ports (usb_cdc.Serial) are
// built on the same layer and share its stream face.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"
#include "py/stream.h"

struct device;
struct busio_uart_obj_t;
extern const qv_obj_type_t busio_uart_type;

// The stream face of every object that starts with a busio_uart_obj_t
// (busio.UART, usb_cdc.Serial): reads wait at most the timeout for each byte
// and give what came (b"" when nothing did), writes hand every byte over.
extern const qv_stream_p_t busio_uart_stream_p;
extern const qv_obj_fun_builtin_fixed_t busio_uart_reset_input_buffer_obj;
extern const qv_obj_property_t busio_uart_in_waiting_obj;
// Setters of the timeout properties: seconds, or None for waiting for ever.
extern const qv_obj_fun_builtin_fixed_t busio_uart_set_timeout_obj;
extern const qv_obj_fun_builtin_fixed_t busio_uart_set_write_timeout_obj;
// The stream methods' rows of a locals table, with reset_input_buffer and
// in_waiting.
#define BUSIO_UART_STREAM_LOCALS                                                          \
    {QV_ROM_QSTR(QV_QSTR_flush), QV_ROM_PTR(&qv_stream_flush_obj)},                       \
        {QV_ROM_QSTR(QV_QSTR_read), QV_ROM_PTR(&qv_stream_read_obj)},                     \
        {QV_ROM_QSTR(QV_QSTR_readinto), QV_ROM_PTR(&qv_stream_readinto_obj)},             \
        {QV_ROM_QSTR(QV_QSTR_readline), QV_ROM_PTR(&qv_stream_unbuffered_readline_obj)},  \
        {QV_ROM_QSTR(QV_QSTR_readlines), QV_ROM_PTR(&qv_stream_unbuffered_readlines_obj)}, \
        {QV_ROM_QSTR(QV_QSTR_write), QV_ROM_PTR(&qv_stream_write_obj)},                   \
        {QV_ROM_QSTR(QV_QSTR_reset_input_buffer), QV_ROM_PTR(&busio_uart_reset_input_buffer_obj)}, \
        {QV_ROM_QSTR(QV_QSTR_in_waiting), QV_ROM_PTR(&busio_uart_in_waiting_obj)}

// Takes the device's received bytes into a queue over receiver_buffer
// (receiver_buffer_size bytes, kept by the caller for as long as the object
// lives). Both timeouts start as "for ever".
busio_uart_obj_t *common_hal_busio_uart_construct_from_device(busio_uart_obj_t *self, const struct device *device,
                                                              uint16_t receiver_buffer_size,
                                                              uint8_t *receiver_buffer);
// Before construction, for the USB serial ports. The console watches for
// the interrupt character (qv_interrupt_char) and turns it into a
// KeyboardInterrupt; any other port passes binary data whole.
void common_hal_busio_uart_watch_interrupt_char(busio_uart_obj_t *self);
// A full queue holds the sender back (receiving pauses until a read makes
// room) instead of dropping what follows, as USB flow control allows; not
// while an interrupt character is watched for, which must get through.
void common_hal_busio_uart_hold_back_sender(busio_uart_obj_t *self);
// Takes up to len bytes, waiting at most the read timeout for each; returns
// the count, short when a wait timed out or an exception became pending
// (Ctrl-C, a reload), which the interpreter then raises.
size_t common_hal_busio_uart_read(busio_uart_obj_t *self, uint8_t *data, size_t len);
// Sends all of data; returns len.
size_t common_hal_busio_uart_write(busio_uart_obj_t *self, const uint8_t *data, size_t len);
uint32_t common_hal_busio_uart_rx_characters_available(busio_uart_obj_t *self);
void common_hal_busio_uart_clear_rx_buffer(busio_uart_obj_t *self);
// Seconds; a negative value means for ever (set) and reads back negative.
qv_float_t common_hal_busio_uart_get_timeout(busio_uart_obj_t *self);
void common_hal_busio_uart_set_timeout(busio_uart_obj_t *self, qv_float_t timeout);
qv_float_t common_hal_busio_uart_get_write_timeout(busio_uart_obj_t *self);
void common_hal_busio_uart_set_write_timeout(busio_uart_obj_t *self, qv_float_t write_timeout);
// True when the RTOS device is not ready.
bool common_hal_busio_uart_deinited(busio_uart_obj_t *self);
