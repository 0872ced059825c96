// The UART layer over the RTOS interrupt-driven UART API. The receive
// callback runs in the driver's interrupt context and moves bytes into a
// message queue; reads take them from the queue on the interpreter thread,
// sleeping on the main thread's wake-up between looks so that Ctrl-C, a
// reload and background work are never shut out by a read that waits.
#include "ports/zephyr/common-hal/busio/UART.h"

#include <zephyr/drivers/uart.h>

#include "py/mpstate.h"
#include "py/runtime.h"
#include "shared-bindings/busio/UART.h"
#include "shared-bindings/microcontroller/__init__.h"
#include "shared/runtime/interrupt_char.h"
#include "supervisor/port.h"
#include "supervisor/shared/background_callback.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int64_t TICKS_PER_SECOND = CONFIG_SYS_CLOCK_TICKS_PER_SEC;
// The longest sleep between looks at the queue: the callback wakes the main
// thread, so this only bounds a wake-up that went astray.
constexpr uint32_t MAX_SLEEP_SUPERVISOR_TICKS = 100;
// Longer timeouts than this (about 3 years) count as for ever.
constexpr float MAX_TIMEOUT_TICKS = 1e12f;

bool load(const bool &flag) {
    return __atomic_load_n(&flag, __ATOMIC_ACQUIRE);
}

void store(bool &flag, bool value) {
    __atomic_store_n(&flag, value, __ATOMIC_RELEASE);
}

void serial_cb(const struct device *dev, void *user_data) {
    busio_uart_obj_t *self = static_cast<busio_uart_obj_t *>(user_data);
    if (!uart_irq_update(dev) || !uart_irq_rx_ready(dev)) {
        return;
    }
    for (;;) {
        int interrupt_char = self->watches_interrupt_char ? qv_interrupt_char : -1;
        // A watched interrupt character must get through: then what follows
        // a full queue is dropped instead of held back.
        if (self->holds_back_sender && interrupt_char < 0 && k_msgq_num_free_get(&self->msgq) == 0) {
            // Flow control: what follows stays in the driver until a read
            // makes room and turns receiving back on.
            store(self->rx_paused, true);
            uart_irq_rx_disable(dev);
            break;
        }
        uint8_t byte;
        if (uart_fifo_read(dev, &byte, 1) != 1) {
            break;
        }
        if (byte == interrupt_char) {
            k_msgq_purge(&self->msgq);
            store(self->rx_paused, false);
            qv_sched_keyboard_interrupt();
        } else if (!load(self->rx_paused) && k_msgq_put(&self->msgq, &byte, K_NO_WAIT) != 0) {
            store(self->rx_paused, true); // this byte is lost
        }
    }
    port_wake_main_task();
}

// Ends a pause once the queue has room again: receiving resumes, and the
// driver delivers what waited. Called with interrupts masked: the callback
// pauses in two steps (the flag, then the driver), and a resume between them
// would leave receiving off with nothing to turn it on again.
void resume_if_paused(busio_uart_obj_t *self) {
    if (__atomic_exchange_n(&self->rx_paused, false, __ATOMIC_ACQ_REL)) {
        uart_irq_rx_enable(self->uart_device);
    }
}

// One byte from the queue, without waiting.
bool take_byte(busio_uart_obj_t *self, uint8_t *byte) {
    common_hal_mcu_disable_interrupts();
    bool taken = k_msgq_get(&self->msgq, byte, K_NO_WAIT) == 0;
    if (taken) {
        resume_if_paused(self);
    }
    common_hal_mcu_enable_interrupts();
    return taken;
}

bool pending_exception() {
    return QV_STATE_THREAD(qv_pending_exception) != QV_OBJ_NULL;
}

// Waits until a byte arrives, the timeout ends or an exception is pending,
// running background work meanwhile.
bool wait_for_byte(busio_uart_obj_t *self, uint8_t *byte) {
    const bool forever = K_TIMEOUT_EQ(self->timeout, K_FOREVER);
    const int64_t deadline = k_uptime_ticks() + self->timeout.ticks;
    for (;;) {
        if (take_byte(self, byte)) {
            return true;
        }
        int64_t left = forever ? INT64_MAX : deadline - k_uptime_ticks();
        if (left <= 0 || pending_exception()) {
            return false;
        }
        background_callback_run_all();
        if (pending_exception()) {
            return false;
        }
        int64_t sleep = (std::min<int64_t>(left, TICKS_PER_SECOND) * 1024 + TICKS_PER_SECOND - 1) / TICKS_PER_SECOND;
        port_interrupt_after_ticks(uint32_t(std::min<int64_t>(sleep, MAX_SLEEP_SUPERVISOR_TICKS)));
        if (k_msgq_num_used_get(&self->msgq) == 0) {
            port_idle_until_interrupt();
        }
    }
}

