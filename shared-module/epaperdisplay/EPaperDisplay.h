// epaperdisplay.EPaperDisplay: an electrophoretic panel driven over a
// display bus by command sequences (start, refresh, stop), refreshed at
// most once per seconds_per_frame and only when its busy line says it is
// idle. Each refresh writes the black (and, with a colour RAM command, the
// colour) plane of every changed area, then sends the refresh sequence; the
// background step sends the stop sequence once the panel has finished.
//
// The sequences are copied to the outer heap, so the display keeps working
// after the program that made it (its buffers go with the program's heap).
#pragma once

#include <cstdint>

#include "py/obj.h"
#include "shared-module/displayio/bus_core.h"
#include "shared-module/displayio/display_core.h"

struct display_p_t;

struct epaperdisplay_epaperdisplay_obj_t {
    qv_obj_base_t base;
    displayio_display_core_t core;
    displayio_display_bus_t bus;
    qv_obj_t busy; // a DigitalInOut on the outer heap, or None
    uint32_t milliseconds_per_frame;
    uint8_t *start_sequence; // outer heap
    uint8_t *stop_sequence;
    uint8_t *refresh_sequence;
    uint16_t start_sequence_len;
    uint16_t stop_sequence_len;
    uint16_t refresh_sequence_len;
    uint16_t start_up_time_ms;
    uint16_t refresh_time;
    uint16_t write_black_ram_command;
    uint16_t write_color_ram_command; // NO_COMMAND when absent
    bool busy_state;
    bool black_bits_inverted;
    bool color_bits_inverted;
    bool refreshing;
    bool grayscale;
    bool acep;
    bool two_byte_sequence_length;
    display_chip_select_behavior_t chip_select;
};

struct epaperdisplay_construct_args_t {
    qv_obj_t bus;
    const uint8_t *start_sequence;
    uint32_t start_sequence_len;
    float start_up_time;
    const uint8_t *stop_sequence;
    uint32_t stop_sequence_len;
    uint16_t width, height, ram_width, ram_height;
    int16_t colstart, rowstart;
    uint16_t rotation;
    uint16_t set_column_window_command, set_row_window_command;
    uint16_t set_current_column_command, set_current_row_command;
    uint16_t write_black_ram_command;
    bool black_bits_inverted;
    uint16_t write_color_ram_command;
    bool color_bits_inverted;
    uint32_t highlight_color, highlight_color2;
    const uint8_t *refresh_sequence;
    uint32_t refresh_sequence_len;
    float refresh_time;
    qv_obj_t busy_pin;
    bool busy_state;
    float seconds_per_frame;
    bool always_toggle_chip_select, grayscale, acep, spectra6, two_byte_sequence_length, address_little_endian;
};

extern const qv_obj_type_t epaperdisplay_epaperdisplay_type;
extern const display_p_t epaperdisplay_display_p;

// ValueError naming name when an entry of the sequence runs past its end.
void epaperdisplay_check_sequence(const uint8_t *data, uint32_t len, bool two_byte_lengths, qstr name);
void common_hal_epaperdisplay_epaperdisplay_construct(epaperdisplay_epaperdisplay_obj_t *self,
                                                      const epaperdisplay_construct_args_t *args);
// Whether it refreshed (or there was nothing to do).
bool common_hal_epaperdisplay_epaperdisplay_refresh(epaperdisplay_epaperdisplay_obj_t *self);
// Milliseconds until a refresh is allowed; 0 when it is.
uint32_t common_hal_epaperdisplay_epaperdisplay_get_time_to_refresh(epaperdisplay_epaperdisplay_obj_t *self);
bool common_hal_epaperdisplay_epaperdisplay_get_busy(epaperdisplay_epaperdisplay_obj_t *self);
void common_hal_epaperdisplay_epaperdisplay_update_refresh_mode(epaperdisplay_epaperdisplay_obj_t *self,
                                                                const uint8_t *start_sequence, uint32_t len,
                                                                float seconds_per_frame);
void common_hal_epaperdisplay_epaperdisplay_set_rotation(epaperdisplay_epaperdisplay_obj_t *self, int rotation);
bool common_hal_epaperdisplay_epaperdisplay_set_root_group(epaperdisplay_epaperdisplay_obj_t *self, qv_obj_t group);
qv_obj_t common_hal_epaperdisplay_epaperdisplay_get_root_group(epaperdisplay_epaperdisplay_obj_t *self);
