// The CDC-ACM ports: UART devices whose host side is a pair of file
// descriptors (a pseudo-terminal or the user's terminal).
//
// Receiving: a reader thread per port moves what the host sends into the
// port's FIFO and runs the driver's receive callback in interrupt context,
// where the firmware takes bytes with uart_fifo_read. The thread reads from
// the host only while the FIFO has room, so bytes the firmware has not taken
// hold the host back (as USB flow control does) instead of being lost.
// While receive interrupts are disabled the bytes wait; enabling them runs
// the callback again.
//
// Sending: uart_poll_out writes each byte straight to the host descriptor,
// waiting while it is full. When nobody reads (the descriptor stays full for
// STALL_MS) the port drops bytes, counting them, until the host takes bytes
// again; so output to an unread pty slows the firmware down once, not for
// ever.
#include "usbd_internal.h"

#include <sim/board.h>
#include <sim/usb_host.h>
#include <zephyr/board_usb.h>
#include <zephyr/drivers/uart.h>
#include <zephyr/sys/printk.h>

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>

namespace {

constexpr size_t FIFO_SIZE = 512;
constexpr int STALL_MS = 500;

struct Port {
    int number;
    // The host side.
    int in_fd = -1;
    int out_fd = -1;
    int quit_byte = -1;
    bool pty = false; // out_fd is a pty of the simulator's, set non-blocking
    // The receive side, shared by the reader thread and the firmware.
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    uint8_t fifo[FIFO_SIZE];
    size_t fifo_start = 0;
    size_t fifo_count = 0;
    uart_irq_callback_user_data_t callback = nullptr;
    void *user_data = nullptr;
    std::atomic<bool> rx_enabled{false};
    int wake_fd = -1; // eventfd: receive interrupts were enabled again
    std::atomic<bool> attached{false};
    // The send side: only the firmware's thread that writes touches it.
    bool dropping = false;
    std::atomic<unsigned long> dropped{0};
};

Port ports[2] = {{0}, {1}};
device_state port_states[2] = {{0, true}, {0, true}};

Port &port_of(const struct device *dev) {
    return *static_cast<Port *>(dev->data);
}

// ---- the UART driver --------------------------------------------------------------

int fifo_read(const struct device *dev, uint8_t *data, int size) {
    Port &port = port_of(dev);
    pthread_mutex_lock(&port.lock);
    int taken = 0;
    while (taken < size && port.fifo_count > 0) {
        data[taken++] = port.fifo[port.fifo_start];
        port.fifo_start = (port.fifo_start + 1) % FIFO_SIZE;
        port.fifo_count--;
    }
    pthread_mutex_unlock(&port.lock);
    return taken;
}

void irq_rx_enable(const struct device *dev) {
    Port &port = port_of(dev);
    port.rx_enabled = true;
    if (port.wake_fd >= 0) {
        uint64_t one = 1;
        (void)!write(port.wake_fd, &one, sizeof one);
    }
}

void irq_rx_disable(const struct device *dev) {
    port_of(dev).rx_enabled = false;
}

int irq_rx_ready(const struct device *dev) {
    Port &port = port_of(dev);
    pthread_mutex_lock(&port.lock);
    bool ready = port.fifo_count > 0 && port.rx_enabled;
    pthread_mutex_unlock(&port.lock);
    return ready;
}

int irq_update(const struct device *dev) {
    return 1;
}

void irq_callback_set(const struct device *dev, uart_irq_callback_user_data_t callback, void *user_data) {
    Port &port = port_of(dev);
    pthread_mutex_lock(&port.lock);
    port.callback = callback;
    port.user_data = user_data;
    pthread_mutex_unlock(&port.lock);
}

bool wait_writable(int fd, int timeout_ms) {
    for (;;) {
        pollfd p = {fd, POLLOUT, 0};
        int ready = poll(&p, 1, timeout_ms);
        if (ready >= 0 || errno != EINTR) {
            return ready > 0 && (p.revents & POLLOUT);
        }
    }
}

// A pty the simulator made is the board's alone, so its writes can be made
// non-blocking: one call per byte. Other descriptors (the user's terminal,
// shared with the shell) are asked first whether they take a byte.
void poll_out(const struct device *dev, unsigned char byte) {
    Port &port = port_of(dev);
    if (port.out_fd < 0 || !port.attached) {
        port.dropped++;
        return;
    }
    for (;;) {
        if (port.pty || wait_writable(port.out_fd, 0)) {
            ssize_t wrote = write(port.out_fd, &byte, 1);
            if (wrote == 1) {
                if (port.dropping) {
                    port.dropping = false;
                    printk("cdc_acm_%d: %lu bytes dropped so far while nobody read\n", port.number,
                           port.dropped.load());
                }
                return;
            }
            if (wrote < 0 && errno != EAGAIN && errno != EINTR) {
                port.dropped++; // the host side is gone
                return;
            }
        }
        if (port.dropping || !wait_writable(port.out_fd, STALL_MS)) {
            port.dropped++;
            port.dropping = true;
            return;
        }
    }
}

constexpr uart_driver_api cdc_acm_api = {
    poll_out, fifo_read, irq_rx_enable, irq_rx_disable, irq_rx_ready, irq_update, irq_callback_set,
};

// ---- the reader thread -------------------------------------------------------------

void run_callback(void *data) {
    Port &port = *static_cast<Port *>(data);
    pthread_mutex_lock(&port.lock);
    uart_irq_callback_user_data_t callback = port.callback;
    void *user_data = port.user_data;
    pthread_mutex_unlock(&port.lock);
    if (callback) {
        callback(port.number == 0 ? &usbd_sim_cdc_acm_0 : &usbd_sim_cdc_acm_1, user_data);
    }
}

size_t fifo_count(Port &port) {
    pthread_mutex_lock(&port.lock);
    size_t count = port.fifo_count;
    pthread_mutex_unlock(&port.lock);
    return count;
}

// Runs the callback while bytes wait and it keeps taking them.
void deliver(Port &port) {
    size_t waiting = fifo_count(port);
    while (waiting > 0 && port.rx_enabled && port.attached) {
        sim_run_as_isr(run_callback, &port);
        size_t left = fifo_count(port);
        if (left >= waiting) {
            return;
        }
        waiting = left;
    }
}

// Puts what the host sent into the FIFO; the quit byte ends the simulator.
void receive(Port &port, const uint8_t *data, size_t length) {
    if (port.quit_byte >= 0 && memchr(data, port.quit_byte, length)) {
        fflush(nullptr);
        _exit(0);
    }
    pthread_mutex_lock(&port.lock);
    for (size_t i = 0; i < length; i++) {
        port.fifo[(port.fifo_start + port.fifo_count++) % FIFO_SIZE] = data[i];
    }
    pthread_mutex_unlock(&port.lock);
}

void *reader_thread(void *arg) {
    Port &port = *static_cast<Port *>(arg);
    bool host_open = true;
    for (;;) {
        deliver(port);
        size_t room = FIFO_SIZE - fifo_count(port);
        pollfd fds[2] = {{port.wake_fd, POLLIN, 0}, {port.in_fd, short(host_open && room > 0 ? POLLIN : 0), 0}};
        if (poll(fds, 2, -1) < 0) {
            continue; // EINTR
        }
        if (fds[0].revents & POLLIN) {
            uint64_t count;
            (void)!read(port.wake_fd, &count, sizeof count);
        }
        if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            uint8_t data[FIFO_SIZE];
            ssize_t got = read(port.in_fd, data, room);
            if (got > 0) {
                receive(port, data, size_t(got));
            } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                host_open = false; // the host closed its end: nothing more comes
            }
        }
    }
    return nullptr;
}

