// The board's serial channels 0 and 7: the simulated UART driver with the
// model the board description puts on their lines.
#include <sim/serial_port.h>
#include <sim/uart.h>
#include <zephyr/board_uart.h>

#include <stdio.h>

namespace {

// Ties serial channels 0 and 7 to the simulated UART driver and to the model on their lines. Each
// device object points at its channel's port, which is how the driver finds it. Attaching a pty
// model reuses a pty opened earlier or opens one, links its descriptors, then starts the port.
// Index 0 means channel 0 and index 1 channel 7 in the arrays, the devices and sim_uart_index
// alike.
struct Channel {
    int number;
    SimSerialPort port;
    SimPty pty;
    SimUartModel model = SimUartModel::NONE;
};

Channel channels[2] = {{0, {"uart0"}}, {7, {"uart7"}}};
device_state states[2] = {{0, true}, {0, true}};

// Indexed by the SimUartModel value, so the order must follow that enum.
const char *const MODEL_NAMES[] = {"none", "loopback", "pty"};

} // namespace

const device board_uart0 = {"uart0", nullptr, &sim_serial_port_api, &states[0], &channels[0].port};
const device board_uart7 = {"uart7", nullptr, &sim_serial_port_api, &states[1], &channels[1].port};

int sim_uart_index(long long channel) {
    return channel == 0 ? 0 : channel == 7 ? 1 : -1;
}

int sim_uart_open_pty(int channel, const std::string &link_name) {
    int index = sim_uart_index(channel);
    if (index < 0) {
        return -1;
    }
    Channel &c = channels[index];
    char label[16];
    snprintf(label, sizeof label, "uart%d", c.number);
    // A channel whose pty is already open succeeds at once and keeps its first link name.
    return c.pty.master >= 0 || sim_pty_open(&c.pty, label, link_name.c_str()) ? 0 : -1;
}

int sim_uart_attach(int channel, SimUartModel model, long long baud, const std::string &link_name) {
    int index = sim_uart_index(channel);
    if (index < 0) {
        return -1;
    }
    Channel &c = channels[index];
    if (model == SimUartModel::PTY) {
        if (sim_uart_open_pty(channel, link_name) != 0) {
            return -1;
        }
        // One master serves both directions, and -1 means no quit byte. This must precede the
        // start, which looks at in_fd to decide whether to create a reader thread.
        sim_serial_port_link(&c.port, c.pty.master, c.pty.master, true, -1);
        // Ten bits a byte: 115200 baud gives 11520 bytes per second. Zero or a negative baud
        // leaves the input unpaced.
        c.port.line_bytes_per_second = baud > 0 ? uint32_t(baud / 10) : 0;
    }
    c.port.loopback = model == SimUartModel::LOOPBACK;
    c.model = model;
    sim_serial_port_start(&c.port, index == 0 ? &board_uart0 : &board_uart7);
    return 0;
}

int sim_uart_receive(int channel, const uint8_t *data, size_t length) {
    int index = sim_uart_index(channel);
    if (index < 0) {
        return -1;
    }
    sim_serial_port_receive(&channels[index].port, data, length);
    return 0;
}

std::string sim_uart_dump_all() {
    std::string out = "{";
    for (Channel &c : channels) {
        char entry[256];
        // The path is quoted only when a pty is open, so otherwise a bare null is printed.
        snprintf(entry, sizeof entry,
                 "%s\"%d\": {\"model\": \"%s\", \"sent\": %llu, \"received\": %llu, \"dropped\": %lu, \"pty\": %s%s%s}",
                 c.number == 0 ? "" : ", ", c.number, MODEL_NAMES[int(c.model)], c.port.sent.load(),
                 c.port.received.load(), c.port.dropped.load(), c.pty.master >= 0 ? "\"" : "",
                 c.pty.master >= 0 ? c.pty.path : "null", c.pty.master >= 0 ? "\"" : "");
        out += entry;
    }
    return out + "}";
}

unsigned long long sim_uart_bytes_moved() {
    // Looped-back bytes count once, as received is left out.
    return channels[0].port.sent + channels[1].port.sent;
}
