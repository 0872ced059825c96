// The board's UART object: an RTOS UART device whose interrupt callback
// queues received bytes for the interpreter thread.
#pragma once

#include <zephyr/kernel.h>

#include "py/obj.h"

struct busio_uart_obj_t {
    qv_obj_base_t base;
    const struct device *uart_device;
    struct k_msgq msgq;        // 1-byte messages over the creator's buffer
    k_timeout_t timeout;       // per byte read, in ticks of 100 us; K_FOREVER
    k_timeout_t write_timeout; // how long a write waits for the driver to take more; K_FOREVER
    // Shared with the receive callback, reached with __atomic builtins. Set
    // when the queue filled: the bytes that follow are dropped until a read
    // takes bytes or the queue is cleared; on a port that holds the sender
    // back they wait in the driver with receive interrupts off instead.
    bool rx_paused;
    bool watches_interrupt_char; // the console: Ctrl-C, even behind a full queue
    bool holds_back_sender;
};
