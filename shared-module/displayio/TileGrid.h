// displayio.TileGrid: a grid of tiles cut from a source bitmap, drawn
// through a pixel shader with flips, transposition and the scale of its
// groups.
//
// Coordinates: "grid pixels" run over width_in_tiles * tile_width by
// height_in_tiles * tile_height; the absolute transform of the parent group
// maps them to display pixels (current_area). Change tracking between
// refreshes: full_change redraws the whole current area, partial_change
// only dirty_area (in grid pixels until reported, then in display pixels),
// moved redraws the previous and the current area. finish_refresh clears
// them once every display has drawn.
#pragma once

#include <cstdint>

#include "py/obj.h"
#include "shared-module/displayio/area.h"
#include "shared-module/displayio/colorspace.h"

struct displayio_tilegrid_t {
    qv_obj_base_t base;
    qv_obj_t bitmap;       // Bitmap or OnDiskBitmap
    qv_obj_t pixel_shader; // Palette, ColorConverter, TilePaletteMapper, or None from native code
    int16_t x;
    int16_t y;
    uint16_t pixel_width;
    uint16_t pixel_height;
    uint16_t bitmap_width_in_tiles;
    uint16_t tiles_in_bitmap;
    uint16_t width_in_tiles;
    uint16_t height_in_tiles;
    uint16_t tile_width;
    uint16_t tile_height;
    uint16_t top_left_x; // the grid cell drawn at the top left (terminal scrolling)
    uint16_t top_left_y;
    // One byte per cell below 256 tiles in the bitmap, else two. Up to 4
    // bytes of cells are held inline; larger arrays are heap blocks the
    // collector does not scan.
    union {
        uint8_t *tiles;
        uint8_t inline_cells[4];
    };
    const displayio_buffer_transform_t *absolute_transform; // null when not in a group
    displayio_area_t dirty_area;
    displayio_area_t previous_area; // x1 == x2: never drawn
    displayio_area_t current_area;
    bool partial_change : 1;
    bool full_change : 1;
    bool moved : 1;
    bool inline_tiles : 1;
    bool in_group : 1;
    bool flip_x : 1;
    bool flip_y : 1;
    bool transpose_xy : 1;
    bool hidden : 1;
    bool hidden_by_parent : 1;
    bool rendered_hidden : 1;
};

extern const qv_obj_type_t displayio_tilegrid_type;

void common_hal_displayio_tilegrid_construct(displayio_tilegrid_t *self, qv_obj_t bitmap,
                                             uint16_t bitmap_width_in_tiles, uint16_t bitmap_height_in_tiles,
                                             qv_obj_t pixel_shader, uint16_t width, uint16_t height,
                                             uint16_t tile_width, uint16_t tile_height, int16_t x, int16_t y,
                                             uint16_t default_tile);
bool common_hal_displayio_tilegrid_get_hidden(displayio_tilegrid_t *self);
void common_hal_displayio_tilegrid_set_hidden(displayio_tilegrid_t *self, bool hidden);
int16_t common_hal_displayio_tilegrid_get_x(displayio_tilegrid_t *self);
void common_hal_displayio_tilegrid_set_x(displayio_tilegrid_t *self, int16_t x);
int16_t common_hal_displayio_tilegrid_get_y(displayio_tilegrid_t *self);
void common_hal_displayio_tilegrid_set_y(displayio_tilegrid_t *self, int16_t y);
bool common_hal_displayio_tilegrid_get_flip_x(displayio_tilegrid_t *self);
void common_hal_displayio_tilegrid_set_flip_x(displayio_tilegrid_t *self, bool flip_x);
bool common_hal_displayio_tilegrid_get_flip_y(displayio_tilegrid_t *self);
void common_hal_displayio_tilegrid_set_flip_y(displayio_tilegrid_t *self, bool flip_y);
bool common_hal_displayio_tilegrid_get_transpose_xy(displayio_tilegrid_t *self);
void common_hal_displayio_tilegrid_set_transpose_xy(displayio_tilegrid_t *self, bool transpose_xy);
qv_obj_t common_hal_displayio_tilegrid_get_pixel_shader(displayio_tilegrid_t *self);
// Binds a TilePaletteMapper (RuntimeError when it is bound elsewhere).
void common_hal_displayio_tilegrid_set_pixel_shader(displayio_tilegrid_t *self, qv_obj_t pixel_shader);
qv_obj_t common_hal_displayio_tilegrid_get_bitmap(displayio_tilegrid_t *self);
// The new bitmap must have the current one's size (ValueError otherwise).
void common_hal_displayio_tilegrid_set_bitmap(displayio_tilegrid_t *self, qv_obj_t bitmap);
uint16_t common_hal_displayio_tilegrid_get_width(displayio_tilegrid_t *self);
uint16_t common_hal_displayio_tilegrid_get_height(displayio_tilegrid_t *self);
uint16_t common_hal_displayio_tilegrid_get_tile_width(displayio_tilegrid_t *self);
uint16_t common_hal_displayio_tilegrid_get_tile_height(displayio_tilegrid_t *self);
uint16_t common_hal_displayio_tilegrid_get_tile(displayio_tilegrid_t *self, uint16_t x, uint16_t y);
void common_hal_displayio_tilegrid_set_tile(displayio_tilegrid_t *self, uint16_t x, uint16_t y, uint16_t tile);
void common_hal_displayio_tilegrid_set_top_left(displayio_tilegrid_t *self, uint16_t x, uint16_t y);
bool common_hal_displayio_tilegrid_contains(displayio_tilegrid_t *self, int16_t x, int16_t y);

// For groups and the display core.
void displayio_tilegrid_update_transform(displayio_tilegrid_t *self, const displayio_buffer_transform_t *transform);
void displayio_tilegrid_set_hidden_by_parent(displayio_tilegrid_t *self, bool hidden);
bool displayio_tilegrid_get_rendered_hidden(displayio_tilegrid_t *self);
bool displayio_tilegrid_get_previous_area(displayio_tilegrid_t *self, displayio_area_t *out);
displayio_area_t *displayio_tilegrid_get_refresh_areas(displayio_tilegrid_t *self, displayio_area_t *tail);
// Draws the grid's part of area into buffer (row-major, width(area) pixels a
// row) where mask has no bit yet; true when every pixel of area was covered.
bool displayio_tilegrid_fill_area(displayio_tilegrid_t *self, const _displayio_colorspace_t *colorspace,
                                  const displayio_area_t *area, uint32_t *mask, uint32_t *buffer);
void displayio_tilegrid_finish_refresh(displayio_tilegrid_t *self);
void displayio_tilegrid_mark_tile_dirty(displayio_tilegrid_t *self, uint16_t x, uint16_t y);
