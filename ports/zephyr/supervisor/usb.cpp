// The USB device: a composite of the CDC-ACM console and data ports and the
// mass-storage drive, set up once per reset after boot.py has chosen the
// ports (usb_cdc.enable and disable).
#include "supervisor/usb.h"

#include <zephyr/board_usb.h>
#include <zephyr/sys/printk.h>
#include <zephyr/usb/class/usbd_msc.h>
#include <zephyr/usb/usbd.h>

#include "ports/zephyr/common-hal/usb_cdc/Serial.h"
#include "ports/zephyr/supervisor/usb_disk.h"
#include "shared-bindings/usb_cdc/__init__.h"
#include "supervisor/port_heap.h"

namespace {

constexpr uint16_t USB_VENDOR_ID = 0x1209;
constexpr uint16_t USB_PRODUCT_ID = 0x000C;
// Interface association: the device's class triple for a composite device.
constexpr uint8_t USB_CLASS_MISCELLANEOUS = 0xEF;
constexpr uint8_t USB_SUBCLASS_COMMON = 0x02;
constexpr uint8_t USB_PROTOCOL_IAD = 0x01;
// Bus-powered, no remote wake-up (bmAttributes 0x80); 200 mA.
constexpr uint8_t USB_CONFIG_ATTRIBUTES = 0;
constexpr uint8_t USB_CONFIG_MAX_POWER = 100;
constexpr uint16_t CDC_RX_BUFFER_SIZE = 128;

USBD_DEVICE_DEFINE(tarnwick_usbd, &usbd_sim_controller, USB_VENDOR_ID, USB_PRODUCT_ID);
USBD_DESC_LANG_DEFINE(tarnwick_lang);
USBD_DESC_MANUFACTURER_DEFINE(tarnwick_manufacturer, "Renesas Electronics Corporation");
USBD_DESC_PRODUCT_DEFINE(tarnwick_product, "RA6M5 Evaluation Kit");
USBD_CONFIGURATION_DEFINE(tarnwick_fs_config, USB_CONFIG_ATTRIBUTES, USB_CONFIG_MAX_POWER);
USBD_CONFIGURATION_DEFINE(tarnwick_hs_config, USB_CONFIG_ATTRIBUTES, USB_CONFIG_MAX_POWER);
USBD_DEFINE_MSC_LUN(tarnwicky, "TARNWICKY", "Zephyr", "FlashDisk", "0.00");

bool usb_cdc_console_is_enabled = true;
bool usb_cdc_data_is_enabled = false;

usb_cdc_serial_obj_t usb_cdc_console_obj;
usb_cdc_serial_obj_t usb_cdc_data_obj;
usb_cdc_serial_obj_t *usb_cdc_console; // null until built

// The serial object over port, or None when the port is off or its buffer
// cannot be had.
qv_obj_t build_serial(usb_cdc_serial_obj_t *serial, bool enabled, const struct device *port, bool console) {
    uint8_t *buffer = enabled ? static_cast<uint8_t *>(port_malloc(CDC_RX_BUFFER_SIZE, false)) : nullptr;
    if (!buffer) {
        return qv_const_none;
    }
    common_hal_usb_cdc_serial_construct(serial, port, buffer, CDC_RX_BUFFER_SIZE, console);
    return QV_OBJ_FROM_PTR(serial);
}

// Registers the enabled CDC-ACM ports and the drive into the configuration
// of one speed, as its interfaces.
int register_classes(usbd_speed speed, const char *failure) {
    int err = 0;
    if (usb_cdc_console_is_enabled) {
        err = usbd_register_class(&tarnwick_usbd, "cdc_acm_0", speed, 1);
    }
    if (err == 0 && usb_cdc_data_is_enabled) {
        err = usbd_register_class(&tarnwick_usbd, "cdc_acm_1", speed, 1);
    }
    if (err != 0) {
        printk(failure, err);
        return err;
    }
    err = usbd_register_class(&tarnwick_usbd, "msc_0", speed, 1);
    if (err != 0) {
        printk("Failed to add register MSC class %d\n", err);
    }
    return err;
}

// Attaches and detaches with bus power, where the controller can see it.
void _msg_cb(struct usbd_context *ctx, const struct usbd_msg *msg) {
    if (!usbd_can_detect_vbus(ctx)) {
        return;
    }
    if (msg->type == USBD_MSG_VBUS_READY && usbd_enable(ctx) != 0) {
        printk("Failed to enable device support\n");
    }
    if (msg->type == USBD_MSG_VBUS_REMOVED && usbd_disable(ctx) != 0) {
        printk("Failed to disable device support\n");
    }
}

bool add_strings(void) {
    static const struct {
        struct usbd_desc_node *node;
        const char *failure;
    } strings[] = {
        {&tarnwick_lang, "Failed to initialize language descriptor (%d)\n"},
        {&tarnwick_manufacturer, "Failed to initialize manufacturer descriptor (%d)\n"},
        {&tarnwick_product, "Failed to initialize product descriptor (%d)\n"},
    };
    for (const auto &string : strings) {
        int err = usbd_add_descriptor(&tarnwick_usbd, string.node);
        if (err != 0) {
            printk(string.failure, err);
            return false;
        }
    }
    return true;
}

// The configuration of one speed, its classes and the device's class triple
// at that speed.
bool add_configuration(usbd_speed speed, usbd_config_node *config, const char *config_failure,
                       const char *classes_failure) {
    printk("USB: %s-speed configuration\n", speed == USBD_SPEED_HS ? "high" : "full");
    if (usbd_add_configuration(&tarnwick_usbd, speed, config) != 0) {
        printk(config_failure);
        return false;
    }
    if (register_classes(speed, classes_failure) != 0) {
        return false;
    }
    usbd_device_set_code_triple(&tarnwick_usbd, speed, USB_CLASS_MISCELLANEOUS, USB_SUBCLASS_COMMON,
                                USB_PROTOCOL_IAD);
    return true;
}

bool add_configurations(void) {
    if (usbd_caps_speed(&tarnwick_usbd) == USBD_SPEED_HS &&
        !add_configuration(USBD_SPEED_HS, &tarnwick_hs_config, "Failed to add High-Speed configuration\n",
                           "Failed to add register classes %d\n")) {
        return false;
    }
    if (!add_configuration(USBD_SPEED_FS, &tarnwick_fs_config, "Failed to add Full-Speed configuration\n",
                           "Failed to add register classes\n")) {
        return false;
    }
    usbd_self_powered(&tarnwick_usbd, false);
    return true;
}

} // namespace

