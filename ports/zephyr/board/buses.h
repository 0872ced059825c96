// The board's pre-wired buses: static objects, made on the first call of
// their board function (ports/zephyr/board/pins.cpp) and kept, like their
// singletons, across soft reboots.
#pragma once

#include "ports/zephyr/common-hal/busio/I2C.h"
#include "ports/zephyr/common-hal/busio/SPI.h"
#include "ports/zephyr/common-hal/busio/UART.h"

extern busio_i2c_obj_t i2c_iic1_obj;
extern qv_obj_t _i2c_iic1_singleton; // None until made
extern busio_spi_obj_t spi_spi0_obj;
extern qv_obj_t _spi_spi0_singleton;
// The serial channels' receive queues are static too: the ports outlive
// every run.
constexpr uint16_t SERIAL_RX_BUFFER_SIZE = 128;
extern busio_uart_obj_t serial_uart0_obj;
extern qv_obj_t _serial_uart0_singleton;
extern uint8_t serial_uart0_buffer[SERIAL_RX_BUFFER_SIZE];
extern busio_uart_obj_t serial_uart7_obj;
extern qv_obj_t _serial_uart7_singleton;
extern uint8_t serial_uart7_buffer[SERIAL_RX_BUFFER_SIZE];
