// framebufferio.FramebufferDisplay: a display drawn into a memory image that
// another object provides through the framebuffer protocol; after each
// refresh the provider is told which panel rows changed and pushes them out.
#pragma once

#include <cstdint>

#include "py/obj.h"
#include "shared-module/displayio/display_core.h"

struct display_p_t;

// The framebuffer protocol, found under protocol_framebuffer in the
// provider type's protocol slot. Null optional slots take the defaults noted.
// A provider that lives in the display bus slot must hold no references into
// the collected heap: the slot keeps it across runs and marks nothing of it.
struct framebuffer_p_t {
    uint16_t name; // QV_QSTR_protocol_framebuffer
    // A null buffer means "not ready": the refresh is skipped.
    void (*get_bufinfo)(qv_obj_t fb, qv_buffer_info_t *bufinfo);
    // Bit r (byte r / 8, bit r % 8) marks panel row r changed. An empty mask
    // lets the provider keep its panel alive (a memory LCD inverts VCOM).
    void (*swapbuffers)(qv_obj_t fb, const uint8_t *dirty_row_bitmask);
    void (*deinit)(qv_obj_t fb);
    int (*get_width)(qv_obj_t fb);
    int (*get_height)(qv_obj_t fb);
    int (*get_bytes_per_cell)(qv_obj_t fb);            // 2
    int (*get_color_depth)(qv_obj_t fb);               // 16
    int (*get_first_pixel_offset)(qv_obj_t fb);        // 0
    bool (*get_grayscale)(qv_obj_t fb);                // depth below 8
    int (*get_native_frames_per_second)(qv_obj_t fb);  // 60
    bool (*get_pixels_in_byte_share_row)(qv_obj_t fb); // false
    bool (*get_reverse_pixels_in_byte)(qv_obj_t fb);   // false
    bool (*get_reverse_pixels_in_word)(qv_obj_t fb);   // false
    int (*get_row_stride)(qv_obj_t fb);                // 0: width * depth / 8
    float (*get_brightness)(qv_obj_t fb);              // null: not adjustable
    bool (*set_brightness)(qv_obj_t fb, float brightness);
};

struct framebufferio_framebufferdisplay_obj_t {
    qv_obj_base_t base;
    displayio_display_core_t core;
    qv_obj_t framebuffer;
    const framebuffer_p_t *framebuffer_protocol;
    qv_buffer_info_t bufinfo;
    uint8_t *dirty_rows; // outer heap: a bit per panel row
    uint64_t last_refresh_call;
    uint64_t last_swap; // ms tick of the last swapbuffers
    uint16_t native_frames_per_second;
    uint16_t native_ms_per_frame;
    uint16_t first_pixel_offset;
    uint16_t row_stride;
    bool auto_refresh;
    bool first_manual_refresh;
};

extern const qv_obj_type_t framebufferio_framebufferdisplay_type;
extern const qv_obj_module_t framebufferio_module;
extern const display_p_t framebufferio_display_p;

// TypeError when framebuffer has no framebuffer protocol; ValueError naming
// framebuffer when its image is shorter than its geometry needs.
void common_hal_framebufferio_framebufferdisplay_construct(framebufferio_framebufferdisplay_obj_t *self,
                                                           qv_obj_t framebuffer, uint16_t rotation,
                                                           bool auto_refresh);
// target_ms_per_frame 0xFFFFFFFF: no target; maximum_ms_per_frame 0xFFFFFFFF: no minimum rate.
bool common_hal_framebufferio_framebufferdisplay_refresh(framebufferio_framebufferdisplay_obj_t *self,
                                                         uint32_t target_ms_per_frame, uint32_t maximum_ms_per_frame);
void common_hal_framebufferio_framebufferdisplay_set_auto_refresh(framebufferio_framebufferdisplay_obj_t *self,
                                                                  bool auto_refresh);
void common_hal_framebufferio_framebufferdisplay_set_rotation(framebufferio_framebufferdisplay_obj_t *self,
                                                              int rotation);
bool common_hal_framebufferio_framebufferdisplay_set_root_group(framebufferio_framebufferdisplay_obj_t *self,
                                                                qv_obj_t group);
qv_obj_t common_hal_framebufferio_framebufferdisplay_get_root_group(framebufferio_framebufferdisplay_obj_t *self);
// Whether the provider is still there (it may have been deinitialised).
bool framebufferio_framebufferdisplay_provider_present(framebufferio_framebufferdisplay_obj_t *self);
