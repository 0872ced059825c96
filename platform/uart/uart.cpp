// The UART calls: each goes to the device's driver table.
#include <zephyr/drivers/uart.h>
#include <zephyr/sys/errno.h>

// Forwards each UART call to the matching entry in the device's driver table, read afresh from
// dev->api. Every entry may be null: calls that return nothing then do nothing, the read and the
// interrupt queries answer 0, and a fill falls back to polled output.
static const uart_driver_api *api_of(const struct device *dev) {
    return static_cast<const uart_driver_api *>(dev->api);
}

void uart_poll_out(const struct device *dev, unsigned char byte) {
    if (api_of(dev)->poll_out) {
        api_of(dev)->poll_out(dev, byte);
    }
}

int uart_fifo_fill(const struct device *dev, const uint8_t *data, int size) {
    if (api_of(dev)->fifo_fill) {
        return api_of(dev)->fifo_fill(dev, data, size);
    }
    // Without a driver fill the bytes go out one at a time through uart_poll_out, so this path
    // returns the full size and never a partial count.
    for (int i = 0; i < size; i++) {
        uart_poll_out(dev, data[i]);
    }
    return size;
}

int uart_fifo_read(const struct device *dev, uint8_t *data, int size) {
    return api_of(dev)->fifo_read ? api_of(dev)->fifo_read(dev, data, size) : 0;
}

void uart_irq_rx_enable(const struct device *dev) {
    if (api_of(dev)->irq_rx_enable) {
        api_of(dev)->irq_rx_enable(dev);
    }
}

void uart_irq_rx_disable(const struct device *dev) {
    if (api_of(dev)->irq_rx_disable) {
        api_of(dev)->irq_rx_disable(dev);
    }
}

int uart_irq_rx_ready(const struct device *dev) {
    return api_of(dev)->irq_rx_ready ? api_of(dev)->irq_rx_ready(dev) : 0;
}

int uart_irq_update(const struct device *dev) {
    return api_of(dev)->irq_update ? api_of(dev)->irq_update(dev) : 0;
}

int uart_irq_callback_user_data_set(const struct device *dev, uart_irq_callback_user_data_t callback,
                                    void *user_data) {
    // The only missing entry reported as an error, so a caller learns that no callback was
    // installed.
    if (!api_of(dev)->irq_callback_set) {
        return -ENOSYS;
    }
    api_of(dev)->irq_callback_set(dev, callback, user_data);
    return 0;
}
