// The board's usb_cdc.Serial object: the UART layer over one CDC-ACM port,
// its record first so that the UART layer's stream face serves it. The
// objects are static (they survive soft reboots); their receive buffers come
// from the outer heap and are never freed.
#pragma once

#include "ports/zephyr/common-hal/busio/UART.h"

struct usb_cdc_serial_obj_t {
    busio_uart_obj_t uart; // its base carries usb_cdc.Serial's type
};

// Builds self over the port, receiving into buffer. A full queue holds the
// host back; the console port also watches for the interrupt character
// (and while it does, drops what follows a full queue instead).
void common_hal_usb_cdc_serial_construct(usb_cdc_serial_obj_t *self, const struct device *port, uint8_t *buffer,
                                         uint16_t buffer_size, bool console);
