// DigitalInOut over the RTOS GPIO driver. No active-low flag is ever
// configured, so a logical 1 is a high line.
#include "shared-bindings/digitalio/DigitalInOut.h"

#include <zephyr/drivers/gpio.h>
#include <zephyr/kernel.h>

// Handles one GPIO line per object. Construction claims the pin and makes it an input; the switch
// functions then change direction by way of the pull and drive mode setters, which do the actual
// driver configuration. The object remembers direction, level, pull and drive mode, and the
// getters answer from it, except that the level of an input is read from the line. Functions that
// reach the line use the pin pointer untested, so they may run only between construction and
// deinit.
digitalinout_result_t common_hal_digitalio_digitalinout_construct(digitalio_digitalinout_obj_t *self,
                                                                  const mcu_pin_obj_t *pin) {
    claim_pin(pin);
    self->pin = pin;
    if (!device_is_ready(pin->port)) {
        printk("Port device not ready\n");
        return DIGITALINOUT_PIN_BUSY;
    }
    if (gpio_pin_configure(pin->port, pin->number, GPIO_INPUT) != 0) {
        return DIGITALINOUT_PIN_BUSY;
    }
    self->direction = DIRECTION_INPUT;
    return DIGITALINOUT_OK;
}

void common_hal_digitalio_digitalinout_deinit(digitalio_digitalinout_obj_t *self) {
    // A null pin marks the object as released, so a second call does nothing and cannot reset a
    // pin that someone else has claimed since.
    if (self->pin != nullptr) {
        reset_pin(self->pin);
        self->pin = nullptr;
    }
}

bool common_hal_digitalio_digitalinout_deinited(digitalio_digitalinout_obj_t *self) {
    return self->pin == nullptr;
}

digitalinout_result_t common_hal_digitalio_digitalinout_switch_to_input(digitalio_digitalinout_obj_t *self,
                                                                        digitalio_pull_t pull) {
    self->direction = DIRECTION_INPUT;
    // This is what turns the line round: the setter's flags include GPIO_INPUT whatever the pull.
    common_hal_digitalio_digitalinout_set_pull(self, pull);
    return DIGITALINOUT_OK;
}

digitalinout_result_t common_hal_digitalio_digitalinout_switch_to_output(digitalio_digitalinout_obj_t *self,
                                                                         bool value,
                                                                         digitalio_drive_mode_t drive_mode) {
    self->direction = DIRECTION_OUTPUT;
    // Comes before the level because it configures the line as an output, which the write then
    // drives.
    common_hal_digitalio_digitalinout_set_drive_mode(self, drive_mode);
    common_hal_digitalio_digitalinout_set_value(self, value);
    return DIGITALINOUT_OK;
}

digitalio_direction_t common_hal_digitalio_digitalinout_get_direction(digitalio_digitalinout_obj_t *self) {
    return self->direction;
}

void common_hal_digitalio_digitalinout_set_value(digitalio_digitalinout_obj_t *self, bool value) {
    int result = gpio_pin_set(self->pin->port, self->pin->number, value);
    if (result != 0) {
        printk("Failed to set value %d\n", result);
    }
    // While the line is an output, get_value returns this copy and does not read the pin.
    self->value = value;
}

bool common_hal_digitalio_digitalinout_get_value(digitalio_digitalinout_obj_t *self) {
    if (self->direction == DIRECTION_OUTPUT) {
        return self->value;
    }
    // The driver gives 0, 1 or a negative error; comparing with 1 makes an error read as false,
    // where a plain conversion to bool would make it true.
    return gpio_pin_get(self->pin->port, self->pin->number) == 1;
}

digitalinout_result_t common_hal_digitalio_digitalinout_set_drive_mode(digitalio_digitalinout_obj_t *self,
                                                                       digitalio_drive_mode_t drive_mode) {
    // Describes the whole pin afresh, not just a change: open drain adds its flag, push-pull is
    // GPIO_OUTPUT alone, and no pull is asked for.
    gpio_flags_t flags = GPIO_OUTPUT | (drive_mode == DRIVE_MODE_OPEN_DRAIN ? GPIO_OPEN_DRAIN : 0);
    int result = gpio_pin_configure(self->pin->port, self->pin->number, flags);
    if (result != 0) {
        printk("Failed to set drive mode %d\n", result);
        return DIGITALINOUT_PIN_BUSY;
    }
    // Reached only when the driver accepted the flags, so the getter reports the last mode that
    // took effect.
    self->drive_mode = drive_mode;
    return DIGITALINOUT_OK;
}

digitalio_drive_mode_t common_hal_digitalio_digitalinout_get_drive_mode(digitalio_digitalinout_obj_t *self) {
    return self->drive_mode;
}

// Meant for a line whose direction is already input: it configures the pin as an input but leaves
// the recorded direction alone.
digitalinout_result_t common_hal_digitalio_digitalinout_set_pull(digitalio_digitalinout_obj_t *self,
                                                                 digitalio_pull_t pull) {
    // Any pull other than up or down, such as none, adds no flag and so leaves the line floating.
    gpio_flags_t flags = GPIO_INPUT | (pull == PULL_UP ? GPIO_PULL_UP : pull == PULL_DOWN ? GPIO_PULL_DOWN : 0);
    if (gpio_pin_configure(self->pin->port, self->pin->number, flags) != 0) {
        return DIGITALINOUT_INVALID_PULL;
    }
    // A refused pull returns above, keeping the earlier one on record.
    self->pull = pull;
    return DIGITALINOUT_OK;
}

digitalio_pull_t common_hal_digitalio_digitalinout_get_pull(digitalio_digitalinout_obj_t *self) {
    return self->pull;
}
