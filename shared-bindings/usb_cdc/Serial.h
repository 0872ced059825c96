// usb_cdc.Serial: a CDC-ACM port as a byte stream (binary, with the pyserial
// compatibility flags), over the UART layer; its reads, writes, in-waiting
// count and timeouts are the UART layer's (shared-bindings/busio/UART.h) on
// the object's `uart`.
#pragma once

#include "py/obj.h"

struct busio_uart_obj_t;
struct usb_cdc_serial_obj_t;
extern const qv_obj_type_t usb_cdc_serial_type;

// The UART layer under the port (for the console's own reads and writes).
busio_uart_obj_t *common_hal_usb_cdc_serial_uart(usb_cdc_serial_obj_t *self);

bool common_hal_usb_cdc_serial_get_connected(usb_cdc_serial_obj_t *self);
