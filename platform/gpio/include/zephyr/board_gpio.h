// The board's GPIO ports P0 to P6, 16 pins each (pin P<p>_<n> is pin n of
// port p). On the board they come from devicetree lookups; on the simulated
// board they are these objects.
#pragma once

#include <zephyr/drivers/gpio.h>

constexpr int BOARD_GPIO_PORT_COUNT = 7;
constexpr int BOARD_GPIO_PINS_PER_PORT = 16;

extern const struct device board_gpio_ports[BOARD_GPIO_PORT_COUNT];
