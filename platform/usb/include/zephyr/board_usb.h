// The board's USB devices. On the board they come from devicetree; on the
// simulated board they are these objects:
// - the USB device controller (high-speed capable);
// - the two CDC-ACM ports, UARTs (<zephyr/drivers/uart.h>) whose class
//   instances are "cdc_acm_0" (interface name "Tarnwick Console") and
//   "cdc_acm_1" ("Tarnwick Data").
#pragma once

#include <zephyr/device.h>

extern const struct device usbd_sim_controller;
extern const struct device usbd_sim_cdc_acm_0;
extern const struct device usbd_sim_cdc_acm_1;
