/*
 * Holds what a display needs whatever its connection: size, rotation, output format, root group
 * and refresh state. A refresh runs from start_refresh through clip_area and fill_area to
 * finish_refresh, and the group tree does the drawing. The transform built from the rotation is
 * handed to the root group, so a change of either must be followed by an update of the group. The
 * last_refresh time set by a refresh is what manual pacing measures against.
 */
#include "shared-module/displayio/display_core.h"

#include <cstring>
#include <utility>

#include "py/argcheck.h"
#include "py/gc.h"
#include "py/runtime.h"
#include "shared/runtime/interrupt_char.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/terminal.h"
#include "supervisor/shared/tick.h"

void displayio_display_core_construct(displayio_display_core_t *self, uint16_t width, uint16_t height,
                                      uint16_t rotation, uint16_t color_depth, bool grayscale,
                                      bool pixels_in_byte_share_row, uint8_t bytes_per_cell,
                                      bool reverse_pixels_in_byte, bool reverse_bytes_in_word) {
    self->colorspace = {};
    self->colorspace.depth = uint8_t(color_depth);
    self->colorspace.grayscale = grayscale;
    // Shifting by 8 - depth keeps the top bits of the luma: 6 at depth 2, so 0xC0 becomes 3.
    self->colorspace.grayscale_bit = uint8_t(color_depth < 8 ? 8 - color_depth : 0);
    self->colorspace.pixels_in_byte_share_row = pixels_in_byte_share_row;
    self->colorspace.bytes_per_cell = bytes_per_cell;
    self->colorspace.reverse_pixels_in_byte = reverse_pixels_in_byte;
    self->colorspace.reverse_bytes_in_word = reverse_bytes_in_word;
    self->current_group = nullptr;
    self->last_refresh = 0;
    self->full_refresh = false;
    self->refresh_in_progress = false;
    self->width = width;
    self->height = height;
    supervisor_start_terminal(width, height);
    // Needs width and height in place, since it derives the panel size and the transform from
    // them.
    displayio_display_core_set_rotation(self, rotation);
}

// Rebuilds only the rotation, transform and panel area. It neither swaps width and height nor
// updates the root group; displayio_display_core_change_rotation does both around this call.
void displayio_display_core_set_rotation(displayio_display_core_t *self, int rotation) {
    rotation %= 360;
    // The % operator keeps the sign of its left operand: -90 stays -90, and the addition makes it
    // 270.
    if (rotation < 0) {
        rotation += 360;
    }
    self->rotation = uint16_t(rotation);
    displayio_buffer_transform_t &t = self->transform;
    t = null_transform;
    if (rotation == 180) {
        t.mirror_x = t.mirror_y = true;
    } else if (rotation == 270) {
        t.transpose_xy = t.mirror_y = true;
    } else if (rotation != 0) {
        t.transpose_xy = t.mirror_x = true;
    }
    // width and height are what the program sees; the panel's own are the
    // other way round when transposed.
    uint16_t panel_width = t.transpose_xy ? self->height : self->width;
    uint16_t panel_height = t.transpose_xy ? self->width : self->height;
    self->area = {0, 0, int16_t(panel_width), int16_t(panel_height), nullptr};
    t.width = self->width;
    t.height = self->height;
    // A mirrored axis starts at the far edge and steps backwards. At 90 degrees a program view of
    // 320 x 240 lies on a 240 x 320 panel, so x is 240 and dx is -1.
    if (t.mirror_x) {
        t.x = int16_t(panel_width);
        t.dx = -1;
    }
    if (t.mirror_y) {
        t.y = int16_t(panel_height);
        t.dy = -1;
    }
}

bool displayio_display_core_set_root_group(displayio_display_core_t *self, displayio_group_t *root_group) {
    // Setting the current group again succeeds without forcing a full refresh.
    if (root_group == self->current_group) {
        return true;
    }
    // A group with in_group set is refused before anything changes, so the old root stays in
    // place.
    if (root_group != nullptr && root_group->in_group) {
        return false;
    }
    if (self->current_group != nullptr) {
        displayio_group_update_transform(self->current_group, nullptr);
    }
    if (root_group != nullptr) {
        displayio_group_update_transform(root_group, &self->transform);
    }
    self->current_group = root_group;
    self->full_refresh = true;
    return true;
}