void usb_init(void) {
    printk("USB: strings\n");
    if (!add_strings()) {
        return;
    }
    printk("USB: serial ports\n");
    qv_obj_t console = build_serial(&usb_cdc_console_obj, usb_cdc_console_is_enabled, &usbd_sim_cdc_acm_0, true);
    qv_obj_t data = build_serial(&usb_cdc_data_obj, usb_cdc_data_is_enabled, &usbd_sim_cdc_acm_1, false);
    usb_cdc_console = console == qv_const_none ? nullptr : &usb_cdc_console_obj;
    usb_cdc_set_ports(console, data);
    printk("USB: disk\n");
    int err = disk_access_register(&usb_tarnwicky_disk);
    if (err != 0) {
        printk("Failed to register disk access %d\n", err);
        return;
    }
    if (!add_configurations()) {
        return;
    }
    if (usbd_msg_register_cb(&tarnwick_usbd, _msg_cb) != 0) {
        printk("Failed to register message callback\n");
        return;
    }
    if (usbd_init(&tarnwick_usbd) != 0) {
        printk("Failed to initialize device support\n");
        return;
    }
    if (usbd_can_detect_vbus(&tarnwick_usbd)) {
        return; // the message callback attaches the device when power comes
    }
    if (usbd_enable(&tarnwick_usbd) != 0) {
        printk("Failed to enable device support\n");
        return;
    }
    printk("USB: enabled\n");
}

void usb_set_defaults(void) {
    usb_cdc_console_is_enabled = true;
    usb_cdc_data_is_enabled = false;
}

// Nothing of the USB device lives on the collected heap.
void usb_setup_with_vm(void) {
}

bool usb_connected(void) {
    return false;
}

void usb_disconnect(void) {
}

bool usb_cdc_console_enabled(void) {
    return usb_cdc_console_is_enabled;
}

bool usb_cdc_data_enabled(void) {
    return usb_cdc_data_is_enabled;
}

usb_cdc_serial_obj_t *usb_cdc_serial_get_console(void) {
    return usb_cdc_console;
}

void common_hal_usb_cdc_enable(bool console, bool data) {
    usb_cdc_console_is_enabled = console;
    usb_cdc_data_is_enabled = data;
}

void common_hal_usb_cdc_disable(void) {
    common_hal_usb_cdc_enable(false, false);
}
