// The USB device stack stand-in: it keeps what the firmware hands it, builds
// the descriptors a host would read from that, and on enable attaches the
// registered classes to their host links (<sim/usb_host.h>).
#include "usbd_internal.h"

#include <sim/usb_host.h>
#include <zephyr/board_usb.h>
#include <zephyr/sys/errno.h>

#include <stdio.h>
#include <string.h>
#include <unistd.h>

namespace {

// Models a USB device stack in memory: a context collects strings, configurations and classes, and
// descriptors are built from it only when a dump is asked for. Configurations come first, then
// classes by name, then usbd_init, which makes the context the one dumps read, then usbd_enable,
// which either attaches the classes of the active configuration or, with a dump descriptor set,
// writes the dump and ends the process. Strings form a linked list through the callers' own nodes,
// and configurations are kept by pointer, so both must outlive the context's use.
device_state controller_state = {0, true};

// The device that was initialised last: the one the host link serves.
usbd_context *attached_device;
// Negative means no dump; zero or more makes usbd_enable write the descriptors there instead of
// attaching.
int dump_fd = -1;

// Null covers both an unknown speed and a speed with no configuration yet. The speed test comes
// first because speed - 1 indexes the array.
usbd_config_node *config_of(usbd_context *ctx, usbd_speed speed) {
    return speed == USBD_SPEED_FS || speed == USBD_SPEED_HS ? ctx->configs[speed - 1] : nullptr;
}

const usbd_class_node *find_class(const char *name) {
    for (const usbd_class_node &node : usbd_cdc_acm_classes) {
        if (strcmp(node.name, name) == 0) {
            return &node;
        }
    }
    return strcmp(usbd_msc_class.name, name) == 0 ? &usbd_msc_class : nullptr;
}

void add_string(usbd_context *ctx, usbd_desc_node *node) {
    // The language node takes index 0 without using up a number, so language, manufacturer,
    // product added in that order get 0, 1, 2.
    node->index = node->usage == USBD_DUT_STRING_LANG ? 0 : ++ctx->string_count;
    node->added = true;
    node->next = nullptr;
    // Walking the links rather than the nodes lets an empty list and a non-empty one take the same
    // path, and keeps the dump in order of addition.
    usbd_desc_node **tail = &ctx->strings;
    while (*tail) {
        tail = &(*tail)->next;
    }
    *tail = node;
}

uint8_t string_index(usbd_context *ctx, usbd_desc_usage usage) {
    for (usbd_desc_node *node = ctx->strings; node; node = node->next) {
        if (node->usage == usage) {
            return node->index;
        }
    }
    // Real strings start at 1, so 0 in a descriptor tells the host there is no such string.
    return 0;
}

usbd_bytes device_descriptor(usbd_context *ctx, usbd_speed speed) {
    const usbd_code_triple &triple = ctx->triples[speed - 1];
    // 18 is the descriptor's whole length, so the fields appended below must keep adding up to it.
    usbd_bytes out = {18, 0x01};
    usbd_put16(out, 0x0200);
    out.insert(out.end(), {triple.class_code, triple.subclass, triple.protocol, 64});
    usbd_put16(out, ctx->vid);
    usbd_put16(out, ctx->pid);
    usbd_put16(out, USBD_STACK_RELEASE);
    out.push_back(string_index(ctx, USBD_DUT_STRING_MANUFACTURER));
    out.push_back(string_index(ctx, USBD_DUT_STRING_PRODUCT));
    out.push_back(0); // no serial number string
    out.push_back(1); // one configuration at each speed
    return out;
}

usbd_bytes configuration_descriptor(usbd_context *ctx, usbd_speed speed) {
    const usbd_config_node *config = config_of(ctx, speed);
    usbd_bytes functions;
    // One counter set serves the whole configuration, so endpoints handed to one class are not
    // handed to the next.
    usbd_endpoints endpoints;
    uint8_t interfaces = 0;
    for (uint8_t i = 0; i < config->class_count; i++) {
        const usbd_class_node *node = config->classes[i];
        node->describe(node, speed, interfaces, endpoints, functions);
        // The next class numbers its interfaces from here: after a two-interface class at 0, the
        // next starts at 2, and the final sum is the interface count in the header.
        interfaces += node->interface_count;
    }
    // USB requires bit 7 to be set in every configuration's attributes.
    uint8_t attributes = uint8_t(0x80 | config->attributes | (ctx->self_powered ? USB_SCD_SELF_POWERED : 0));
    usbd_bytes out = {9, 0x02};
    // The total length covers the 9-byte header and all functions, which is why the functions are
    // built first.
    usbd_put16(out, uint16_t(9 + functions.size()));
    out.insert(out.end(), {interfaces, 1, 0, attributes, config->max_power});
    out.insert(out.end(), functions.begin(), functions.end());
    return out;
}

usbd_bytes string_descriptor(const usbd_desc_node *node) {
    if (node->usage == USBD_DUT_STRING_LANG) {
        return {4, 0x03, 0x09, 0x04};
    }
    usbd_bytes out = {uint8_t(2 + 2 * strlen(node->text)), 0x03};
    for (const char *c = node->text; *c; c++) {
        // Each character becomes a 16-bit unit, low byte first: "AB" gives 06 03 41 00 42 00. The
        // cast stops a signed char above 0x7f from spreading its sign into the high byte.
        usbd_put16(out, uint8_t(*c));
    }
    return out;
}

void append_line(std::string &text, const char *label, const usbd_bytes &bytes) {
    text += label;
    // Exactly a space, two hex digits and the terminator.
    char hex[4];
    for (uint8_t byte : bytes) {
        snprintf(hex, sizeof hex, " %02x", byte);
        text += hex;
    }
    text += '\n';
}

std::string dump_text(usbd_context *ctx) {
    static const char *const speed_names[] = {"full-speed", "high-speed"};
    std::string text;
    for (usbd_speed speed : {USBD_SPEED_FS, USBD_SPEED_HS}) {
        if (config_of(ctx, speed)) {
            std::string name = speed_names[speed - 1];
            append_line(text, ("device " + name).c_str(), device_descriptor(ctx, speed));
            append_line(text, ("configuration " + name).c_str(), configuration_descriptor(ctx, speed));
        }
    }
    for (const usbd_desc_node *node = ctx->strings; node; node = node->next) {
        append_line(text, ("string " + std::to_string(node->index)).c_str(), string_descriptor(node));
    }
    return text + usbd_msc_dump_lines();
}

// The classes of the configuration the host chose: the high-speed one when
// there is one, as a high-speed host would.
usbd_config_node *active_config(usbd_context *ctx) {
    return config_of(ctx, USBD_SPEED_HS) ? config_of(ctx, USBD_SPEED_HS) : config_of(ctx, USBD_SPEED_FS);
}

} // namespace

