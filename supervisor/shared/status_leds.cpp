// The status LED: the board's single-colour LED on P0_06, lit when the
// status colour, scaled by the brightness, is not black.
#include "supervisor/shared/status_leds.h"

#include <zephyr/board_gpio.h>

static const struct device *const LED_PORT = &board_gpio_ports[0];
static constexpr gpio_pin_t LED_PIN = 6;
// Forces the next colour to be applied.
static constexpr uint32_t COLOR_UNKNOWN = 0x1000000;

static bool led_initialised;
static uint32_t current_status_color = COLOR_UNKNOWN;
static uint8_t status_brightness = 255;

static uint32_t scaled_color(uint32_t rgb) {
    uint32_t scaled = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        scaled |= (((rgb >> shift) & 0xFF) * status_brightness / 255) << shift;
    }
    return scaled;
}

static void reapply_color(void) {
    uint32_t color = current_status_color;
    current_status_color = COLOR_UNKNOWN;
    new_status_color(color);
}

void status_led_init(void) {
    if (led_initialised) {
        return;
    }
    led_initialised = true;
    gpio_pin_configure(LED_PORT, LED_PIN, GPIO_OUTPUT_LOW);
    reapply_color();
}

void status_led_deinit(void) {
    if (!led_initialised) {
        return;
    }
    led_initialised = false;
    gpio_pin_configure(LED_PORT, LED_PIN, GPIO_DISCONNECTED);
}

void new_status_color(uint32_t rgb) {
    if (rgb == current_status_color) {
        return;
    }
    current_status_color = rgb;
    if (led_initialised) {
        gpio_pin_set(LED_PORT, LED_PIN, scaled_color(rgb) != 0);
    }
}

void set_status_brightness(uint8_t level) {
    status_brightness = level;
    if (led_initialised) {
        reapply_color();
    }
}

uint8_t get_status_brightness(void) {
    return status_brightness;
}
