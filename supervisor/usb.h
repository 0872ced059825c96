// The USB device: the drive and the serial ports as the host sees them.
//
// boot.py's choices (usb_cdc.enable/disable, storage) take effect when
// usb_init runs, once per reset, after boot.py.
#pragma once

struct usb_cdc_serial_obj_t;

void usb_init(void);
// Both CDC interfaces back to their defaults (console on, data off); before
// every boot.py.
void usb_set_defaults(void);
void usb_setup_with_vm(void);
bool usb_connected(void);
void usb_disconnect(void);
bool usb_cdc_console_enabled(void);
bool usb_cdc_data_enabled(void);
// The console's serial object, or null when the console port is disabled or
// USB has not started.
usb_cdc_serial_obj_t *usb_cdc_serial_get_console(void);