const device usbd_sim_controller = {"udc0", nullptr, nullptr, &controller_state, nullptr};

void usbd_put_endpoint(usbd_bytes &out, uint8_t address, uint8_t attributes, uint16_t packet_size,
                       uint8_t interval) {
    // Four bytes here, two of packet size and one interval make the 7 declared; a size of 512 goes
    // out as 00 02.
    out.insert(out.end(), {7, 0x05, address, attributes});
    usbd_put16(out, packet_size);
    out.push_back(interval);
}

int usbd_add_descriptor(struct usbd_context *ctx, struct usbd_desc_node *node) {
    // Appending a listed node again would clear its link, dropping the nodes after it, and then
    // link it to itself, so list walks would never end.
    if (node->added) {
        return -EALREADY;
    }
    add_string(ctx, node);
    return 0;
}

enum usbd_speed usbd_caps_speed(const struct usbd_context *ctx) {
    return USBD_SPEED_HS;
}

int usbd_add_configuration(struct usbd_context *ctx, enum usbd_speed speed, struct usbd_config_node *config) {
    if (speed != USBD_SPEED_FS && speed != USBD_SPEED_HS) {
        return -EINVAL;
    }
    if (speed > usbd_caps_speed(ctx)) {
        return -ENOTSUP;
    }
    if (config_of(ctx, speed)) {
        return -EALREADY;
    }
    // Registration counts up from here, so a node starts empty whatever it held before.
    config->class_count = 0;
    ctx->configs[speed - 1] = config;
    return 0;
}

