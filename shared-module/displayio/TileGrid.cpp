/*
 * Draws a grid of bitmap tiles into a display buffer and tracks which display areas must be
 * redrawn. Setters record changes as flags and keep current_area in step with position, shape and
 * parent transform. A refresh runs in three steps: displayio_tilegrid_get_refresh_areas turns the
 * flags into a linked list of areas, displayio_tilegrid_fill_area paints the unmasked pixels of an
 * area through the shader, and displayio_tilegrid_finish_refresh remembers the drawn area and
 * clears the flags. The list nodes are fields of the grid itself, so the grid must stay alive and
 * unchanged while the list is in use.
 */
#include "shared-module/displayio/TileGrid.h"

#include <cstring>
#include <utility>

#include "py/runtime.h"
#include "shared-module/displayio/Bitmap.h"
#include "shared-module/displayio/ColorConverter.h"
#include "shared-module/displayio/OnDiskBitmap.h"
#include "shared-module/displayio/Palette.h"
#include "shared-module/displayio/store_pixel.h"
#include "shared-module/tilepalettemapper/TilePaletteMapper.h"

namespace {

// Equal x coordinates make the area empty, which the refresh code takes to mean that nothing of
// the grid is on the display.
const displayio_area_t NEVER_DRAWN = {-1, -1, -1, -1, nullptr};

// Decides the cell format for every access to the tile array: with 255 tiles a cell is one byte,
// from 256 on it is two. tiles_in_bitmap must not cross that limit after construction, or the
// existing array would be misread.
bool wide_tiles(const displayio_tilegrid_t *self) {
    return self->tiles_in_bitmap >= 256;
}

// The pointer and the inline bytes share a union, and inline_tiles tells which is valid. Reading
// self->tiles directly on a small grid would take cell values for an address.
uint8_t *cells(displayio_tilegrid_t *self) {
    return self->inline_tiles ? self->inline_cells : self->tiles;
}

// Row-major position in cells, not bytes. The 32-bit product matters for big grids: the last cell
// of a 300 by 300 grid is 299 * 300 + 299 = 89999, which 16 bits cannot hold.
uint32_t cell_index(displayio_tilegrid_t *self, uint16_t x, uint16_t y) {
    return uint32_t(y) * self->width_in_tiles + x;
}

bool is_hidden(const displayio_tilegrid_t *self) {
    return self->hidden || self->hidden_by_parent;
}

const displayio_buffer_transform_t *transform_of(const displayio_tilegrid_t *self) {
    return self->absolute_transform != nullptr ? self->absolute_transform : &null_transform;
}

// Recomputes the display rectangle and has to run after a change of position, shape or transform,
// or refreshes would report and clip to the old place. The grid's own transposition swaps its
// width and height, while a transposed parent makes the grid's x run along display y.
void update_current_area(displayio_tilegrid_t *self) {
    const displayio_buffer_transform_t *t = transform_of(self);
    int32_t w = self->transpose_xy ? self->pixel_height : self->pixel_width;
    int32_t h = self->transpose_xy ? self->pixel_width : self->pixel_height;
    displayio_area_t &a = self->current_area;
    if (!t->transpose_xy) {
        a.x1 = int16_t(t->x + t->dx * self->x);
        a.x2 = int16_t(t->x + t->dx * (self->x + w));
        a.y1 = int16_t(t->y + t->dy * self->y);
        a.y2 = int16_t(t->y + t->dy * (self->y + h));
    } else {
        a.y1 = int16_t(t->y + t->dy * self->x);
        a.y2 = int16_t(t->y + t->dy * (self->x + w));
        a.x1 = int16_t(t->x + t->dx * self->y);
        a.x2 = int16_t(t->x + t->dx * (self->y + h));
    }
    // A negative dx or dy yields the corners in reverse order: t->x = 100, dx = -1, x = 10 and w =
    // 20 give x1 = 90 and x2 = 70, which are put in order here.
    displayio_area_canon(&a);
}

qv_obj_t native_mapper(qv_obj_t shader) {
    return qv_obj_is_type(shader, &tilepalettemapper_tilepalettemapper_type) ? shader : QV_OBJ_NULL;
}

} // namespace

