// What every kind of display shares: the root group, the transform from
// root-group coordinates to the panel's (rotation), the output format and
// the refresh bookkeeping.
#pragma once

#include <cstdint>

#include "shared-module/displayio/Group.h"
#include "shared-module/displayio/area.h"
#include "shared-module/displayio/colorspace.h"

struct displayio_display_core_t {
    displayio_group_t *current_group; // the root group, or null
    uint64_t last_refresh;            // ms tick when the last refresh started or finished
    displayio_buffer_transform_t transform;
    displayio_area_t area; // the whole panel, in panel coordinates
    uint16_t width;        // as the program sees it (after rotation)
    uint16_t height;
    uint16_t rotation; // 0, 90, 180 or 270
    _displayio_colorspace_t colorspace;
    bool full_refresh; // the next refresh redraws the whole panel
    bool refresh_in_progress;
};

void displayio_display_core_construct(displayio_display_core_t *self, uint16_t width, uint16_t height,
                                      uint16_t rotation, uint16_t color_depth, bool grayscale,
                                      bool pixels_in_byte_share_row, uint8_t bytes_per_cell,
                                      bool reverse_pixels_in_byte, bool reverse_bytes_in_word);
void displayio_display_core_set_rotation(displayio_display_core_t *self, int rotation);
// False (and nothing changes) when the group is already inside a group.
bool displayio_display_core_set_root_group(displayio_display_core_t *self, displayio_group_t *root_group);
uint16_t displayio_display_core_get_width(displayio_display_core_t *self);
uint16_t displayio_display_core_get_height(displayio_display_core_t *self);
// False when a refresh of this display is already running.
bool displayio_display_core_start_refresh(displayio_display_core_t *self);
void displayio_display_core_finish_refresh(displayio_display_core_t *self);
bool displayio_display_core_fill_area(displayio_display_core_t *self, const displayio_area_t *area, uint32_t *mask,
                                      uint32_t *buffer);
// area within the panel, widened to whole bytes or cells on the packed axis;
// false when nothing of it is on the panel.
bool displayio_display_core_clip_area(displayio_display_core_t *self, const displayio_area_t *area,
                                      displayio_area_t *clipped);
void release_display_core(displayio_display_core_t *self);
void displayio_display_core_collect_ptrs(displayio_display_core_t *self);

// What every display kind's rotation setter does: width and height follow
// the transposition, the terminal restarts at the new size and the root
// group is drawn again through the new transform.
void displayio_display_core_change_rotation(displayio_display_core_t *self, int rotation);
// The pacing of a manual refresh with auto-refresh off: false when the
// caller is too late for this frame (skip it); otherwise waits, running
// background work, until the frame is due. RuntimeError below the minimum
// rate. Times in ms; 0xFFFFFFFF: no target, or no minimum rate.
bool displayio_display_core_pace_manual_refresh(displayio_display_core_t *self, uint64_t *last_refresh_call,
                                                uint32_t target_ms_per_frame, uint32_t maximum_ms_per_frame);
// refresh()'s keyword arguments (after self) as milliseconds per frame, for
// every display kind: target_frames_per_second (None: no target) and
// minimum_frames_per_second (below 1: no minimum) give 0xFFFFFFFF for "none";
// other rates outside 1..1000 raise ValueError naming the argument.
void displayio_display_core_refresh_frame_times(size_t n_args, const qv_obj_t *pos_args, qv_map_t *kw_args,
                                                uint32_t *target_ms_per_frame, uint32_t *maximum_ms_per_frame);
// One row of the root group as the program sees it, in 16-bit pixels;
// uncovered pixels keep buffer's content.
void displayio_display_core_fill_row(displayio_display_core_t *self, uint16_t y, uint32_t *buffer);
