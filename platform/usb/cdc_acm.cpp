// The CDC-ACM ports: the simulated UART driver (<sim/serial_port.h>) over a
// pair of host file descriptors (a pseudo-terminal or the user's terminal),
// with the class instances that describe them to the USB host. Input is
// read only as fast as the firmware takes it, as USB flow control would.
#include "usbd_internal.h"

#include <sim/serial_port.h>
#include <sim/usb_host.h>
#include <zephyr/board_usb.h>

namespace {

// The console's output follows the drop rule for a pty nobody reads; the
// data port's waits for the program on the host that reads it.
SimSerialPort ports[2] = {{"cdc_acm_0"}, {.name = "cdc_acm_1", .output_waits_for_host = true}};
device_state port_states[2] = {{0, true}, {0, true}};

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
    sim_serial_port_start(&ports[self->port], self->port == 0 ? &usbd_sim_cdc_acm_0 : &usbd_sim_cdc_acm_1);
}

// Detached ports take no more input and drop their output.
void detach(const usbd_class_node *self) {
    sim_serial_port_stop(&ports[self->port]);
}

} // namespace

const device usbd_sim_cdc_acm_0 = {"cdc_acm_0", nullptr, &sim_serial_port_api, &port_states[0], &ports[0]};
const device usbd_sim_cdc_acm_1 = {"cdc_acm_1", nullptr, &sim_serial_port_api, &port_states[1], &ports[1]};

const usbd_class_node usbd_cdc_acm_classes[2] = {
    {"cdc_acm_0", &interface_names[0], 2, describe, attach, detach, 0},
    {"cdc_acm_1", &interface_names[1], 2, describe, attach, detach, 1},
};

void sim_usb_set_cdc_link(int port, int in_fd, int out_fd, const char *path, int quit_byte) {
    if (port < 0 || port > 1) {
        return;
    }
    sim_serial_port_link(&ports[port], in_fd, out_fd, path != nullptr, quit_byte);
}

unsigned long sim_usb_cdc_dropped_bytes(int port) {
    return port == 0 || port == 1 ? ports[port].dropped.load() : 0;
}
