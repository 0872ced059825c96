// The RTOS UART driver calls the firmware uses: the interrupt-driven API
// (a callback that the driver runs in interrupt context when bytes have
// arrived, and FIFO reads from inside it) and polled output.
//
// A UART driver is a device whose api is a uart_driver_api; an entry may be
// null, and the call then does nothing or answers "not supported". The
// simulated board's UARTs are its serial channels (<zephyr/board_uart.h>)
// and the USB CDC-ACM ports (<zephyr/board_usb.h>), both driven by
// <sim/serial_port.h>.
#pragma once

#include <stdint.h>

#include <zephyr/device.h>

typedef void (*uart_irq_callback_user_data_t)(const struct device *dev, void *user_data);

struct uart_driver_api {
    void (*poll_out)(const struct device *dev, unsigned char byte);
    int (*fifo_fill)(const struct device *dev, const uint8_t *data, int size);
    int (*fifo_read)(const struct device *dev, uint8_t *data, int size);
    void (*irq_rx_enable)(const struct device *dev);
    void (*irq_rx_disable)(const struct device *dev);
    int (*irq_rx_ready)(const struct device *dev);
    int (*irq_update)(const struct device *dev);
    void (*irq_callback_set)(const struct device *dev, uart_irq_callback_user_data_t callback, void *user_data);
};

// Sends one byte, waiting until the driver takes it.
void uart_poll_out(const struct device *dev, unsigned char byte);
// Sends what the driver takes now, without waiting, and returns how many:
// fewer than size (even 0) only while the other end has no room for them.
int uart_fifo_fill(const struct device *dev, const uint8_t *data, int size);
// From the interrupt callback: moves up to size received bytes into data and
// returns how many (0 when none are waiting).
int uart_fifo_read(const struct device *dev, uint8_t *data, int size);
// Receive interrupts: while enabled, the callback runs whenever received
// bytes wait in the driver; enabling with bytes waiting runs it soon.
void uart_irq_rx_enable(const struct device *dev);
void uart_irq_rx_disable(const struct device *dev);
// From the callback: 1 when received bytes wait, else 0.
int uart_irq_rx_ready(const struct device *dev);
// From the callback, before the other uart_irq_* tests: 1 (the driver's
// interrupt state is current).
int uart_irq_update(const struct device *dev);
// 0, or -ENOSYS when the driver has no interrupt API.
int uart_irq_callback_user_data_set(const struct device *dev, uart_irq_callback_user_data_t callback,
                                    void *user_data);