// ---- the class instances ---------------------------------------------------------

usbd_desc_node interface_names[2] = {
    {USBD_DUT_STRING_INTERFACE, "Tarnwick Console"},
    {USBD_DUT_STRING_INTERFACE, "Tarnwick Data"},
};

// An interface association over a communication interface (with its header,
// call management, ACM and union descriptors and a notification endpoint)
// and a data interface with a bulk endpoint each way.
void describe(const usbd_class_node *self, usbd_speed speed, uint8_t first, usbd_endpoints &endpoints,
              usbd_bytes &out) {
    uint8_t name = self->interface_name->index;
    uint8_t data_interface = uint8_t(first + 1);
    out.insert(out.end(), {8, 0x0B, first, 2, 0x02, 0x02, 0x00, name});
    out.insert(out.end(), {9, 0x04, first, 0, 1, 0x02, 0x02, 0x00, name});
    out.insert(out.end(), {5, 0x24, 0x00, 0x10, 0x01});
    out.insert(out.end(), {5, 0x24, 0x01, 0x00, data_interface});
    out.insert(out.end(), {4, 0x24, 0x02, 0x02});
    out.insert(out.end(), {5, 0x24, 0x06, first, data_interface});
    usbd_put_endpoint(out, endpoints.in(), 0x03, 16, speed == USBD_SPEED_HS ? 8 : 16);
    out.insert(out.end(), {9, 0x04, data_interface, 0, 2, 0x0A, 0x00, 0x00, 0});
    usbd_put_endpoint(out, endpoints.out(), 0x02, usbd_bulk_packet_size(speed), 0);
    usbd_put_endpoint(out, endpoints.in(), 0x02, usbd_bulk_packet_size(speed), 0);
}

