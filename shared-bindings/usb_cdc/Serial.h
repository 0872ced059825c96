// usb_cdc.Serial: a CDC-ACM port as a byte stream (binary, with the pyserial
// compatibility flags), over the UART layer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"

struct usb_cdc_serial_obj_t;
extern const qv_obj_type_t usb_cdc_serial_type;

// Each returns the bytes moved, or -1 with *errcode set (EAGAIN: nothing now).
// A read waits at most the timeout for each byte and returns what came (0 on
// a timeout, as pyserial does); it also returns early, short, once an
// exception is pending (Ctrl-C, a reload).
size_t common_hal_usb_cdc_serial_read(usb_cdc_serial_obj_t *self, uint8_t *data, size_t len, int *errcode);
size_t common_hal_usb_cdc_serial_write(usb_cdc_serial_obj_t *self, const uint8_t *data, size_t len, int *errcode);
uint32_t common_hal_usb_cdc_serial_get_in_waiting(usb_cdc_serial_obj_t *self);
void common_hal_usb_cdc_serial_reset_input_buffer(usb_cdc_serial_obj_t *self);
bool common_hal_usb_cdc_serial_get_connected(usb_cdc_serial_obj_t *self);
// Seconds; negative means waiting for ever.
qv_float_t common_hal_usb_cdc_serial_get_timeout(usb_cdc_serial_obj_t *self);
void common_hal_usb_cdc_serial_set_timeout(usb_cdc_serial_obj_t *self, qv_float_t timeout);
qv_float_t common_hal_usb_cdc_serial_get_write_timeout(usb_cdc_serial_obj_t *self);
void common_hal_usb_cdc_serial_set_write_timeout(usb_cdc_serial_obj_t *self, qv_float_t write_timeout);