void common_hal_displayio_tilegrid_construct(displayio_tilegrid_t *self, qv_obj_t bitmap,
                                             uint16_t bitmap_width_in_tiles, uint16_t bitmap_height_in_tiles,
                                             qv_obj_t pixel_shader, uint16_t width, uint16_t height,
                                             uint16_t tile_width, uint16_t tile_height, int16_t x, int16_t y,
                                             uint16_t default_tile) {
    self->bitmap = bitmap;
    self->pixel_shader = pixel_shader;
    self->bitmap_width_in_tiles = bitmap_width_in_tiles;
    self->tiles_in_bitmap = uint16_t(uint32_t(bitmap_width_in_tiles) * bitmap_height_in_tiles);
    self->width_in_tiles = width;
    self->height_in_tiles = height;
    self->tile_width = tile_width;
    self->tile_height = tile_height;
    self->pixel_width = uint16_t(width * tile_width);
    self->pixel_height = uint16_t(height * tile_height);
    self->x = x;
    self->y = y;
    self->top_left_x = self->top_left_y = 0;
    size_t count = size_t(width) * height;
    size_t bytes = wide_tiles(self) ? 2 * count : count;
    // Must be set before the first call of cells, which chooses by it. With 100 tiles a 2 by 2
    // grid needs 4 bytes and stays inline; with 300 tiles it needs 8 and gets a heap block.
    self->inline_tiles = bytes <= sizeof(self->inline_cells);
    if (!self->inline_tiles) {
        self->tiles = static_cast<uint8_t *>(m_malloc_without_collect(bytes));
    }
    uint8_t *c = cells(self);
    for (size_t i = 0; i < count; i++) {
        if (wide_tiles(self)) {
            reinterpret_cast<uint16_t *>(c)[i] = default_tile;
        } else {
            c[i] = uint8_t(default_tile);
        }
    }
    self->absolute_transform = nullptr;
    self->dirty_area = {0, 0, 0, 0, nullptr};
    // Makes the first visible refresh report the whole current area, whatever the change flags
    // say.
    self->previous_area = NEVER_DRAWN;
    self->partial_change = self->full_change = self->moved = false;
    self->in_group = self->flip_x = self->flip_y = self->transpose_xy = false;
    self->hidden = self->hidden_by_parent = self->rendered_hidden = false;
    // Reads position, sizes, transpose_xy and absolute_transform, so it comes after all of them
    // are set.
    update_current_area(self);
    if (native_mapper(pixel_shader) != QV_OBJ_NULL) {
        tilepalettemapper_tilepalettemapper_bind(
            static_cast<tilepalettemapper_tilepalettemapper_t *>(QV_OBJ_TO_PTR(pixel_shader)), QV_OBJ_FROM_PTR(self));
    }
}

bool common_hal_displayio_tilegrid_get_hidden(displayio_tilegrid_t *self) {
    return self->hidden;
}

// Showing forces a full redraw. Hiding needs no change flag, because
// displayio_tilegrid_get_refresh_areas checks for it first and reports the old area.
// rendered_hidden is cleared until a refresh has seen the new state.
void common_hal_displayio_tilegrid_set_hidden(displayio_tilegrid_t *self, bool hidden) {
    self->hidden = hidden;
    self->rendered_hidden = false;
    if (!hidden) {
        self->full_change = true;
    }
}

// Kept apart from the grid's own flag, so that showing the parent again does not reveal a grid
// that was hidden by itself; is_hidden combines the two.
void displayio_tilegrid_set_hidden_by_parent(displayio_tilegrid_t *self, bool hidden) {
    self->hidden_by_parent = hidden;
    self->rendered_hidden = false;
    if (!hidden) {
        self->full_change = true;
    }
}

bool displayio_tilegrid_get_rendered_hidden(displayio_tilegrid_t *self) {
    return self->rendered_hidden;
}

int16_t common_hal_displayio_tilegrid_get_x(displayio_tilegrid_t *self) {
    return self->x;
}

