// The board's serial channels (UARTs, <zephyr/drivers/uart.h>) on its
// headers: channel 7 on TX/D1 and RX/D0 (the Arduino and mikroBUS serial
// port) and channel 0. On the board they come from devicetree lookups; on
// the simulated board they are these objects, and the board description
// says what is on their lines (<sim/uart.h>).
#pragma once

#include <zephyr/device.h>

extern const struct device board_uart0;
extern const struct device board_uart7;