k_timeout_t timeout_from_seconds(qv_float_t seconds) {
    if (!(seconds >= 0)) {
        return K_FOREVER; // negative (or not a number)
    }
    float ticks = std::ceil(seconds * 1000000.0f / 100.0f);
    return ticks > MAX_TIMEOUT_TICKS ? K_FOREVER : K_TICKS(int64_t(ticks));
}

qv_float_t seconds_from_timeout(k_timeout_t timeout) {
    return qv_float_t(timeout.ticks) / qv_float_t(TICKS_PER_SECOND);
}

} // namespace

busio_uart_obj_t *common_hal_busio_uart_construct_from_device(busio_uart_obj_t *self, const struct device *device,
                                                              uint16_t receiver_buffer_size,
                                                              uint8_t *receiver_buffer) {
    self->base.type = &busio_uart_type;
    self->uart_device = device;
    int result = uart_irq_callback_user_data_set(device, serial_cb, self);
    if (result != 0) {
        printk("Failed to set UART IRQ callback: %d\n", result);
    }
    k_msgq_init(&self->msgq, reinterpret_cast<char *>(receiver_buffer), 1, receiver_buffer_size);
    self->timeout = K_FOREVER;
    self->write_timeout = K_FOREVER;
    store(self->rx_paused, false);
    uart_irq_rx_enable(device);
    return self;
}

void common_hal_busio_uart_watch_interrupt_char(busio_uart_obj_t *self) {
    self->watches_interrupt_char = true;
}

void common_hal_busio_uart_hold_back_sender(busio_uart_obj_t *self) {
    self->holds_back_sender = true;
}

size_t common_hal_busio_uart_read(busio_uart_obj_t *self, uint8_t *data, size_t len) {
    size_t count = 0;
    while (count < len && wait_for_byte(self, &data[count])) {
        count++;
    }
    return count;
}

// Sends what the driver takes, waiting while the other end has no room,
// until the write timeout passes with nothing taken or an exception is
// pending; the count sent.
size_t common_hal_busio_uart_write(busio_uart_obj_t *self, const uint8_t *data, size_t len) {
    const bool forever = K_TIMEOUT_EQ(self->write_timeout, K_FOREVER);
    int64_t deadline = k_uptime_ticks() + self->write_timeout.ticks;
    size_t done = 0;
    while (done < len) {
        int taken = uart_fifo_fill(self->uart_device, data + done, int(std::min<size_t>(len - done, INT32_MAX)));
        if (taken > 0) {
            done += size_t(taken);
            deadline = k_uptime_ticks() + self->write_timeout.ticks;
            continue;
        }
        if ((!forever && deadline - k_uptime_ticks() <= 0) || pending_exception()) {
            break;
        }
        background_callback_run_all();
        // The driver gives no wake-up when the host drains: look again soon.
        port_interrupt_after_ticks(1);
        port_idle_until_interrupt();
    }
    return done;
}

uint32_t common_hal_busio_uart_rx_characters_available(busio_uart_obj_t *self) {
    return k_msgq_num_used_get(&self->msgq);
}

void common_hal_busio_uart_clear_rx_buffer(busio_uart_obj_t *self) {
    common_hal_mcu_disable_interrupts();
    k_msgq_purge(&self->msgq);
    resume_if_paused(self);
    common_hal_mcu_enable_interrupts();
}

qv_float_t common_hal_busio_uart_get_timeout(busio_uart_obj_t *self) {
    return seconds_from_timeout(self->timeout);
}

void common_hal_busio_uart_set_timeout(busio_uart_obj_t *self, qv_float_t timeout) {
    self->timeout = timeout_from_seconds(timeout);
}

qv_float_t common_hal_busio_uart_get_write_timeout(busio_uart_obj_t *self) {
    return seconds_from_timeout(self->write_timeout);
}

void common_hal_busio_uart_set_write_timeout(busio_uart_obj_t *self, qv_float_t write_timeout) {
    self->write_timeout = timeout_from_seconds(write_timeout);
}

bool common_hal_busio_uart_deinited(busio_uart_obj_t *self) {
    return !device_is_ready(self->uart_device);
}
