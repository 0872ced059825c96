/*
 * Gives each tile of a TileGrid its own translation of pixel values, applied before the real pixel
 * shader computes the colour. Construction only records the shader and the number of input values;
 * binding to a grid fixes the size and allocates one table per cell. Reading, changing and marking
 * mappings need that binding, while get_color also works without it.
 */
#include "shared-module/tilepalettemapper/TilePaletteMapper.h"

#include "py/runtime.h"
#include "shared-module/displayio/ColorConverter.h"
#include "shared-module/displayio/Palette.h"
#include "shared-module/displayio/TileGrid.h"

void common_hal_tilepalettemapper_tilepalettemapper_construct(tilepalettemapper_tilepalettemapper_t *self,
                                                              qv_obj_t pixel_shader, uint32_t input_color_count) {
    self->pixel_shader = pixel_shader;
    self->tilegrid = qv_const_none;
    // A size of 0 makes the range test in get_color fail, so an unbound mapper passes pixels on
    // untranslated.
    self->width_in_tiles = self->height_in_tiles = 0;
    self->input_color_count = input_color_count;
    self->tile_mappings = nullptr;
}

void tilepalettemapper_tilepalettemapper_bind(tilepalettemapper_tilepalettemapper_t *self, qv_obj_t grid_obj) {
    if (self->tilegrid != qv_const_none) {
        qv_raise_RuntimeError(QV_ERROR_TEXT("TilePaletteMapper may only be bound to a TileGrid once"));
    }
    auto *grid = static_cast<displayio_tilegrid_t *>(QV_OBJ_TO_PTR(grid_obj));
    size_t cells = size_t(grid->width_in_tiles) * grid->height_in_tiles;
    // With a Palette the tables start as v to v, so nothing changes until a mapping is set. With
    // any other shader each entry starts at 0.
    bool identity = qv_obj_is_type(self->pixel_shader, &displayio_palette_type);
    // Everything is allocated before anything is stored, so that a
    // MemoryError leaves the mapper unbound.
    uint32_t **mappings = static_cast<uint32_t **>(m_malloc(qv_mul_size_checked(sizeof(uint32_t *), cells ? cells : 1)));
    for (size_t i = 0; i < cells; i++) {
        mappings[i] = static_cast<uint32_t *>(
            m_malloc_without_collect(qv_mul_size_checked(sizeof(uint32_t), self->input_color_count)));
        for (uint32_t v = 0; v < self->input_color_count; v++) {
            mappings[i][v] = identity ? v : 0;
        }
    }
    self->tile_mappings = mappings;
    self->width_in_tiles = grid->width_in_tiles;
    self->height_in_tiles = grid->height_in_tiles;
    // A tilegrid other than None is what marks the mapper as bound, so it is stored after the
    // tables and the size.
    self->tilegrid = grid_obj;
}

// Cells are stored row by row: with 4 tiles per row, x 2 and y 1 is cell 6. Nothing is checked
// here, so the caller must ensure the mapper is bound and x, y and index are in range.
uint32_t common_hal_tilepalettemapper_tilepalettemapper_get_mapping(tilepalettemapper_tilepalettemapper_t *self,
                                                                    uint16_t x, uint16_t y, uint32_t index) {
    return self->tile_mappings[uint32_t(y) * self->width_in_tiles + x][index];
}

// Same preconditions as the getter. The tile is not redrawn by this alone; that takes a call to
// mark_dirty.
void common_hal_tilepalettemapper_tilepalettemapper_set_mapping(tilepalettemapper_tilepalettemapper_t *self,
                                                                uint16_t x, uint16_t y, uint32_t index,
                                                                uint32_t value) {
    self->tile_mappings[uint32_t(y) * self->width_in_tiles + x][index] = value;
}

void tilepalettemapper_tilepalettemapper_mark_dirty(tilepalettemapper_tilepalettemapper_t *self, uint16_t x,
                                                    uint16_t y) {
    displayio_tilegrid_mark_tile_dirty(static_cast<displayio_tilegrid_t *>(QV_OBJ_TO_PTR(self->tilegrid)), x, y);
}

void tilepalettemapper_tilepalettemapper_get_color(tilepalettemapper_tilepalettemapper_t *self,
                                                   const _displayio_colorspace_t *colorspace,
                                                   const displayio_input_pixel_t *input,
                                                   displayio_output_pixel_t *output, uint16_t x_tile,
                                                   uint16_t y_tile) {
    // A copy, so the caller's pixel keeps its value while its other fields still reach the shader.
    displayio_input_pixel_t mapped = *input;
    if (x_tile < self->width_in_tiles && y_tile < self->height_in_tiles) {
        // A value without a table entry becomes transparent, and the shader is not asked.
        if (input->pixel >= self->input_color_count) {
            output->opaque = false;
            return;
        }
        mapped.pixel = self->tile_mappings[uint32_t(y_tile) * self->width_in_tiles + x_tile][input->pixel];
    }
    // Anything but a Palette is cast to a ColorConverter unchecked, so the constructor must be
    // given one of the two.
    if (qv_obj_is_type(self->pixel_shader, &displayio_palette_type)) {
        displayio_palette_get_color(static_cast<displayio_palette_t *>(QV_OBJ_TO_PTR(self->pixel_shader)),
                                    colorspace, &mapped, output);
    } else {
        displayio_colorconverter_convert(static_cast<displayio_colorconverter_t *>(QV_OBJ_TO_PTR(self->pixel_shader)),
                                         colorspace, &mapped, output);
    }
}
