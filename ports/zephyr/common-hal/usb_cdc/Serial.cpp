// usb_cdc.Serial on the board: the UART layer over a CDC-ACM port.
#include "ports/zephyr/common-hal/usb_cdc/Serial.h"

#include "shared-bindings/busio/UART.h"
#include "shared-bindings/usb_cdc/Serial.h"

void common_hal_usb_cdc_serial_construct(usb_cdc_serial_obj_t *self, const struct device *port, uint8_t *buffer,
                                         uint16_t buffer_size, bool console) {
    // These settings are made before the UART layer takes over the port, so they already apply
    // when reception starts.
    if (console) {
        common_hal_busio_uart_watch_interrupt_char(&self->uart);
    }
    common_hal_busio_uart_hold_back_sender(&self->uart);
    common_hal_busio_uart_construct_from_device(&self->uart, port, buffer_size, buffer);
    // Comes last so that the object ends up with this type, whatever the UART layer stored there.
    self->uart.base.type = &usb_cdc_serial_type;
}

bool common_hal_usb_cdc_serial_get_connected(usb_cdc_serial_obj_t *self) {
    // Reports that the port object is live, not that a host has opened it.
    return !common_hal_busio_uart_deinited(&self->uart);
}
busio_uart_obj_t *common_hal_usb_cdc_serial_uart(usb_cdc_serial_obj_t *self) {
    return &self->uart;
}