int usbd_register_class(struct usbd_context *ctx, const char *name, enum usbd_speed speed, uint8_t cfg) {
    const usbd_class_node *node = find_class(name);
    if (!node) {
        return -ENOENT;
    }
    // Only configuration 1 exists at each speed, matching the value written in the configuration
    // descriptor.
    usbd_config_node *config = cfg == 1 ? config_of(ctx, speed) : nullptr;
    if (!config) {
        return -ENODEV;
    }
    for (uint8_t i = 0; i < config->class_count; i++) {
        if (config->classes[i] == node) {
            return -EALREADY;
        }
    }
    if (config->class_count == USBD_CONFIG_MAX_CLASSES) {
        return -ENOMEM;
    }
    config->classes[config->class_count++] = node;
    // A class registered at both speeds shares one name node, which must join the list only once.
    if (node->interface_name && !node->interface_name->added) {
        add_string(ctx, node->interface_name);
    }
    return 0;
}

int usbd_device_set_code_triple(struct usbd_context *ctx, enum usbd_speed speed, uint8_t class_code,
                                uint8_t subclass, uint8_t protocol) {
    if (speed != USBD_SPEED_FS && speed != USBD_SPEED_HS) {
        return -EINVAL;
    }
    ctx->triples[speed - 1] = {class_code, subclass, protocol};
    return 0;
}

int usbd_self_powered(struct usbd_context *ctx, bool self_powered) {
    ctx->self_powered = self_powered;
    return 0;
}

int usbd_msg_register_cb(struct usbd_context *ctx, usbd_msg_cb_t cb) {
    ctx->msg_cb = cb;
    return 0;
}

int usbd_init(struct usbd_context *ctx) {
    if (ctx->initialized) {
        return -EALREADY;
    }
    // A full-speed configuration is mandatory, so active_config has one to fall back on when there
    // is no high-speed one.
    if (!config_of(ctx, USBD_SPEED_FS)) {
        return -EINVAL;
    }
    ctx->initialized = true;
    attached_device = ctx;
    return 0;
}

bool usbd_can_detect_vbus(struct usbd_context *ctx) {
    return false;
}

int usbd_enable(struct usbd_context *ctx) {
    if (!ctx->initialized) {
        return -EPERM;
    }
    if (ctx->enabled) {
        return -EALREADY;
    }
    if (dump_fd >= 0) {
        // The dump is what this run is for: the host never sees the device.
        sim_usb_write_descriptors(dump_fd);
        // _exit skips the usual stdio flushing, so pending output is written out first.
        fflush(nullptr);
        _exit(0);
    }
    ctx->enabled = true;
    const usbd_config_node *config = active_config(ctx);
    for (uint8_t i = 0; i < config->class_count; i++) {
        config->classes[i]->attach(config->classes[i]);
    }
    return 0;
}

int usbd_disable(struct usbd_context *ctx) {
    if (!ctx->enabled) {
        return -EALREADY;
    }
    ctx->enabled = false;
    const usbd_config_node *config = active_config(ctx);
    for (uint8_t i = 0; i < config->class_count; i++) {
        config->classes[i]->detach(config->classes[i]);
    }
    return 0;
}

// Takes effect only if called before usbd_enable, which is where the value is tested.
void sim_usb_set_descriptor_dump(int fd) {
    dump_fd = fd;
}

int sim_usb_write_descriptors(int fd) {
    if (!attached_device) {
        return -1;
    }
    std::string text = dump_text(attached_device);
    for (size_t done = 0; done < text.size();) {
        // write may take only part: if 300 of 500 bytes go out, the next pass sends the remaining
        // 200. A result of zero also ends the loop, which could otherwise spin without progress.
        ssize_t wrote = write(fd, text.data() + done, text.size() - done);
        if (wrote <= 0) {
            return -1;
        }
        done += size_t(wrote);
    }
    return 0;
}
