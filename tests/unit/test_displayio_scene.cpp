// The scene graph below Python: where tile grids land through nested,
// scaled groups, the refresh areas each kind of change reports, and what a
// fill of an area draws (checked against a naive per-pixel walk of the
// same scene written from the layering rules: top-most opaque pixel wins).
#include "errors_test_env.h"
#include "shared-module/displayio/Bitmap.h"
#include "shared-module/displayio/Group.h"
#include "shared-module/displayio/Palette.h"
#include "shared-module/displayio/TileGrid.h"

namespace {

std::string str(const displayio_area_t &a) {
    return std::to_string(a.x1) + "," + std::to_string(a.y1) + "," + std::to_string(a.x2) + "," +
           std::to_string(a.y2);
}

// Keeps the order of the chain, so the expected strings check which area comes first as well as
// the areas. An empty list gives an empty string.
std::string list(const displayio_area_t *a) {
    std::string out;
    for (; a != nullptr; a = a->next) {
        out += (out.empty() ? "" : " ") + str(*a);
    }
    return out;
}

class DisplayScene : public ErrorsHeapTest {
protected:
    // The builders allocate each object with its type, because groups hold their members as
    // generic objects and later ask for that type.
    displayio_bitmap_t *bitmap(uint32_t w, uint32_t h, uint32_t bits) {
        auto *b = qv_obj_malloc(displayio_bitmap_t, &displayio_bitmap_type);
        common_hal_displayio_bitmap_construct(b, w, h, bits);
        return b;
    }
    // Indices follow the order of the list, and the colour count is fixed by its length.
    displayio_palette_t *palette(std::initializer_list<uint32_t> colours) {
        auto *p = qv_obj_malloc(displayio_palette_t, &displayio_palette_type);
        common_hal_displayio_palette_construct(p, uint32_t(colours.size()), false);
        uint32_t i = 0;
        for (uint32_t c : colours) {
            common_hal_displayio_palette_set_color(p, i++, c);
        }
        return p;
    }
    // Here w and h count cells, tw and th are the pixels of one tile, and x and y are in the
    // parent group's coordinates. The bitmap's size in tiles is derived by integer division: 16 by
    // 8 pixels cut into 8 by 8 tiles is 2 by 1.
    displayio_tilegrid_t *grid(displayio_bitmap_t *b, displayio_palette_t *p, uint16_t w, uint16_t h, uint16_t tw,
                               uint16_t th, int16_t x, int16_t y) {
        auto *g = qv_obj_malloc(displayio_tilegrid_t, &displayio_tilegrid_type);
        common_hal_displayio_tilegrid_construct(g, QV_OBJ_FROM_PTR(b), uint16_t(b->width / tw),
                                                uint16_t(b->height / th), QV_OBJ_FROM_PTR(p), w, h, tw, th, x, y, 0);
        return g;
    }
    displayio_group_t *group(uint32_t scale, int16_t x, int16_t y) {
        auto *g = qv_obj_malloc(displayio_group_t, &displayio_group_type);
        common_hal_displayio_group_construct(g, scale, x, y);
        return g;
    }
    // Inserting at the current length puts the layer last in the group, which is on top.
    void append(displayio_group_t *g, void *layer) {
        common_hal_displayio_group_insert(g, common_hal_displayio_group_get_len(g), QV_OBJ_FROM_PTR(layer));
    }
    // The root attached to an unrotated display, as the display core does.
    void show(displayio_group_t *root) {
        // Passes the transform down the tree, which gives each grid its place on the display. The
        // tests do this before they read a current_area or draw.
        displayio_group_update_transform(root, &null_transform);
    }
    // Ends one refresh cycle. Without it between two changes, the next list would still report the
    // earlier one.
    void finish(displayio_group_t *root) {
        displayio_group_finish_refresh(root);
    }
};

TEST_F(DisplayScene, ScaledGroupsPlaceTheirGrids) {
    displayio_group_t *root = group(1, 0, 0);
    displayio_group_t *scaled = group(2, 10, 0);
    displayio_tilegrid_t *g = grid(bitmap(4, 3, 2), palette({0}), 1, 1, 4, 3, 5, 1);
    append(scaled, g);
    append(root, scaled);
    show(root);
    EXPECT_EQ(str(g->current_area), "20,2,28,8"); // x = 10 + 2 * 5, twice the grid's size
    // The setters push the new transform down themselves: current_area is right at once, with no
    // second call of show.
    common_hal_displayio_group_set_x(scaled, 0);
    EXPECT_EQ(str(g->current_area), "10,2,18,8");
    common_hal_displayio_group_set_scale(scaled, 3);
    // At scale 3 the origin is 3 * 5 = 15 and 3 * 1 = 3, and the 4 by 3 grid covers 12 by 9
    // pixels.
    EXPECT_EQ(str(g->current_area), "15,3,27,12");
    displayio_group_t *inner = group(100, 0, 0);
    displayio_tilegrid_t *h = grid(bitmap(1, 1, 1), palette({0}), 1, 1, 1, 1, 0, 0);
    append(inner, h);
    // Joining a group that is already attached is enough to place inner and its grid. Unclamped,
    // the scale would be 3 * 100 = 300.
    append(scaled, inner);
    EXPECT_EQ(inner->absolute_transform.scale, 127); // nested scales held at what the transform takes
    EXPECT_EQ(str(h->current_area), "0,0,127,127");
}

TEST_F(DisplayScene, RefreshAreasForEachKindOfChange) {
    displayio_group_t *root = group(1, 0, 0);
    displayio_bitmap_t *sprite_pixels = bitmap(32, 32, 2);
    displayio_tilegrid_t *sprite = grid(sprite_pixels, palette({0xFF0000, 0x00FF00}), 1, 1, 32, 32, 10, 10);
    displayio_bitmap_t *tiles = bitmap(16, 8, 4);
    displayio_tilegrid_t *map = grid(tiles, palette({0, 1, 2, 3}), 3, 2, 8, 8, 100, 100);
    // The order of these two calls matters below: map becomes layer 0, at the bottom, and sprite
    // layer 1.
    append(root, map);
    append(root, sprite);
    show(root);
    // First refresh: both whole (each layer prepends, from the top down).
    EXPECT_EQ(list(displayio_group_get_refresh_areas(root, nullptr)), "100,100,124,116 10,10,42,42");
    finish(root);
    EXPECT_EQ(list(displayio_group_get_refresh_areas(root, nullptr)), "");
    // One pixel of a single-tile grid: that pixel.
    common_hal_displayio_bitmap_set_pixel(sprite_pixels, 3, 4, 1);
    // The bitmap's dirty rectangle 3,4,4,5 is moved by the grid's position of 10,10.
    EXPECT_EQ(list(displayio_group_get_refresh_areas(root, nullptr)), "13,14,14,15");
    finish(root);
    // A pixel of a bitmap cut into several tiles: the whole grid.
    common_hal_displayio_bitmap_set_pixel(tiles, 1, 1, 1);
    // The bitmap holds two tiles and any cell may show either, so one dirty rectangle in it has no
    // single place on the display.
    EXPECT_EQ(list(displayio_group_get_refresh_areas(root, nullptr)), "100,100,124,116");
    finish(root);
    // A tile store: that cell.
    common_hal_displayio_tilegrid_set_tile(map, 2, 1, 1);
    // Column 2 and row 1 of 8-pixel cells start at 100 + 16 and 100 + 8.
    EXPECT_EQ(list(displayio_group_get_refresh_areas(root, nullptr)), "116,108,124,116");
    finish(root);
    // Moved by one pixel: one merged area; far away: old and new apart.
    common_hal_displayio_tilegrid_set_x(sprite, 11);
    // Old and new place overlap in all but one column, so the merged area is 33 pixels wide
    // instead of two of 32.
    EXPECT_EQ(list(displayio_group_get_refresh_areas(root, nullptr)), "10,10,43,42");
    finish(root);
    common_hal_displayio_tilegrid_set_x(sprite, 200);
    // The new place comes first, then the old one, which has to be repainted with whatever lies
    // beneath.
    EXPECT_EQ(list(displayio_group_get_refresh_areas(root, nullptr)), "200,10,232,42 11,10,43,42");
    finish(root);
    // Hidden: erased once, then nothing; shown again: redrawn whole.
    common_hal_displayio_tilegrid_set_hidden(sprite, true);
    EXPECT_EQ(list(displayio_group_get_refresh_areas(root, nullptr)), "200,10,232,42");
    finish(root);
    // A hidden grid that has been erased once reports nothing more, although it is still a member
    // of the group.
    EXPECT_EQ(list(displayio_group_get_refresh_areas(root, nullptr)), "");
    finish(root);
    common_hal_displayio_tilegrid_set_hidden(sprite, false);
    EXPECT_EQ(list(displayio_group_get_refresh_areas(root, nullptr)), "200,10,232,42");
    finish(root);
    // Removed: its last area stays with the group to be erased.
    common_hal_displayio_group_pop(root, 1);
    EXPECT_EQ(list(displayio_group_get_refresh_areas(root, nullptr)), "200,10,232,42");
    finish(root);
    EXPECT_EQ(list(displayio_group_get_refresh_areas(root, nullptr)), "");
    // A palette change redraws the grids that use it.
    common_hal_displayio_palette_set_color(static_cast<displayio_palette_t *>(QV_OBJ_TO_PTR(map->pixel_shader)), 0,
                                           0x123456);
    // Only entry 0 changed, yet the whole grid is reported: which pixels use an entry is not
    // tracked.
    EXPECT_EQ(list(displayio_group_get_refresh_areas(root, nullptr)), "100,100,124,116");
}

TEST_F(DisplayScene, ASingleTileRepeatedRedrawsEveryCell) {
    displayio_group_t *root = group(1, 0, 0);
    displayio_bitmap_t *pixels = bitmap(4, 4, 1);
    // Six cells all show the one 4 by 4 tile, so pixel (1, 1) appears at six places. Mapping the
    // dirty pixel to a single spot, as for a grid with one cell, would leave five of them stale.
    displayio_tilegrid_t *g = grid(pixels, palette({0, 0xFFFFFF}), 3, 2, 4, 4, 0, 0);
    append(root, g);
    show(root);
    // Clears the first full redraw, which covers the same area and would hide what the pixel
    // change reports.
    finish(root);
    common_hal_displayio_bitmap_set_pixel(pixels, 1, 1, 1);
    EXPECT_EQ(list(displayio_group_get_refresh_areas(root, nullptr)), "0,0,12,8");
}

TEST_F(DisplayScene, DeepNestingStopsTheWalksInsteadOfTheStack) {
    displayio_group_t *root = group(1, 0, 0);
    // Attached while still empty, so each group added below joins an attached tree one level at a
    // time.
    show(root);
    displayio_group_t *g = root;
    for (int depth = 0; depth < 2000; depth++) {
        displayio_group_t *inner = group(1, 0, 0);
        append(g, inner);
        g = inner;
    }
    displayio_tilegrid_t *deep = grid(bitmap(2, 2, 1), palette({0xFFFFFF}), 1, 1, 2, 2, 0, 0);
    append(g, deep);
    _displayio_colorspace_t rgb565 = {};
    rgb565.depth = 16;
    displayio_area_t area = {0, 0, 2, 2, nullptr};
    uint32_t mask[1] = {0};
    // Four 16-bit pixels fill two words, and the mask needs one bit for each pixel.
    uint32_t buffer[2] = {0, 0};
    EXPECT_FALSE(displayio_group_fill_area(root, &rgb565, &area, mask, buffer)); // too deep to be drawn
    EXPECT_EQ(mask[0], 0u);
    // Nothing is compared after these two walks; that they return at this depth is the test.
    displayio_group_get_refresh_areas(root, nullptr);
    finish(root);
}

// The colour of display pixel (x, y) as the layering rules give it,
// walking the scene from the top: a naive reference for the fill.
bool reference_pixel(displayio_group_t *g, int x, int y, uint32_t *rgb);

// Stores a colour only when it returns true. False means that the layer below shows through,
// whether the grid is hidden, ends before this point or is transparent here.
bool reference_grid_pixel(displayio_tilegrid_t *t, int x, int y, uint32_t *rgb) {
    if (t->hidden || t->hidden_by_parent) {
        return false;
    }
    const displayio_buffer_transform_t *tr = t->absolute_transform;
    // Display to the grid's parent coordinates, then to grid pixels.
    int gx = (x - tr->x) / tr->dx - t->x, gy = (y - tr->y) / tr->dy - t->y;
    // Division in C++ rounds toward zero, so a point just left of the origin would fall into
    // column 0. With tr->x = 6 and dx = 2, x = 5 gives -1 / 2 = 0 where -1 is meant; the step down
    // corrects that.
    if ((x - tr->x) % tr->dx != 0 && (x - tr->x) < 0) {
        gx -= 1;
    }
    // Has to come before the flips, which mirror only positions inside the grid: in a width of 8,
    // column 0 becomes 7.
    if (gx < 0 || gy < 0 || gx >= t->pixel_width || gy >= t->pixel_height) {
        return false;
    }
    if (t->flip_x) {
        gx = t->pixel_width - 1 - gx;
    }
    if (t->flip_y) {
        gy = t->pixel_height - 1 - gy;
    }
    int cx = gx / t->tile_width, cy = gy / t->tile_height;
    uint16_t tile = common_hal_displayio_tilegrid_get_tile(t, uint16_t(cx), uint16_t(cy));
    // Tiles are numbered row by row across the bitmap. With two 4-pixel tiles in a row, tile 1 and
    // gx = 5 give bx = 1 * 4 + 1 = 5.
    int bx = (tile % t->bitmap_width_in_tiles) * t->tile_width + gx % t->tile_width;
    int by = (tile / t->bitmap_width_in_tiles) * t->tile_height + gy % t->tile_height;
    // The casts are unchecked and hold because the scenes in these tests use nothing but bitmaps
    // and palettes.
    auto *b = static_cast<displayio_bitmap_t *>(QV_OBJ_TO_PTR(t->bitmap));
    auto *p = static_cast<displayio_palette_t *>(QV_OBJ_TO_PTR(t->pixel_shader));
    uint32_t v = common_hal_displayio_bitmap_get_pixel(b, int16_t(bx), int16_t(by));
    // The count is tested first, so a value beyond the palette never indexes colors; it counts as
    // transparent.
    if (v >= p->color_count || p->colors[v].transparent) {
        return false;
    }
    *rgb = p->colors[v].rgb888;
    return true;
}

// Returns at the first opaque hit, so lower layers are asked only where the upper ones let them
// through. A nested group takes its whole turn at its own position in the order.
bool reference_pixel(displayio_group_t *g, int x, int y, uint32_t *rgb) {
    if (g->hidden || g->hidden_by_parent) {
        return false;
    }
    size_t len;
    qv_obj_t *items;
    qv_obj_list_get(g->members, &len, &items);
    // Counts down safely with an unsigned index: three members are visited as 2, 1, 0, and an
    // empty group is not entered.
    for (size_t i = len; i-- > 0;) {
        if (qv_obj_is_type(items[i], &displayio_group_type)) {
            if (reference_pixel(static_cast<displayio_group_t *>(QV_OBJ_TO_PTR(items[i])), x, y, rgb)) {
                return true;
            }
        } else if (reference_grid_pixel(static_cast<displayio_tilegrid_t *>(QV_OBJ_TO_PTR(items[i])), x, y, rgb)) {
            return true;
        }
    }
    return false;
}

TEST_F(DisplayScene, FillDrawsWhatTheLayeringRulesGive) {
    displayio_group_t *root = group(1, 0, 0);
    displayio_bitmap_t *checks = bitmap(8, 4, 4);
    for (int y = 0; y < 4; y++) {
        for (int x = 0; x < 8; x++) {
            // Gives values 0 to 4, shifted by three on each row, so the transparent entry 4 turns
            // up throughout: at (4, 0) and (1, 1), for example.
            common_hal_displayio_bitmap_set_pixel(checks, int16_t(x), int16_t(y), uint32_t((x + 3 * y) % 5));
        }
    }
    displayio_palette_t *pal = palette({0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x808000});
    common_hal_displayio_palette_make_transparent(pal, 4);
    // Five cells of 4 pixels reach column 19, so on a 24-pixel screen some points have no layer at
    // all and test the undrawn case.
    displayio_tilegrid_t *back = grid(checks, pal, 5, 6, 4, 4, 0, 0);
    for (int i = 0; i < 30; i++) {
        common_hal_displayio_tilegrid_set_tile(back, uint16_t(i % 5), uint16_t(i / 5), uint16_t(i % 2));
    }
    // One 8 by 4 tile takes in the whole bitmap, so the flips mirror it as one piece instead of
    // cell by cell.
    displayio_tilegrid_t *flipped = grid(checks, pal, 1, 1, 8, 4, 3, 2);
    common_hal_displayio_tilegrid_set_flip_x(flipped, true);
    common_hal_displayio_tilegrid_set_flip_y(flipped, true);
    // Scale 2 together with an odd offset makes windows cut through enlarged pixels. Its grid
    // covers 8,7 to 24,15.
    displayio_group_t *scaled = group(2, 6, 5);
    displayio_tilegrid_t *small = grid(checks, pal, 2, 1, 4, 4, 1, 1);
    common_hal_displayio_tilegrid_set_tile(small, 1, 0, 1);
    append(root, back);
    append(root, flipped);
    append(scaled, small);
    append(root, scaled);
    show(root);
    _displayio_colorspace_t rgb565 = {};
    rgb565.depth = 16;
    // Every 7x5 window of a 24x24 screen, including ones that cut the grids.
    for (int ay = 0; ay < 24; ay += 5) {
        for (int ax = 0; ax < 24; ax += 7) {
            displayio_area_t area = {int16_t(ax), int16_t(ay), int16_t(ax + 7), int16_t(ay + 5), nullptr};
            // 35 pixels need two mask words, and at 16 bits each they take 70 bytes, so 18 buffer
            // words.
            uint32_t mask[2] = {0, 0};
            uint32_t buffer[18] = {};
            // The result is ignored: some windows are fully covered and others are not, and the
            // mask tells this pixel by pixel.
            displayio_group_fill_area(root, &rgb565, &area, mask, buffer);
            const uint16_t *pixels = reinterpret_cast<uint16_t *>(buffer);
            for (int y = 0; y < 5; y++) {
                for (int x = 0; x < 7; x++) {
                    uint32_t rgb = 0;
                    bool drawn = reference_pixel(root, ax + x, ay + y, &rgb);
                    // Rows follow each other without padding, so pixel (3, 4) of a window is bit
                    // 31 and (4, 4) is bit 0 of the second mask word.
                    int o = y * 7 + x;
                    EXPECT_EQ(bool(mask[o / 32] & (1u << (o % 32))), drawn) << ax + x << "," << ay + y;
                    // An undrawn pixel must keep the zero the buffer started with; the fill may
                    // not paint a background of its own.
                    EXPECT_EQ(pixels[o], drawn ? displayio_rgb888_to_rgb565(rgb) : 0) << ax + x << "," << ay + y;
                }
            }
        }
    }
}

} // namespace