uint16_t displayio_display_core_get_width(displayio_display_core_t *self) {
    return self->width;
}

uint16_t displayio_display_core_get_height(displayio_display_core_t *self) {
    return self->height;
}

bool displayio_display_core_start_refresh(displayio_display_core_t *self) {
    // A second refresh is refused until displayio_display_core_finish_refresh clears the flag, so
    // each true result must be paired with that call.
    if (self->refresh_in_progress) {
        return false;
    }
    self->refresh_in_progress = true;
    self->last_refresh = supervisor_ticks_ms64();
    return true;
}

void displayio_display_core_finish_refresh(displayio_display_core_t *self) {
    if (self->current_group != nullptr) {
        displayio_group_finish_refresh(self->current_group);
    }
    self->full_refresh = false;
    self->refresh_in_progress = false;
    // Replaces the time taken at the start, so pacing counts from the end of a completed refresh.
    self->last_refresh = supervisor_ticks_ms64();
}

bool displayio_display_core_fill_area(displayio_display_core_t *self, const displayio_area_t *area, uint32_t *mask,
                                      uint32_t *buffer) {
    // Without a root group, neither mask nor buffer is touched.
    if (self->current_group == nullptr) {
        return false;
    }
    return displayio_group_fill_area(self->current_group, &self->colorspace, area, mask, buffer);
}

bool displayio_display_core_clip_area(displayio_display_core_t *self, const displayio_area_t *area,
                                      displayio_area_t *clipped) {
    if (!displayio_area_compute_overlap(area, &self->area, clipped)) {
        return false;
    }
    uint8_t depth = self->colorspace.depth;
    if (depth < 8) {
        // The packed axis grows outward to whole cells, the same unit
        // displayio_display_bus_set_region_to_update divides by: with unit 8, 3..13 becomes 0..16.
        // The end may pass the panel edge, as 122 rounds up to 128, so buffers must be sized from
        // the clipped area.
        int16_t unit = int16_t((8 / depth) * (self->colorspace.bytes_per_cell ? self->colorspace.bytes_per_cell : 1));
        int16_t &start = self->colorspace.pixels_in_byte_share_row ? clipped->x1 : clipped->y1;
        int16_t &end = self->colorspace.pixels_in_byte_share_row ? clipped->x2 : clipped->y2;
        start = int16_t(start / unit * unit);
        if (end % unit != 0) {
            end = int16_t((end / unit + 1) * unit);
        }
    }
    return true;
}

void release_display_core(displayio_display_core_t *self) {
    // Clearing current_group after the detach makes a second release do nothing.
    if (self->current_group != nullptr) {
        displayio_group_update_transform(self->current_group, nullptr);
        self->current_group = nullptr;
    }
}

void displayio_display_core_collect_ptrs(displayio_display_core_t *self) {
    gc_collect_ptr(self->current_group);
}

void displayio_display_core_change_rotation(displayio_display_core_t *self, int rotation) {
    // Taken before the old rotation is overwritten. Width and height swap only when the axes
    // change roles: 0 to 90 turns 320 x 240 into 240 x 320, while 90 to 270 leaves them alone.
    bool transposed = self->rotation == 90 || self->rotation == 270;
    int r = ((rotation % 360) + 360) % 360;
    if (transposed != (r == 90 || r == 270)) {
        std::swap(self->width, self->height);
    }
    // Has to follow the swap, because it reads width and height, and precede the group update,
    // which needs the new transform.
    displayio_display_core_set_rotation(self, r);
    supervisor_stop_terminal();
    supervisor_start_terminal(self->width, self->height);
    if (self->current_group != nullptr) {
        displayio_group_update_transform(self->current_group, &self->transform);
    }
    self->full_refresh = true;
}

