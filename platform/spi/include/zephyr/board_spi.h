// The board's SPI controller SPI0 (MISO P2_02, MOSI P2_03, SCK P2_04).
#pragma once

#include <zephyr/device.h>

extern const struct device board_spi0;
