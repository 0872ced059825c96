// Shared internals of the USB device stack stand-in: the class instances
// and the descriptor builder they write their interfaces with.
#pragma once

#include <zephyr/usb/usbd.h>

#include <stdint.h>

#include <string>
#include <vector>

typedef std::vector<uint8_t> usbd_bytes;

// Endpoint numbers of one configuration, handed out in order per direction.
struct usbd_endpoints {
    uint8_t next_in = 1;
    uint8_t next_out = 1;
    uint8_t in() { return uint8_t(0x80 | next_in++); }
    uint8_t out() { return next_out++; }
};

// Bulk endpoints carry 64-byte packets at full speed, 512 at high speed.
inline uint16_t usbd_bulk_packet_size(usbd_speed speed) {
    return speed == USBD_SPEED_HS ? 512 : 64;
}

inline void usbd_put16(usbd_bytes &out, uint16_t value) {
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}

void usbd_put_endpoint(usbd_bytes &out, uint8_t address, uint8_t attributes, uint16_t packet_size,
                       uint8_t interval);

// A class instance of the board: what it adds to a configuration, and what
// happens when the device is attached.
struct usbd_class_node {
    const char *name;
    struct usbd_desc_node *interface_name; // null: none
    uint8_t interface_count;
    // Appends the function's descriptors, numbering its interfaces from
    // first_interface.
    void (*describe)(const usbd_class_node *self, usbd_speed speed, uint8_t first_interface,
                     usbd_endpoints &endpoints, usbd_bytes &out);
    void (*attach)(const usbd_class_node *self);
    void (*detach)(const usbd_class_node *self);
    int port; // the CDC-ACM port number; unused by the mass-storage class
};

extern const usbd_class_node usbd_cdc_acm_classes[2];
extern const usbd_class_node usbd_msc_class;

// The mass-storage class's text lines for the descriptor dump (its INQUIRY
// answer), each ending in a newline.
std::string usbd_msc_dump_lines(void);
