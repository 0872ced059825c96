// The board's status LED (a single-colour LED on P0_06): colours by role.
#pragma once

#include <cstdint>

constexpr uint32_t STATUS_COLOR_ALL_DONE = 0x003000;  // ran to the end
constexpr uint32_t STATUS_COLOR_EXCEPTION = 0x300000; // ended with an exception
constexpr uint32_t STATUS_COLOR_SAFE_MODE = 0x303000;
constexpr uint32_t STATUS_COLOR_REPL = 0x303030;
constexpr uint32_t STATUS_COLOR_OFF = 0;

void status_led_init(void);
void status_led_deinit(void);
void new_status_color(uint32_t rgb);
void set_status_brightness(uint8_t level);
uint8_t get_status_brightness(void);
