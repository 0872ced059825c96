// displayio.Group: an ordered list of layers (index 0 at the bottom) with
// its own offset, scale and visibility, composed with its parent's into an
// absolute transform that its members draw through.
//
// Layers are groups, tile grids (or instances of Python subclasses of
// either) and objects with the draw protocol. A layer belongs to at most
// one group. Removing a layer leaves the area it covered last frame in the
// group's dirty_area, so the next refresh erases it.
#pragma once

#include <cstdint>

#include "py/obj.h"
#include "shared-module/displayio/area.h"
#include "shared-module/displayio/colorspace.h"

struct displayio_group_t {
    qv_obj_base_t base;
    qv_obj_t members; // a list
    displayio_buffer_transform_t absolute_transform;
    const displayio_buffer_transform_t *parent_transform; // null when not attached
    displayio_area_t dirty_area; // covered by removed layers
    int16_t x;
    int16_t y;
    uint16_t scale; // 1..127: what the 8-bit transform holds
    bool item_removed : 1;
    bool in_group : 1;
    bool hidden : 1;
    bool hidden_by_parent : 1;
    bool readonly : 1;
};

extern const qv_obj_type_t displayio_group_type;

// The largest scale a group or a chain of groups can have.
constexpr uint16_t DISPLAYIO_GROUP_MAX_SCALE = 127;

// self, or the native group of an instance of a subclass; ValueError
// naming Group otherwise.
displayio_group_t *native_group(qv_obj_t self_in);

void common_hal_displayio_group_construct(displayio_group_t *self, uint32_t scale, int16_t x, int16_t y);
bool common_hal_displayio_group_get_hidden(displayio_group_t *self);
void common_hal_displayio_group_set_hidden(displayio_group_t *self, bool hidden);
uint32_t common_hal_displayio_group_get_scale(displayio_group_t *self);
void common_hal_displayio_group_set_scale(displayio_group_t *self, uint32_t scale);
int16_t common_hal_displayio_group_get_x(displayio_group_t *self);
void common_hal_displayio_group_set_x(displayio_group_t *self, int16_t x);
int16_t common_hal_displayio_group_get_y(displayio_group_t *self);
void common_hal_displayio_group_set_y(displayio_group_t *self, int16_t y);
// index is resolved (0..len); the layer is checked before the list changes.
void common_hal_displayio_group_insert(displayio_group_t *self, size_t index, qv_obj_t layer);
qv_obj_t common_hal_displayio_group_pop(displayio_group_t *self, size_t index);
qv_int_t common_hal_displayio_group_index(displayio_group_t *self, qv_obj_t layer);
size_t common_hal_displayio_group_get_len(displayio_group_t *self);
qv_obj_t common_hal_displayio_group_get(displayio_group_t *self, size_t index);
void common_hal_displayio_group_set(displayio_group_t *self, size_t index, qv_obj_t layer);

void displayio_group_update_transform(displayio_group_t *self, const displayio_buffer_transform_t *parent_transform);
void displayio_group_set_hidden_by_parent(displayio_group_t *self, bool hidden);
bool displayio_group_get_previous_area(displayio_group_t *self, displayio_area_t *out);
displayio_area_t *displayio_group_get_refresh_areas(displayio_group_t *self, displayio_area_t *tail);
bool displayio_group_fill_area(displayio_group_t *self, const _displayio_colorspace_t *colorspace,
                               const displayio_area_t *area, uint32_t *mask, uint32_t *buffer);
void displayio_group_finish_refresh(displayio_group_t *self);
// The collector's roots for a group outside the heap (the terminal's).
void displayio_group_collect_ptrs(displayio_group_t *self);
