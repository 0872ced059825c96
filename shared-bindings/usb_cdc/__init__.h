// Module usb_cdc: the USB serial ports. boot.py chooses which ports the
// device offers; the choice takes effect when USB starts, after boot.py.
#pragma once

#include "py/obj.h"

extern const qv_obj_module_t usb_cdc_module;

// Both switches at once (enable) or both off (disable); always accepted on
// this board.
void common_hal_usb_cdc_enable(bool console, bool data);
void common_hal_usb_cdc_disable(void);

// Sets usb_cdc.console and usb_cdc.data when USB starts: a serial object,
// or None for a port that is off. The objects live outside the collected
// heap.
void usb_cdc_set_ports(qv_obj_t console, qv_obj_t data);