// The moved flag makes the next refresh cover the old place as well as the new one. previous_area
// still holds the old place, since it is replaced only in displayio_tilegrid_finish_refresh.
void common_hal_displayio_tilegrid_set_x(displayio_tilegrid_t *self, int16_t x) {
    if (self->x == x) {
        return;
    }
    self->moved = true;
    self->x = x;
    update_current_area(self);
}

int16_t common_hal_displayio_tilegrid_get_y(displayio_tilegrid_t *self) {
    return self->y;
}

void common_hal_displayio_tilegrid_set_y(displayio_tilegrid_t *self, int16_t y) {
    if (self->y == y) {
        return;
    }
    self->moved = true;
    self->y = y;
    update_current_area(self);
}

bool common_hal_displayio_tilegrid_get_flip_x(displayio_tilegrid_t *self) {
    return self->flip_x;
}

// A flip rearranges pixels inside the same rectangle, so current_area stays valid and redrawing it
// is enough.
void common_hal_displayio_tilegrid_set_flip_x(displayio_tilegrid_t *self, bool flip_x) {
    if (self->flip_x != flip_x) {
        self->flip_x = flip_x;
        self->full_change = true;
    }
}

bool common_hal_displayio_tilegrid_get_flip_y(displayio_tilegrid_t *self) {
    return self->flip_y;
}

void common_hal_displayio_tilegrid_set_flip_y(displayio_tilegrid_t *self, bool flip_y) {
    if (self->flip_y != flip_y) {
        self->flip_y = flip_y;
        self->full_change = true;
    }
}

bool common_hal_displayio_tilegrid_get_transpose_xy(displayio_tilegrid_t *self) {
    return self->transpose_xy;
}

void common_hal_displayio_tilegrid_set_transpose_xy(displayio_tilegrid_t *self, bool transpose_xy) {
    if (self->transpose_xy == transpose_xy) {
        return;
    }
    self->transpose_xy = transpose_xy;
    // A square grid covers the same rectangle either way. A 32 by 16 grid becomes 16 by 32, so the
    // part it leaves must be redrawn too, which moved brings about.
    if (self->pixel_width == self->pixel_height) {
        self->full_change = true;
        return;
    }
    update_current_area(self);
    self->moved = true;
}

qv_obj_t common_hal_displayio_tilegrid_get_pixel_shader(displayio_tilegrid_t *self) {
    return self->pixel_shader;
}

void common_hal_displayio_tilegrid_set_pixel_shader(displayio_tilegrid_t *self, qv_obj_t pixel_shader) {
    // Binding runs before the field changes, so if it raises, the grid keeps its old shader.
    // Setting the same mapper again skips the bind.
    if (native_mapper(pixel_shader) != QV_OBJ_NULL && pixel_shader != self->pixel_shader) {
        tilepalettemapper_tilepalettemapper_bind(
            static_cast<tilepalettemapper_tilepalettemapper_t *>(QV_OBJ_TO_PTR(pixel_shader)), QV_OBJ_FROM_PTR(self));
    }
    self->pixel_shader = pixel_shader;
    self->full_change = true;
}

qv_obj_t common_hal_displayio_tilegrid_get_bitmap(displayio_tilegrid_t *self) {
    return self->bitmap;
}

void common_hal_displayio_tilegrid_set_bitmap(displayio_tilegrid_t *self, qv_obj_t bitmap) {
    self->bitmap = bitmap;
    self->full_change = true;
}

uint16_t common_hal_displayio_tilegrid_get_width(displayio_tilegrid_t *self) {
    return self->width_in_tiles;
}

uint16_t common_hal_displayio_tilegrid_get_height(displayio_tilegrid_t *self) {
    return self->height_in_tiles;
}

uint16_t common_hal_displayio_tilegrid_get_tile_width(displayio_tilegrid_t *self) {
    return self->tile_width;
}

uint16_t common_hal_displayio_tilegrid_get_tile_height(displayio_tilegrid_t *self) {
    return self->tile_height;
}

// Takes cell positions in the stored array, as the setter does: scrolling changes where a cell is
// drawn, not how it is addressed.
uint16_t common_hal_displayio_tilegrid_get_tile(displayio_tilegrid_t *self, uint16_t x, uint16_t y) {
    uint8_t *c = cells(self);
    uint32_t i = cell_index(self, x, y);
    return wide_tiles(self) ? reinterpret_cast<uint16_t *>(c)[i] : c[i];
}

