// busio.UART: a serial port of the board, used by native code (the USB
// serial ports of usb_cdc are built on it). Python cannot construct one, and
// the type has no members.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"

struct device;
struct busio_uart_obj_t;
extern const qv_obj_type_t busio_uart_type;

// Takes the device's received bytes into a queue over receiver_buffer
// (receiver_buffer_size bytes, kept by the caller for as long as the object
// lives). Both timeouts start as "for ever".
busio_uart_obj_t *common_hal_busio_uart_construct_from_device(busio_uart_obj_t *self, const struct device *device,
                                                              uint16_t receiver_buffer_size,
                                                              uint8_t *receiver_buffer);
// Makes the receive path watch for the console's interrupt character
// (qv_interrupt_char): only the console port turns it into a KeyboardInterrupt,
// so that binary data on any other port arrives whole.
void common_hal_busio_uart_watch_interrupt_char(busio_uart_obj_t *self);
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