bool displayio_display_core_pace_manual_refresh(displayio_display_core_t *self, uint64_t *last_refresh_call,
                                                uint32_t target_ms_per_frame, uint32_t maximum_ms_per_frame) {
    uint64_t now = supervisor_ticks_ms64();
    uint64_t since_real = now - self->last_refresh;
    // Checked before last_refresh_call is updated, so raising leaves the caller's record of its
    // last call unchanged.
    if (since_real > maximum_ms_per_frame) {
        qv_raise_RuntimeError(QV_ERROR_TEXT("Below minimum frame rate"));
    }
    uint64_t since_call = now - *last_refresh_call;
    *last_refresh_call = now;
    // A caller that is already late gets false at once, without a wait.
    if (since_call > target_ms_per_frame) {
        return false;
    }
    // Aims for the next multiple of the frame time after the last refresh: with a 50 ms target and
    // 70 ms elapsed, 70 % 50 is 20 and the wait is 30. The target must not be zero.
    uint64_t wait = target_ms_per_frame - (since_real % target_ms_per_frame);
    // Background work keeps running during the wait. An interrupt ends it early, and the result is
    // still true.
    while (supervisor_ticks_ms64() - *last_refresh_call < wait && !qv_hal_is_interrupted()) {
        background_callback_run_all();
        qv_hal_delay_ms(1);
    }
    return true;
}

// Turns a frame rate into whole milliseconds per frame, rounding down: 60 gives 16. The range
// check keeps the divisor above zero and the result at 1 or more. 0xFFFFFFFF stands for no rate
// given.
static uint32_t frame_time_ms(qv_obj_t fps, qstr name, bool below_one_is_none) {
    if (fps == qv_const_none) {
        return 0xFFFFFFFF;
    }
    qv_int_t rate = qv_obj_get_int(fps);
    if (below_one_is_none && rate <= 0) {
        return 0xFFFFFFFF;
    }
    return uint32_t(1000 / qv_arg_validate_int_range(rate, 1, 1000, name));
}

void displayio_display_core_refresh_frame_times(size_t n_args, const qv_obj_t *pos_args, qv_map_t *kw_args,
                                                uint32_t *target_ms_per_frame, uint32_t *maximum_ms_per_frame) {
    enum { ARG_target_frames_per_second, ARG_minimum_frames_per_second };
    static const qv_arg_t allowed_args[] = {
        {QV_QSTR_target_frames_per_second, QV_ARG_OBJ | QV_ARG_KW_ONLY, {.u_rom_obj = QV_ROM_NONE}},
        {QV_QSTR_minimum_frames_per_second, QV_ARG_INT | QV_ARG_KW_ONLY, {.u_int = 0}},
    };
    qv_arg_val_t args[QV_ARRAY_SIZE(allowed_args)];
    // Skips the first positional argument, so n_args must be at least 1. args is indexed by the
    // enum above, whose order has to match the table.
    qv_arg_parse_all(n_args - 1, pos_args + 1, kw_args, QV_ARRAY_SIZE(allowed_args), allowed_args, args);
    *target_ms_per_frame =
        frame_time_ms(args[ARG_target_frames_per_second].u_obj, QV_QSTR_target_frames_per_second, false);
    *maximum_ms_per_frame = frame_time_ms(QV_OBJ_NEW_SMALL_INT(args[ARG_minimum_frames_per_second].u_int),
                                          QV_QSTR_minimum_frames_per_second, true);
}

void displayio_display_core_fill_row(displayio_display_core_t *self, uint16_t y, uint32_t *buffer) {
    displayio_area_t row = {0, int16_t(y), int16_t(self->width), int16_t(y + 1), nullptr};
    // The row in panel coordinates when the display is rotated.
    if (self->transform.transpose_xy) {
        // With the axes exchanged, a program row is a panel column one pixel wide and self->width
        // tall.
        row = {int16_t(y), 0, int16_t(y + 1), int16_t(self->width), nullptr};
    }
    // A mask bit per pixel of the row: rows up to 16384 pixels.
    uint32_t mask[513];
    // The extra word covers a partial one: 320 pixels take 11 words, and 16384 take 513, the whole
    // array. A row that needs more returns with buffer untouched.
    uint32_t mask_words = self->width / 32u + 1;
    if (mask_words > QV_ARRAY_SIZE(mask)) {
        return;
    }
    // The array starts with indeterminate contents; only the words this row uses are cleared.
    memset(mask, 0, mask_words * 4);
    displayio_display_core_fill_area(self, &row, mask, buffer);
}