void common_hal_displayio_tilegrid_set_tile(displayio_tilegrid_t *self, uint16_t x, uint16_t y, uint16_t tile) {
    // This check also makes the one-byte store below lossless, since with fewer than 256 tiles a
    // valid number is at most 254. x and y are not checked here and must lie inside the grid.
    if (tile >= self->tiles_in_bitmap) {
        qv_raise_ValueError(QV_ERROR_TEXT("Tile index out of bounds"));
    }
    uint8_t *c = cells(self);
    uint32_t i = cell_index(self, x, y);
    if (wide_tiles(self)) {
        reinterpret_cast<uint16_t *>(c)[i] = tile;
    } else {
        c[i] = uint8_t(tile);
    }
    displayio_tilegrid_mark_tile_dirty(self, x, y);
}

// Converts a cell to the place where scrolling shows it and adds its rectangle, in unflipped grid
// pixels, to dirty_area. With top_left_x = 3, 5 columns and x = 1, (1 - 3) % 5 is -2 in C++, and
// adding 5 gives column 3; for tiles 8 pixels wide that is x from 24 to 32.
void displayio_tilegrid_mark_tile_dirty(displayio_tilegrid_t *self, uint16_t x, uint16_t y) {
    int32_t cx = (int32_t(x) - self->top_left_x) % self->width_in_tiles;
    int32_t cy = (int32_t(y) - self->top_left_y) % self->height_in_tiles;
    if (cx < 0) {
        cx += self->width_in_tiles;
    }
    if (cy < 0) {
        cy += self->height_in_tiles;
    }
    displayio_area_t cell = {int16_t(cx * self->tile_width), int16_t(cy * self->tile_height),
                             int16_t((cx + 1) * self->tile_width), int16_t((cy + 1) * self->tile_height), nullptr};
    // dirty_area has meaning only while partial_change is set. Otherwise it may hold leftovers of
    // an earlier refresh, so the first cell replaces it and later ones extend it.
    if (self->partial_change) {
        displayio_area_union(&self->dirty_area, &cell, &self->dirty_area);
    } else {
        displayio_area_copy(&cell, &self->dirty_area);
    }
    self->partial_change = true;
}

// Scrolling shifts all visible cells, so a dirty rectangle collected for the old offset no longer
// fits and the full redraw takes its place.
void common_hal_displayio_tilegrid_set_top_left(displayio_tilegrid_t *self, uint16_t x, uint16_t y) {
    self->top_left_x = x;
    self->top_left_y = y;
    self->full_change = true;
}

// Compares with the grid's own x and y, without the absolute transform. The far edges are
// excluded: with x = 10 and a width of 20, 29 is inside and 30 is not.
bool common_hal_displayio_tilegrid_contains(displayio_tilegrid_t *self, int16_t x, int16_t y) {
    return x >= self->x && x < self->x + self->pixel_width && y >= self->y && y < self->y + self->pixel_height;
}

// Keeps the pointer, so the transform must outlive its use here, and a change to its contents
// needs another call to bring current_area up to date. A null transform only detaches the grid;
// current_area keeps its last value.
void displayio_tilegrid_update_transform(displayio_tilegrid_t *self, const displayio_buffer_transform_t *transform) {
    self->in_group = transform != nullptr;
    self->absolute_transform = transform;
    if (transform != nullptr) {
        self->moved = true;
        update_current_area(self);
    }
}

bool displayio_tilegrid_get_previous_area(displayio_tilegrid_t *self, displayio_area_t *out) {
    if (displayio_area_empty(&self->previous_area)) {
        return false;
    }
    displayio_area_copy(&self->previous_area, out);
    return true;
}

