// usb_cdc.Serial on the board: everything goes to the UART layer.
#include "ports/zephyr/common-hal/usb_cdc/Serial.h"

#include "shared-bindings/busio/UART.h"
#include "shared-bindings/usb_cdc/Serial.h"

void common_hal_usb_cdc_serial_construct(usb_cdc_serial_obj_t *self, const struct device *port, uint8_t *buffer,
                                         uint16_t buffer_size, bool console) {
    self->base.type = &usb_cdc_serial_type;
    if (console) {
        common_hal_busio_uart_watch_interrupt_char(&self->uart);
    }
    common_hal_busio_uart_construct_from_device(&self->uart, port, buffer_size, buffer);
}

size_t common_hal_usb_cdc_serial_read(usb_cdc_serial_obj_t *self, uint8_t *data, size_t len, int *errcode) {
    return common_hal_busio_uart_read(&self->uart, data, len);
}

size_t common_hal_usb_cdc_serial_write(usb_cdc_serial_obj_t *self, const uint8_t *data, size_t len, int *errcode) {
    return common_hal_busio_uart_write(&self->uart, data, len);
}

uint32_t common_hal_usb_cdc_serial_get_in_waiting(usb_cdc_serial_obj_t *self) {
    return common_hal_busio_uart_rx_characters_available(&self->uart);
}

void common_hal_usb_cdc_serial_reset_input_buffer(usb_cdc_serial_obj_t *self) {
    common_hal_busio_uart_clear_rx_buffer(&self->uart);
}

bool common_hal_usb_cdc_serial_get_connected(usb_cdc_serial_obj_t *self) {
    return !common_hal_busio_uart_deinited(&self->uart);
}

qv_float_t common_hal_usb_cdc_serial_get_timeout(usb_cdc_serial_obj_t *self) {
    return common_hal_busio_uart_get_timeout(&self->uart);
}

void common_hal_usb_cdc_serial_set_timeout(usb_cdc_serial_obj_t *self, qv_float_t timeout) {
    common_hal_busio_uart_set_timeout(&self->uart, timeout);
}

qv_float_t common_hal_usb_cdc_serial_get_write_timeout(usb_cdc_serial_obj_t *self) {
    return common_hal_busio_uart_get_write_timeout(&self->uart);
}

void common_hal_usb_cdc_serial_set_write_timeout(usb_cdc_serial_obj_t *self, qv_float_t write_timeout) {
    common_hal_busio_uart_set_write_timeout(&self->uart, write_timeout);
}