void attach(const usbd_class_node *self) {
    Port &port = ports[self->port];
    if (port.attached) {
        return;
    }
    port.attached = true;
    if (port.pty && port.out_fd >= 0) {
        fcntl(port.out_fd, F_SETFL, fcntl(port.out_fd, F_GETFL) | O_NONBLOCK);
    }
    if (port.in_fd < 0) {
        return;
    }
    port.wake_fd = eventfd(0, EFD_CLOEXEC);
    pthread_t thread;
    if (port.wake_fd < 0 || pthread_create(&thread, nullptr, reader_thread, &port) != 0) {
        fprintf(stderr, "tarnwick: cdc_acm_%d: cannot start its reader: %s\n", self->port, strerror(errno));
        return;
    }
    pthread_setname_np(thread, self->port == 0 ? "cdc_acm_0" : "cdc_acm_1");
    pthread_detach(thread);
}

// Detached ports take no more input and drop their output.
void detach(const usbd_class_node *self) {
    Port &port = ports[self->port];
    port.attached = false;
    port.rx_enabled = false;
}

} // namespace

const device usbd_sim_cdc_acm_0 = {"cdc_acm_0", nullptr, &cdc_acm_api, &port_states[0], &ports[0]};
const device usbd_sim_cdc_acm_1 = {"cdc_acm_1", nullptr, &cdc_acm_api, &port_states[1], &ports[1]};

const usbd_class_node usbd_cdc_acm_classes[2] = {
    {"cdc_acm_0", &interface_names[0], 2, describe, attach, detach, 0},
    {"cdc_acm_1", &interface_names[1], 2, describe, attach, detach, 1},
};

void sim_usb_set_cdc_link(int port, int in_fd, int out_fd, const char *path, int quit_byte) {
    if (port < 0 || port > 1) {
        return;
    }
    ports[port].in_fd = in_fd;
    ports[port].out_fd = out_fd;
    ports[port].quit_byte = quit_byte;
    ports[port].pty = path != nullptr;
}

unsigned long sim_usb_cdc_dropped_bytes(int port) {
    return port == 0 || port == 1 ? ports[port].dropped.load() : 0;
}