namespace {

// Looks through a mapper to the shader it wraps. Anything but a palette gives false.
bool palette_changed(qv_obj_t shader) {
    if (qv_obj_is_type(shader, &tilepalettemapper_tilepalettemapper_type)) {
        shader = static_cast<tilepalettemapper_tilepalettemapper_t *>(QV_OBJ_TO_PTR(shader))->pixel_shader;
    }
    return qv_obj_is_type(shader, &displayio_palette_type) &&
           displayio_palette_needs_refresh(static_cast<displayio_palette_t *>(QV_OBJ_TO_PTR(shader)));
}

displayio_area_t *prepend(displayio_area_t *area, displayio_area_t *tail) {
    area->next = tail;
    return area;
}

} // namespace

// Tests the states in order of precedence: hidden, moved, fully changed or never drawn, partly
// changed, unchanged. New areas go in front of tail, and tail comes back alone when there is
// nothing to draw.
displayio_area_t *displayio_tilegrid_get_refresh_areas(displayio_tilegrid_t *self, displayio_area_t *tail) {
    bool first = displayio_area_empty(&self->previous_area);
    if (is_hidden(self)) {
        self->rendered_hidden = true;
        // The old area is reported so that whatever lies behind can be drawn there. Finishing the
        // refresh empties previous_area, so a grid that stays hidden reports nothing more.
        return first ? tail : prepend(&self->previous_area, tail);
    }
    if (self->moved && !first) {
        displayio_area_union(&self->previous_area, &self->current_area, &self->dirty_area);
        // The joined area is used unless it holds too much untouched space. A 10 by 10 grid at
        // scale 1 moved by 5 along x gives 15 * 10 = 150, within the limit of 200; moved by 50 it
        // gives 600, so both places are reported separately.
        if (displayio_area_size(&self->dirty_area) > 2u * self->pixel_width * self->pixel_height) {
            return prepend(&self->current_area, prepend(&self->previous_area, tail));
        }
        return prepend(&self->dirty_area, tail);
    }
    if (qv_obj_is_type(self->bitmap, &displayio_bitmap_type)) {
        auto *bitmap = static_cast<displayio_bitmap_t *>(QV_OBJ_TO_PTR(self->bitmap));
        // With a null tail, a non-null result means that the bitmap has changes of its own.
        if (displayio_bitmap_get_refresh_areas(bitmap, nullptr) != nullptr) {
            // The bitmap's own coordinates are grid pixels only when its one
            // tile is the grid's one cell, unscrolled.
            if (self->tiles_in_bitmap == 1 && self->width_in_tiles == 1 && self->height_in_tiles == 1 &&
                self->top_left_x == 0 && self->top_left_y == 0) {
                if (self->partial_change) {
                    displayio_area_union(&self->dirty_area, &bitmap->dirty_area, &self->dirty_area);
                } else {
                    displayio_area_copy(&bitmap->dirty_area, &self->dirty_area);
                }
                self->partial_change = true;
            } else {
                self->full_change = true;
            }
        }
    }
    self->full_change = self->full_change || palette_changed(self->pixel_shader);
    if (self->full_change || first) {
        return prepend(&self->current_area, tail);
    }
    if (!self->partial_change) {
        return tail;
    }
    // The steps below do for a rectangle what displayio_tilegrid_fill_area does for pixels: flip,
    // transpose, then place and scale. The two must agree, or changed pixels would fall outside
    // the reported area.
    const displayio_buffer_transform_t *t = transform_of(self);
    int32_t rx1 = self->dirty_area.x1, rx2 = self->dirty_area.x2;
    int32_t ry1 = self->dirty_area.y1, ry2 = self->dirty_area.y2;
    // Mirroring also exchanges the edges, which keeps the smaller one first: with a pixel_width of
    // 32, 0 to 8 becomes 24 to 32.
    if (self->flip_x) {
        std::swap(rx1, rx2);
        rx1 = self->pixel_width - rx1;
        rx2 = self->pixel_width - rx2;
    }
    if (self->flip_y) {
        std::swap(ry1, ry2);
        ry1 = self->pixel_height - ry1;
        ry2 = self->pixel_height - ry2;
    }
    // Two transpositions cancel, so the axes swap only when exactly one of grid and parent is
    // transposed.
    if (self->transpose_xy != t->transpose_xy) {
        std::swap(rx1, ry1);
        std::swap(rx2, ry2);
    }
    // The grid's position is given in parent coordinates, so its swap depends on the parent's
    // transposition alone.
    int32_t ox = t->transpose_xy ? self->y : self->x;
    int32_t oy = t->transpose_xy ? self->x : self->y;
    displayio_area_t &d = self->dirty_area;
    d.x1 = int16_t(t->x + t->dx * (ox + rx1));
    d.x2 = int16_t(t->x + t->dx * (ox + rx2));
    d.y1 = int16_t(t->y + t->dy * (oy + ry1));
    d.y2 = int16_t(t->y + t->dy * (oy + ry2));
    displayio_area_canon(&d);
    return prepend(&d, tail);
}

