// The RTOS USB device stack: a device context with its string descriptors
// and configurations, class instances registered into a configuration by
// name, and messages about bus power.
//
// The firmware defines the context and its descriptor and configuration
// nodes statically (the *_DEFINE macros), hands them to the stack with the
// calls below during set-up, then initialises and enables the device. The
// stack builds the descriptors the host reads from these pieces: the device
// descriptor from the context and its class triple, each configuration from
// its node and the interfaces and endpoints of its classes (numbered by the
// stack in registration order), and the strings in the order they were
// added (index 0 is the language list). Results are 0 or a negative board
// error number.
//
// The class instances are the board's (<zephyr/board_usb.h>): the CDC-ACM
// ports "cdc_acm_0" and "cdc_acm_1" and the mass-storage class "msc_0",
// which serves the logical units defined with USBD_DEFINE_MSC_LUN
// (<zephyr/usb/class/usbd_msc.h>).
#pragma once

#include <stdint.h>

#include <zephyr/device.h>

enum usbd_speed {
    USBD_SPEED_FS = 1,
    USBD_SPEED_HS = 2,
};

// The device release (bcdDevice) the stack reports: its own version, 4.3.
constexpr uint16_t USBD_STACK_RELEASE = 0x0403;

enum usbd_desc_usage : uint8_t {
    USBD_DUT_STRING_LANG,
    USBD_DUT_STRING_MANUFACTURER,
    USBD_DUT_STRING_PRODUCT,
    USBD_DUT_STRING_INTERFACE,
};

// A string descriptor: the language list (US English, 0x0409) or a text.
struct usbd_desc_node {
    uint8_t usage;
    const char *text; // ASCII; null for the language list
    // The stack's: the string's index once added, and the context's list.
    uint8_t index;
    bool added;
    struct usbd_desc_node *next;
};

#define USBD_DESC_LANG_DEFINE(name) struct usbd_desc_node name = {USBD_DUT_STRING_LANG, nullptr}
#define USBD_DESC_MANUFACTURER_DEFINE(name, string) \
    struct usbd_desc_node name = {USBD_DUT_STRING_MANUFACTURER, (string)}
#define USBD_DESC_PRODUCT_DEFINE(name, string) struct usbd_desc_node name = {USBD_DUT_STRING_PRODUCT, (string)}

// Configuration attribute bits besides bit 7, which the stack always sets.
#define USB_SCD_SELF_POWERED 0x40
#define USB_SCD_REMOTE_WAKEUP 0x20

// The most classes one configuration holds.
#define USBD_CONFIG_MAX_CLASSES 4

// A class instance of the board (the stack's own record).
struct usbd_class_node;

// One configuration: bmAttributes, bMaxPower (in 2 mA units) and the class
// instances registered into it.
struct usbd_config_node {
    uint8_t attributes;
    uint8_t max_power;
    uint8_t class_count;
    const struct usbd_class_node *classes[USBD_CONFIG_MAX_CLASSES];
};

#define USBD_CONFIGURATION_DEFINE(name, attrib, power) struct usbd_config_node name = {(attrib), (power)}

enum usbd_msg_type {
    USBD_MSG_VBUS_READY,
    USBD_MSG_VBUS_REMOVED,
};

struct usbd_msg {
    enum usbd_msg_type type;
    int status;
};

struct usbd_context;
typedef void (*usbd_msg_cb_t)(struct usbd_context *ctx, const struct usbd_msg *msg);

struct usbd_code_triple {
    uint8_t class_code;
    uint8_t subclass;
    uint8_t protocol;
};

struct usbd_context {
    const struct device *controller;
    uint16_t vid;
    uint16_t pid;
    // The stack's: what the calls below have set.
    struct usbd_desc_node *strings;                   // in order of addition
    uint8_t string_count;
    struct usbd_config_node *configs[USBD_SPEED_HS];  // by speed - 1
    struct usbd_code_triple triples[USBD_SPEED_HS];
    bool self_powered;
    usbd_msg_cb_t msg_cb;
    bool initialized;
    bool enabled;
};

#define USBD_DEVICE_DEFINE(name, udc, vendor_id, product_id) \
    struct usbd_context name = {(udc), (vendor_id), (product_id)}

// -EALREADY when the node was added before.
int usbd_add_descriptor(struct usbd_context *ctx, struct usbd_desc_node *node);
// The fastest speed the controller supports.
enum usbd_speed usbd_caps_speed(const struct usbd_context *ctx);
// One configuration per speed (number 1): -ENOTSUP for a speed the
// controller lacks, -EALREADY when that speed has one.
int usbd_add_configuration(struct usbd_context *ctx, enum usbd_speed speed, struct usbd_config_node *config);
// Registers the named class instance into configuration cfg (1) of that
// speed: -ENOENT for an unknown name, -ENODEV without that configuration,
// -EALREADY when it is there, -ENOMEM when the configuration is full.
int usbd_register_class(struct usbd_context *ctx, const char *name, enum usbd_speed speed, uint8_t cfg);
int usbd_device_set_code_triple(struct usbd_context *ctx, enum usbd_speed speed, uint8_t class_code,
                                uint8_t subclass, uint8_t protocol);
int usbd_self_powered(struct usbd_context *ctx, bool self_powered);
int usbd_msg_register_cb(struct usbd_context *ctx, usbd_msg_cb_t cb);
// -EINVAL without a full-speed configuration; -EALREADY the second time.
int usbd_init(struct usbd_context *ctx);
bool usbd_can_detect_vbus(struct usbd_context *ctx);
// Attaches the device to the bus: the host enumerates it and its classes
// start. -EPERM before usbd_init; -EALREADY when enabled.
int usbd_enable(struct usbd_context *ctx);
int usbd_disable(struct usbd_context *ctx);
