// The draw protocol: how layers other than groups and tile grids (vector
// shapes) take part in a group. A layer type offers it through its protocol
// slot under the name protocol_draw; groups call these in place of the tile
// grid functions.
#pragma once

#include <cstdint>

#include "py/obj.h"
#include "shared-module/displayio/area.h"
#include "shared-module/displayio/colorspace.h"

struct vectorio_draw_protocol_impl_t {
    // As displayio_tilegrid_fill_area: true when the area is fully covered.
    bool (*draw_fill_area)(void *self, const _displayio_colorspace_t *colorspace, const displayio_area_t *area,
                           uint32_t *mask, uint32_t *buffer);
    // Whether the shape was drawn last frame, and where.
    bool (*draw_get_dirty_area)(void *self, displayio_area_t *out_area);
    void (*draw_update_transform)(void *self, const displayio_buffer_transform_t *transform); // null: detached
    void (*draw_finish_refresh)(void *self);
    // Prepends the changed areas to tail; returns the new head.
    displayio_area_t *(*draw_get_refresh_areas)(void *self, displayio_area_t *tail);
    void (*draw_set_dirty)(void *self);
    // Sets membership of a group; returns the previous membership.
    bool (*draw_set_in_group)(void *self, bool in_group);
};

struct vectorio_draw_protocol_t {
    uint16_t name; // QV_QSTR_protocol_draw
    void *(*draw_get_protocol_self)(qv_obj_t obj);
    const vectorio_draw_protocol_impl_t *draw_protocol_impl;
};