// Palette and bitmap flags belong to those objects, so finishing one grid clears them for any
// other grid that shares them. The areas of all such grids have to be collected before the first
// is finished.
void displayio_tilegrid_finish_refresh(displayio_tilegrid_t *self) {
    bool first = displayio_area_empty(&self->previous_area);
    // Uses moved, so it has to come before the flags are cleared below.
    if (first || (self->moved && !is_hidden(self))) {
        displayio_area_copy(&self->current_area, &self->previous_area);
    }
    if (is_hidden(self)) {
        // Nothing of a hidden grid is left on the display, so showing it later counts as a first
        // draw.
        self->previous_area = NEVER_DRAWN;
    }
    self->partial_change = self->full_change = self->moved = false;
    qv_obj_t shader = self->pixel_shader;
    if (qv_obj_is_type(shader, &tilepalettemapper_tilepalettemapper_type)) {
        shader = static_cast<tilepalettemapper_tilepalettemapper_t *>(QV_OBJ_TO_PTR(shader))->pixel_shader;
    }
    if (qv_obj_is_type(shader, &displayio_palette_type)) {
        displayio_palette_finish_refresh(static_cast<displayio_palette_t *>(QV_OBJ_TO_PTR(shader)));
    }
    if (qv_obj_is_type(self->bitmap, &displayio_bitmap_type)) {
        displayio_bitmap_finish_refresh(static_cast<displayio_bitmap_t *>(QV_OBJ_TO_PTR(self->bitmap)));
    }
}

namespace {

// Lets the pixel loop switch on a value worked out once per fill instead of testing object types
// for each pixel.
enum class shader_kind : uint8_t { none, palette, converter, mapper };

shader_kind kind_of_shader(qv_obj_t shader) {
    if (qv_obj_is_type(shader, &displayio_palette_type)) {
        return shader_kind::palette;
    }
    if (qv_obj_is_type(shader, &displayio_colorconverter_type)) {
        return shader_kind::converter;
    }
    if (qv_obj_is_type(shader, &tilepalettemapper_tilepalettemapper_type)) {
        return shader_kind::mapper;
    }
    return shader_kind::none;
}

} // namespace

