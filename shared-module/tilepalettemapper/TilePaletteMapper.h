// tilepalettemapper.TilePaletteMapper: a remapping of bitmap values for
// each cell of one tile grid, in front of a palette or colour converter.
// It is bound to the grid that first takes it as its shader, and takes the
// grid's size in tiles then.
#pragma once

#include <cstdint>

#include "py/obj.h"
#include "shared-module/displayio/colorspace.h"

struct tilepalettemapper_tilepalettemapper_t {
    qv_obj_base_t base;
    qv_obj_t pixel_shader; // Palette or ColorConverter
    qv_obj_t tilegrid;     // None until bound
    uint16_t width_in_tiles;
    uint16_t height_in_tiles;
    uint32_t input_color_count;
    // width * height arrays of input_color_count output values (each a heap
    // block the collector does not scan).
    uint32_t **tile_mappings;
};

extern const qv_obj_type_t tilepalettemapper_tilepalettemapper_type;
extern const qv_obj_module_t tilepalettemapper_module;

void common_hal_tilepalettemapper_tilepalettemapper_construct(tilepalettemapper_tilepalettemapper_t *self,
                                                              qv_obj_t pixel_shader, uint32_t input_color_count);
uint32_t common_hal_tilepalettemapper_tilepalettemapper_get_mapping(tilepalettemapper_tilepalettemapper_t *self,
                                                                    uint16_t x, uint16_t y, uint32_t index);
void common_hal_tilepalettemapper_tilepalettemapper_set_mapping(tilepalettemapper_tilepalettemapper_t *self,
                                                                uint16_t x, uint16_t y, uint32_t index,
                                                                uint32_t value);
// After a cell's mapping changed: the cell is redrawn in the bound grid.
void tilepalettemapper_tilepalettemapper_mark_dirty(tilepalettemapper_tilepalettemapper_t *self, uint16_t x,
                                                    uint16_t y);

// Binds to grid (a TileGrid); RuntimeError when already bound.
void tilepalettemapper_tilepalettemapper_bind(tilepalettemapper_tilepalettemapper_t *self, qv_obj_t grid);
// Outside the mapper's cells the input goes straight to its shader; a value
// without a mapping is transparent.
void tilepalettemapper_tilepalettemapper_get_color(tilepalettemapper_tilepalettemapper_t *self,
                                                   const _displayio_colorspace_t *colorspace,
                                                   const displayio_input_pixel_t *input,
                                                   displayio_output_pixel_t *output, uint16_t x_tile,
                                                   uint16_t y_tile);
