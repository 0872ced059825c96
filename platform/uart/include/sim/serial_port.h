// Host-only: the simulated board's UART driver, shared by the CDC-ACM ports
// (platform/usb) and the board's own UARTs (<sim/uart.h>). A device whose
// api is sim_serial_port_api and whose data is a SimSerialPort behaves as
// an interrupt-driven UART (<zephyr/drivers/uart.h>).
//
// Receiving: bytes that arrive wait in the port's FIFO; while receive
// interrupts are enabled the firmware's callback runs in interrupt context
// (sim_run_as_isr) and takes them with uart_fifo_read. While they are
// disabled the bytes wait; enabling them runs the callback again. Where
// bytes come from:
// - a host descriptor (a pseudo-terminal, the user's terminal), read by a
//   thread of the port's own only while the FIFO has room, so that bytes the
//   firmware has not taken hold the host back; with a line rate set, no
//   faster than the line would carry them;
// - the port's own output, when it is a loopback (the TX line wired to RX);
// - sim_serial_port_receive (the harness playing a device).
//
// Sending: output goes straight to the host descriptor. On a port whose
// output waits for the host (a data port, read by a program), uart_poll_out
// waits while the descriptor is full and uart_fifo_fill takes what fits, so
// a slow reader loses nothing. On the others (the console, the board's
// UARTs) uart_poll_out waits while it is full; when nobody reads (the
// descriptor stays full for half a second) the port drops bytes, counting
// them, until the host takes bytes again; so output to an unread pty slows
// the firmware down once, not for ever. A port with no host descriptor
// drops (and counts) its output.
#pragma once

#include <zephyr/drivers/uart.h>

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

struct SimSerialPort {
    static constexpr size_t FIFO_SIZE = 512;

    const char *name;                      // for log lines and the reader thread
    const struct device *device = nullptr; // what the callback is given; set by sim_serial_port_start
    // The host side.
    int in_fd = -1;
    int out_fd = -1;
    int quit_byte = -1; // read from in_fd, it ends the simulator
    bool pty = false;   // out_fd is a pty of the simulator's, set non-blocking
    bool loopback = false;
    bool output_waits_for_host = false; // see Sending above
    uint32_t line_bytes_per_second = 0; // 0: input as fast as the firmware takes it
    // The receive side, shared by the reader thread and the firmware.
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    uint8_t fifo[FIFO_SIZE];
    size_t fifo_start = 0;
    size_t fifo_count = 0;
    uart_irq_callback_user_data_t callback = nullptr;
    void *user_data = nullptr;
    std::atomic<bool> rx_enabled{false};
    int wake_fd = -1; // eventfd: receive interrupts were enabled again
    std::atomic<bool> started{false};
    // Counts for the harness: bytes that reached the firmware's FIFO and
    // bytes the firmware sent; bytes sent that went nowhere.
    std::atomic<unsigned long long> received{0};
    std::atomic<unsigned long long> sent{0};
    std::atomic<unsigned long> dropped{0};
    // The send side: only the firmware's thread that writes touches it.
    bool dropping = false;
};

extern const uart_driver_api sim_serial_port_api;

// Before sim_serial_port_start: the host's ends (see <sim/usb_host.h>).
void sim_serial_port_link(SimSerialPort *port, int in_fd, int out_fd, bool pty, int quit_byte);
// The port starts working as device: output flows and input is read. Once;
// a second call only lets a stopped port work again.
void sim_serial_port_start(SimSerialPort *port, const struct device *device);
// No more input reaches the firmware and output is dropped.
void sim_serial_port_stop(SimSerialPort *port);
// Bytes arriving on the line now, as a device would send them: what does
// not fit in the FIFO is lost (an overrun). Delivered before this returns
// when the firmware's receive interrupts are on.
void sim_serial_port_receive(SimSerialPort *port, const uint8_t *data, size_t length);

// A pseudo-terminal for a port's host side, in raw mode, its path printed
// as "label: PATH" on stdout and linked as link_name in the working
// directory. The simulator keeps the slave end open so that the master
// never reads EIO between clients. false after printing why to stderr.
struct SimPty {
    int master = -1;
    int slave = -1;
    char path[64] = {};
};
bool sim_pty_open(SimPty *pty, const char *label, const char *link_name);
