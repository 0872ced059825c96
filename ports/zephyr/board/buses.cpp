// Kept apart from the board table so that the between-runs reset of the bus
// locks pulls in nothing else.
#include "ports/zephyr/board/buses.h"

#include "shared-bindings/board/__init__.h"

busio_i2c_obj_t i2c_iic1_obj;
qv_obj_t _i2c_iic1_singleton = qv_const_none;
busio_spi_obj_t spi_spi0_obj;
qv_obj_t _spi_spi0_singleton = qv_const_none;
busio_uart_obj_t serial_uart0_obj;
qv_obj_t _serial_uart0_singleton = qv_const_none;
uint8_t serial_uart0_buffer[SERIAL_RX_BUFFER_SIZE];
busio_uart_obj_t serial_uart7_obj;
qv_obj_t _serial_uart7_singleton = qv_const_none;
uint8_t serial_uart7_buffer[SERIAL_RX_BUFFER_SIZE];

// The same as each bus's unlock, without calling into the bus layer.
void reset_board_buses(void) {
    i2c_iic1_obj.has_lock = false;
    spi_spi0_obj.has_lock = false;
}