// Walks the overlap in source order and finds buffer positions through signed strides, so flips
// and transposition add no work per pixel. The result is true only if area lies wholly within the
// grid and no pixel came out transparent; pixels masked earlier count as covered.
bool displayio_tilegrid_fill_area(displayio_tilegrid_t *self, const _displayio_colorspace_t *colorspace,
                                  const displayio_area_t *area, uint32_t *mask, uint32_t *buffer) {
    if (is_hidden(self)) {
        return false;
    }
    displayio_area_t overlap;
    if (!displayio_area_compute_overlap(area, &self->current_area, &overlap)) {
        return false;
    }
    const displayio_buffer_transform_t *t = transform_of(self);
    bool fx = self->flip_x, fy = self->flip_y;
    bool transposed = self->transpose_xy != t->transpose_xy;
    // From here fx and fy refer to display axes: with the grid's x running along display y, flip_x
    // reverses y.
    if (transposed) {
        std::swap(fx, fy);
    }
    uint16_t area_width = displayio_area_width(area);
    int32_t x_stride = 1, y_stride = area_width, start = 0;
    // Two reversals cancel, so a flip under a negative dx or dy reads forward again.
    bool reverse_x = (t->dx < 0) != fx, reverse_y = (t->dy < 0) != fy;
    // The walk starts at the buffer corner where the source begins. For an area 10 wide and 4 high
    // with both axes reversed, start is 9 + 3 * 10 = 39 and the strides are -1 and -10.
    if (reverse_x) {
        start = area_width - 1;
        x_stride = -1;
    }
    if (reverse_y) {
        start += (displayio_area_height(area) - 1) * y_stride;
        y_stride = -y_stride;
    }
    bool full = displayio_area_equal(area, &overlap);
    displayio_area_t tr;
    displayio_area_transform_within(reverse_x, reverse_y, transposed, &overlap, &self->current_area, &tr);
    // Offsets from the grid's corner, still in display pixels; the loops divide them by the scale.
    int32_t start_x = tr.x1 - self->current_area.x1, end_x = tr.x2 - self->current_area.x1;
    int32_t start_y = tr.y1 - self->current_area.y1, end_y = tr.y2 - self->current_area.y1;
    // Pixels of area outside the overlap, counted from the edge where the walk starts. For area 0
    // to 100 and overlap 20 to 70 this is 20 forward and 100 - 70 = 30 reversed.
    int32_t x_shift = reverse_x ? area->x2 - overlap.x2 : overlap.x1 - area->x1;
    int32_t y_shift = reverse_y ? area->y2 - overlap.y2 : overlap.y1 - area->y1;
    // A step along a source row now moves one buffer row, so strides and shifts must change places
    // together.
    if (transposed) {
        std::swap(x_stride, y_stride);
        std::swap(x_shift, y_shift);
    }

    shader_kind shader = kind_of_shader(self->pixel_shader);
    void *shader_self = QV_OBJ_TO_PTR(self->pixel_shader);
    displayio_bitmap_t *bitmap = qv_obj_is_type(self->bitmap, &displayio_bitmap_type)
                                     ? static_cast<displayio_bitmap_t *>(QV_OBJ_TO_PTR(self->bitmap))
                                     : nullptr;
    displayio_ondiskbitmap_t *ondisk = qv_obj_is_type(self->bitmap, &displayio_ondiskbitmap_type)
                                           ? static_cast<displayio_ondiskbitmap_t *>(QV_OBJ_TO_PTR(self->bitmap))
                                           : nullptr;
    const uint8_t *tiles = cells(self);
    bool wide = wide_tiles(self);
    // Keeps a scale of zero from becoming a divisor below.
    uint32_t scale = t->scale > 0 ? t->scale : 1;
    uint32_t tile_w = self->tile_width, tile_h = self->tile_height;
    uint32_t in_tiles_w = self->width_in_tiles, in_tiles_h = self->height_in_tiles;
    uint32_t bitmap_tiles_w = self->bitmap_width_in_tiles;

    displayio_input_pixel_t input;
    displayio_output_pixel_t output;
    displayio_palette_t *palette = shader == shader_kind::palette ? static_cast<displayio_palette_t *>(shader_self)
                                                                   : nullptr;
    for (int32_t py = start_y; py < end_y; py++) {
        uint32_t ly = uint32_t(py) / scale;
        uint32_t cy = (ly / tile_h + self->top_left_y) % in_tiles_h;
        uint32_t in_tile_y = ly % tile_h;
        uint32_t offset = uint32_t(start + (py - start_y + y_shift) * y_stride + x_shift * x_stride);
        // Along the row the position in the scale step, in the tile and in
        // the grid advance by counting: no division per pixel.
        uint32_t sub = uint32_t(start_x) % scale;
        uint32_t lx = uint32_t(start_x) / scale;
        uint32_t in_tile_x = lx % tile_w;
        uint32_t cx = (lx / tile_w + self->top_left_x) % in_tiles_w;
        uint32_t tile = 0, tile_x0 = 0, tile_y = 0;
        bool tile_known = false;
        // A negative x_stride becomes a large unsigned value, and adding it wraps round to the
        // intended smaller offset.
        for (int32_t px = start_x; px < end_x; px++, offset += uint32_t(x_stride)) {
            uint32_t bit = 1u << (offset & 31);
            if (!(mask[offset >> 5] & bit)) {
                // The cell is read only when a pixel needs it and then reused until the walk
                // leaves the tile. With 4 tiles per bitmap row and 8 by 8 tiles, tile 6 starts at
                // x = 2 * 8 = 16 and y = 1 * 8 = 8.
                if (!tile_known) {
                    uint32_t cell = cy * in_tiles_w + cx;
                    tile = wide ? reinterpret_cast<const uint16_t *>(tiles)[cell] : tiles[cell];
                    tile_x0 = (tile % bitmap_tiles_w) * tile_w;
                    tile_y = (tile / bitmap_tiles_w) * tile_h + in_tile_y;
                    tile_known = true;
                }
                uint32_t tile_x = tile_x0 + in_tile_x;
                if (bitmap != nullptr) {
                    // Inside by construction: a grid's tiles are cut from its bitmap's size.
                    input.pixel = bitmap->data != nullptr ? displayio_bitmap_read(bitmap, tile_x, tile_y) : 0;
                } else if (ondisk != nullptr) {
                    input.pixel =
                        common_hal_displayio_ondiskbitmap_get_pixel(ondisk, int16_t(tile_x), int16_t(tile_y));
                } else {
                    input.pixel = 0;
                }
                output.pixel = 0;
                // Preset because neither a cache hit nor the case without a shader touches it.
                output.opaque = true;
                bool converted = false;
                // Out-of-range values and dithering take the slower call below. Transparency is
                // tested before the cache, because making an entry transparent leaves its cached
                // pixel in place.
                if (palette != nullptr && !palette->dither && input.pixel < palette->color_count) {
                    // The palette's cache, looked at here: most pixels end in it.
                    const _displayio_color_t &entry = palette->colors[input.pixel];
                    if (entry.transparent) {
                        output.opaque = false;
                        converted = true;
                    } else if (entry.cached_colorspace == colorspace &&
                               entry.cached_colorspace_grayscale_bit == colorspace->grayscale_bit &&
                               entry.cached_colorspace_grayscale == colorspace->grayscale) {
                        output.pixel = entry.cached_color;
                        converted = true;
                    }
                }
                if (!converted) {
                    input.x = uint16_t(px);
                    input.y = uint16_t(py);
                    input.tile = uint8_t(tile);
                    input.tile_x = uint16_t(tile_x);
                    input.tile_y = uint16_t(tile_y);
                    switch (shader) {
                    case shader_kind::palette:
                        displayio_palette_get_color(palette, colorspace, &input, &output);
                        break;
                    case shader_kind::converter:
                        displayio_colorconverter_convert(static_cast<displayio_colorconverter_t *>(shader_self),
                                                         colorspace, &input, &output);
                        break;
                    case shader_kind::mapper:
                        tilepalettemapper_tilepalettemapper_get_color(
                            static_cast<tilepalettemapper_tilepalettemapper_t *>(shader_self), colorspace, &input,
                            &output, uint16_t(cx), uint16_t(cy));
                        break;
                    // Without a shader the bitmap value itself is stored as the display pixel.
                    case shader_kind::none:
                        output.pixel = input.pixel;
                        break;
                    }
                }
                // An opaque pixel claims its mask bit, so later fills with this mask skip it. A
                // transparent one leaves the bit clear for whatever is drawn next.
                if (output.opaque) {
                    mask[offset >> 5] |= bit;
                    // A 16-bit pixel is a whole array element and can be stored directly; other
                    // depths go through displayio_store_pixel, which also gets the row width.
                    if (colorspace->depth == 16) {
                        reinterpret_cast<uint16_t *>(buffer)[offset] = uint16_t(output.pixel);
                    } else {
                        displayio_store_pixel(colorspace, buffer, offset, area_width, output.pixel);
                    }
                } else {
                    full = false;
                }
            }
            // Runs for masked pixels too, or the pixels after them would read the wrong source.
            // With scale 3 each source pixel serves three steps; crossing into the next tile
            // forces a new cell lookup, and cx wraps to column 0 when scrolling carries it past
            // the last column.
            if (++sub == scale) {
                sub = 0;
                if (++in_tile_x == tile_w) {
                    in_tile_x = 0;
                    tile_known = false;
                    if (++cx == in_tiles_w) {
                        cx = 0;
                    }
                }
            }
        }
    }
    return full;
}
