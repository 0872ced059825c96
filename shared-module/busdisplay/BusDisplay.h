// busdisplay.BusDisplay: an LCD or OLED controller written a window at a
// time over a display bus, refreshed from the background tick at its frame
// rate or on request.
#pragma once

#include <cstdint>

#include "py/obj.h"
#include "shared-module/displayio/bus_core.h"
#include "shared-module/displayio/display_core.h"

struct display_p_t;

struct busdisplay_busdisplay_obj_t {
    qv_obj_base_t base;
    displayio_display_core_t core;
    displayio_display_bus_t bus;
    qv_obj_t backlight_inout; // a DigitalInOut on the outer heap, or None
    uint64_t last_refresh_call;
    float current_brightness;
    uint16_t brightness_command; // NO_COMMAND: none
    uint16_t native_frames_per_second;
    uint16_t native_ms_per_frame;
    uint8_t write_ram_command;
    bool auto_refresh;
    bool first_manual_refresh;
    bool backlight_on_high;
};

extern const qv_obj_type_t busdisplay_busdisplay_type;
extern const qv_obj_module_t busdisplay_module;

// Sends the init sequence (which must already be checked by
// busdisplay_check_init_sequence); RuntimeError naming display when the
// user interrupts while it waits for the bus.
void common_hal_busdisplay_busdisplay_construct(
    busdisplay_busdisplay_obj_t *self, qv_obj_t bus, uint16_t width, uint16_t height, int16_t colstart,
    int16_t rowstart, uint16_t rotation, uint16_t color_depth, bool grayscale, bool pixels_in_byte_share_row,
    uint8_t bytes_per_cell, bool reverse_pixels_in_byte, bool reverse_bytes_in_word, uint16_t set_column_command,
    uint16_t set_row_command, uint8_t write_ram_command, const uint8_t *init_sequence, uint32_t init_sequence_len,
    qv_obj_t backlight_pin, uint16_t brightness_command, float brightness, bool single_byte_bounds,
    bool data_as_commands, bool auto_refresh, uint16_t native_frames_per_second, bool backlight_on_high,
    bool SH1107_addressing);
// ValueError naming init_sequence when an entry runs past the end.
void busdisplay_check_init_sequence(const uint8_t *data, uint32_t len);

// target_ms_per_frame 0xFFFFFFFF: no target; maximum_ms_per_frame 0xFFFFFFFF: no minimum rate.
bool common_hal_busdisplay_busdisplay_refresh(busdisplay_busdisplay_obj_t *self, uint32_t target_ms_per_frame,
                                              uint32_t maximum_ms_per_frame);
bool common_hal_busdisplay_busdisplay_get_auto_refresh(busdisplay_busdisplay_obj_t *self);
void common_hal_busdisplay_busdisplay_set_auto_refresh(busdisplay_busdisplay_obj_t *self, bool auto_refresh);
float common_hal_busdisplay_busdisplay_get_brightness(busdisplay_busdisplay_obj_t *self);
bool common_hal_busdisplay_busdisplay_set_brightness(busdisplay_busdisplay_obj_t *self, float brightness);
uint16_t common_hal_busdisplay_busdisplay_get_width(busdisplay_busdisplay_obj_t *self);
uint16_t common_hal_busdisplay_busdisplay_get_height(busdisplay_busdisplay_obj_t *self);
uint16_t common_hal_busdisplay_busdisplay_get_rotation(busdisplay_busdisplay_obj_t *self);
void common_hal_busdisplay_busdisplay_set_rotation(busdisplay_busdisplay_obj_t *self, int rotation);
qv_obj_t common_hal_busdisplay_busdisplay_get_root_group(busdisplay_busdisplay_obj_t *self);
bool common_hal_busdisplay_busdisplay_set_root_group(busdisplay_busdisplay_obj_t *self, qv_obj_t root_group);
// One refresh of whatever changed, if the bus is free.
void busdisplay_busdisplay_refresh_display(busdisplay_busdisplay_obj_t *self);
// What the display slot calls, through the type's protocol slot.
extern const display_p_t busdisplay_display_p;
