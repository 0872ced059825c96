// The simulated UART driver: a FIFO per port between what arrives (a host
// descriptor's reader thread, the port's own loopback, the harness) and the
// firmware's receive callback, and output straight to the host descriptor.
#include <sim/board.h>
#include <sim/serial_port.h>
#include <zephyr/sys/printk.h>

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

namespace {

constexpr int STALL_MS = 500;
// A paced line may run this far ahead of its rate: bytes then arrive a few
// at a time, as from a UART's hardware FIFO.
constexpr int64_t PACING_WINDOW_US = 1000;

SimSerialPort &port_of(const struct device *dev) {
    return *static_cast<SimSerialPort *>(dev->data);
}

size_t fifo_count(SimSerialPort &port) {
    pthread_mutex_lock(&port.lock);
    size_t count = port.fifo_count;
    pthread_mutex_unlock(&port.lock);
    return count;
}

// What fits of data goes into the FIFO; the count taken.
size_t put_in_fifo(SimSerialPort &port, const uint8_t *data, size_t length) {
    pthread_mutex_lock(&port.lock);
    size_t taken = std::min(length, SimSerialPort::FIFO_SIZE - port.fifo_count);
    for (size_t i = 0; i < taken; i++) {
        port.fifo[(port.fifo_start + port.fifo_count++) % SimSerialPort::FIFO_SIZE] = data[i];
    }
    pthread_mutex_unlock(&port.lock);
    port.received += taken;
    return taken;
}

void run_callback(void *data) {
    SimSerialPort &port = *static_cast<SimSerialPort *>(data);
    pthread_mutex_lock(&port.lock);
    uart_irq_callback_user_data_t callback = port.callback;
    void *user_data = port.user_data;
    pthread_mutex_unlock(&port.lock);
    if (callback) {
        callback(port.device, user_data);
    }
}

// Runs the callback while bytes wait and it keeps taking them.
void deliver(SimSerialPort &port) {
    size_t waiting = fifo_count(port);
    while (waiting > 0 && port.rx_enabled && port.started) {
        sim_run_as_isr(run_callback, &port);
        size_t left = fifo_count(port);
        if (left >= waiting) {
            return;
        }
        waiting = left;
    }
}

// ---- the UART driver --------------------------------------------------------------

// The reader thread looks again at its FIFO and the host.
void wake_reader(SimSerialPort &port) {
    if (port.wake_fd >= 0) {
        uint64_t one = 1;
        (void)!write(port.wake_fd, &one, sizeof one);
    }
}

int fifo_read(const struct device *dev, uint8_t *data, int size) {
    SimSerialPort &port = port_of(dev);
    pthread_mutex_lock(&port.lock);
    bool was_full = port.fifo_count == SimSerialPort::FIFO_SIZE;
    int taken = 0;
    while (taken < size && port.fifo_count > 0) {
        data[taken++] = port.fifo[port.fifo_start];
        port.fifo_start = (port.fifo_start + 1) % SimSerialPort::FIFO_SIZE;
        port.fifo_count--;
    }
    pthread_mutex_unlock(&port.lock);
    // A full FIFO leaves the reader thread looking only at its wake-up, so
    // room made here (from any thread) must wake it to read the host again.
    if (was_full && taken > 0) {
        wake_reader(port);
    }
    return taken;
}

void irq_rx_enable(const struct device *dev) {
    SimSerialPort &port = port_of(dev);
    port.rx_enabled = true;
    wake_reader(port);
}

void irq_rx_disable(const struct device *dev) {
    port_of(dev).rx_enabled = false;
}

int irq_rx_ready(const struct device *dev) {
    SimSerialPort &port = port_of(dev);
    pthread_mutex_lock(&port.lock);
    bool ready = port.fifo_count > 0 && port.rx_enabled;
    pthread_mutex_unlock(&port.lock);
    return ready;
}

int irq_update(const struct device *dev) {
    return 1;
}

void irq_callback_set(const struct device *dev, uart_irq_callback_user_data_t callback, void *user_data) {
    SimSerialPort &port = port_of(dev);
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
void write_to_host(SimSerialPort &port, unsigned char byte) {
    for (;;) {
        if (port.pty || wait_writable(port.out_fd, 0)) {
            ssize_t wrote = write(port.out_fd, &byte, 1);
            if (wrote == 1) {
                if (port.dropping) {
                    port.dropping = false;
                    printk("%s: %lu bytes dropped so far while nobody read\n", port.name, port.dropped.load());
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

// Bytes to a host that is reading, as many as it has room for now; a host
// side that is gone takes (and drops) everything.
int write_what_fits(SimSerialPort &port, const uint8_t *data, int size) {
    int taken = 0;
    while (taken < size) {
        // A pty of ours is non-blocking; another descriptor is asked first.
        if (!port.pty && !wait_writable(port.out_fd, 0)) {
            break;
        }
        ssize_t wrote = write(port.out_fd, data + taken, port.pty ? size_t(size - taken) : 1);
        if (wrote > 0) {
            taken += int(wrote);
        } else if (wrote < 0 && errno == EINTR) {
            continue;
        } else if (wrote < 0 && errno != EAGAIN) {
            port.dropped += size - taken;
            taken = size;
        } else {
            break;
        }
    }
    port.sent += taken;
    return taken;
}

// Whether output waits for the host instead of going by the drop rule.
bool waits_for_host(const SimSerialPort &port) {
    return port.output_waits_for_host && port.started && !port.loopback && port.out_fd >= 0;
}

void poll_out(const struct device *dev, unsigned char byte) {
    SimSerialPort &port = port_of(dev);
    if (!port.started) {
        port.dropped++;
        return;
    }
    if (waits_for_host(port)) {
        while (write_what_fits(port, &byte, 1) == 0) {
            wait_writable(port.out_fd, -1);
        }
        return;
    }
    port.sent++;
    if (port.loopback) {
        sim_serial_port_receive(&port, &byte, 1);
    } else if (port.out_fd >= 0) {
        write_to_host(port, byte);
    } else {
        port.dropped++;
    }
}

int fifo_fill(const struct device *dev, const uint8_t *data, int size) {
    SimSerialPort &port = port_of(dev);
    if (waits_for_host(port)) {
        return write_what_fits(port, data, size);
    }
    for (int i = 0; i < size; i++) {
        poll_out(dev, data[i]);
    }
    return size;
}

// ---- the reader thread -------------------------------------------------------------

int64_t now_us() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

// Paces a host's input at the line's rate: how many bytes may arrive now,
// given the moment the line is free again.
size_t line_allows(const SimSerialPort &port, int64_t line_free_us) {
    if (port.line_bytes_per_second == 0) {
        return SimSerialPort::FIFO_SIZE;
    }
    int64_t ahead = std::max<int64_t>(line_free_us - now_us(), 0);
    size_t allowed = size_t(std::max<int64_t>(PACING_WINDOW_US - ahead, 0) * port.line_bytes_per_second / 1000000);
    return ahead == 0 ? std::max<size_t>(allowed, 1) : allowed; // a slow line still carries a byte at a time
}

// Puts what the host sent into the FIFO; the quit byte ends the simulator.
void receive_from_host(SimSerialPort &port, const uint8_t *data, size_t length) {
    if (port.quit_byte >= 0 && memchr(data, port.quit_byte, length)) {
        fflush(nullptr);
        _exit(0);
    }
    put_in_fifo(port, data, length);
}

void *reader_thread(void *arg) {
    SimSerialPort &port = *static_cast<SimSerialPort *>(arg);
    bool host_open = true;
    int64_t line_free_us = 0;
    for (;;) {
        deliver(port);
        size_t room = std::min(SimSerialPort::FIFO_SIZE - fifo_count(port), line_allows(port, line_free_us));
        bool paced_out = room == 0 && port.line_bytes_per_second != 0;
        pollfd fds[2] = {{port.wake_fd, POLLIN, 0}, {port.in_fd, short(host_open && room > 0 ? POLLIN : 0), 0}};
        if (poll(fds, 2, paced_out ? 1 : -1) < 0) {
            continue; // EINTR
        }
        if (fds[0].revents & POLLIN) {
            uint64_t count;
            (void)!read(port.wake_fd, &count, sizeof count);
        }
        if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            uint8_t data[SimSerialPort::FIFO_SIZE];
            ssize_t got = read(port.in_fd, data, room);
            if (got > 0) {
                receive_from_host(port, data, size_t(got));
                if (port.line_bytes_per_second != 0) {
                    line_free_us = std::max(line_free_us, now_us()) + got * 1000000 / port.line_bytes_per_second;
                }
            } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                host_open = false; // the host closed its end: nothing more comes
            }
        }
    }
    return nullptr;
}

} // namespace

const uart_driver_api sim_serial_port_api = {
    poll_out, fifo_fill, fifo_read, irq_rx_enable, irq_rx_disable, irq_rx_ready, irq_update, irq_callback_set,
};

void sim_serial_port_link(SimSerialPort *port, int in_fd, int out_fd, bool pty, int quit_byte) {
    port->in_fd = in_fd;
    port->out_fd = out_fd;
    port->pty = pty;
    port->quit_byte = quit_byte;
}

void sim_serial_port_start(SimSerialPort *port, const struct device *device) {
    port->device = device;
    if (port->started.exchange(true)) {
        return;
    }
    if (port->pty && port->out_fd >= 0) {
        fcntl(port->out_fd, F_SETFL, fcntl(port->out_fd, F_GETFL) | O_NONBLOCK);
    }
    if (port->in_fd < 0 || port->wake_fd >= 0) {
        return;
    }
    port->wake_fd = eventfd(0, EFD_CLOEXEC);
    pthread_t thread;
    if (port->wake_fd < 0 || pthread_create(&thread, nullptr, reader_thread, port) != 0) {
        fprintf(stderr, "tarnwick: %s: cannot start its reader: %s\n", port->name, strerror(errno));
        return;
    }
    pthread_setname_np(thread, port->name);
    pthread_detach(thread);
}

void sim_serial_port_stop(SimSerialPort *port) {
    port->started = false;
    port->rx_enabled = false;
}

void sim_serial_port_receive(SimSerialPort *port, const uint8_t *data, size_t length) {
    put_in_fifo(*port, data, length);
    deliver(*port);
}
