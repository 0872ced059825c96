// The status LED: the board's single-colour LED (board.LED, P0_06) driven
// through a DigitalInOut, lit when the status colour, scaled by the
// brightness, is not black.
#include "supervisor/shared/status_leds.h"

#include "py/map.h"
#include "shared-bindings/digitalio/DigitalInOut.h"

static digitalio_digitalinout_obj_t single_color_led;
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
    const qv_map_elem_t *led = qv_map_lookup_const_qstr(&board_module_globals.map, QV_QSTR_LED);
    common_hal_digitalio_digitalinout_construct(&single_color_led,
                                                static_cast<const mcu_pin_obj_t *>(QV_OBJ_TO_PTR(led->value)));
    common_hal_digitalio_digitalinout_switch_to_output(&single_color_led, false, DRIVE_MODE_PUSH_PULL);
    reapply_color();
}

void status_led_deinit(void) {
    if (!led_initialised) {
        return;
    }
    led_initialised = false;
    // A released pin keeps its last configuration on this board: let go of
    // the line first, so that the LED goes dark.
    common_hal_digitalio_digitalinout_switch_to_input(&single_color_led, PULL_NONE);
    common_hal_digitalio_digitalinout_deinit(&single_color_led);
}

void new_status_color(uint32_t rgb) {
    if (rgb == current_status_color) {
        return;
    }
    current_status_color = rgb;
    if (led_initialised) {
        common_hal_digitalio_digitalinout_set_value(&single_color_led, scaled_color(rgb) != 0);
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
