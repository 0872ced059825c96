#include "supervisor/shared/terminal.h"
#include "supervisor/shared/terminal_storage.h"

#include <cstring>

#include "extmod/vfs.h"
#include "extmod/vfs_fat.h"
#include "shared-module/displayio/Palette.h"
#include "shared-module/displayio/TileGrid.h"
#include "shared-module/fontio/BuiltinFont.h"
#include "shared-module/lvfontio/OnDiskFont.h"
#include "supervisor/port_heap.h"
#include "supervisor/shared/settings.h"

namespace {

constexpr uint16_t LOGO_SIZE = 12;
constexpr uint16_t COLUMNS_FOR_SCALE_ONE = 120;
constexpr const char *DEFAULT_FONT_PATH = "/fonts/terminal.lvfontbin";

// The logo: a ring of seven colours (colour 0 transparent), 4 bits a pixel.
const uint32_t logo_data[] = {
    0x11110000, 0x00000000, 0x22221100, 0x00000011, 0x33332301, 0x00001032, 0x44442301, 0x00001032,
    0x54453412, 0x00002143, 0x65563412, 0x00002143, 0x65563412, 0x00002143, 0x54453412, 0x00002143,
    0x44442301, 0x00001032, 0x33332301, 0x00001032, 0x22221100, 0x00000011, 0x11110000, 0x00000000,
};
const displayio_bitmap_t logo_bitmap = {
    {&displayio_bitmap_type}, LOGO_SIZE, LOGO_SIZE, const_cast<uint32_t *>(logo_data), 2, 4, 1, 1,
    {0, 0, 0, 0, nullptr},    0xF,       true,      false,
};
_displayio_color_t logo_colors[7] = {
    {0x000000, nullptr, 0, 0, false, true}, {0x2E7D32, nullptr, 0, 0, false, false},
    {0x43A047, nullptr, 0, 0, false, false}, {0x66BB6A, nullptr, 0, 0, false, false},
    {0xFDD835, nullptr, 0, 0, false, false}, {0x1E88E5, nullptr, 0, 0, false, false},
    {0xFFFFFF, nullptr, 0, 0, false, false},
};
displayio_palette_t logo_palette = {{&displayio_palette_type}, logo_colors, 7, false, false};

// The text grids draw 0 as black and 1 as white.
_displayio_color_t text_colors[2] = {
    {0x000000, nullptr, 0, 0, false, false},
    {0xFFFFFF, nullptr, 0, 0, false, false},
};
displayio_palette_t text_palette = {{&displayio_palette_type}, text_colors, 2, false, false};

supervisor_terminal_storage_t &storage = supervisor_terminal_storage;

void init_group(uint16_t scale) {
    displayio_group_t *g = &supervisor_terminal_group;
    g->base.type = &displayio_group_type;
    g->members = QV_OBJ_FROM_PTR(&storage.members);
    g->x = g->y = 0;
    g->scale = scale;
    g->absolute_transform = null_transform;
    g->absolute_transform.scale = (uint8_t)scale;
    g->absolute_transform.dx = g->absolute_transform.dy = (int8_t)scale;
    g->parent_transform = nullptr;
    g->dirty_area = {0, 0, 0, 0, nullptr};
    g->item_removed = g->in_group = g->hidden = g->hidden_by_parent = g->readonly = false;
    // The member list is static like the group itself.
    storage.members = {{&qv_type_list}, 3, 0, storage.member_items};
    for (qv_obj_t &item : storage.member_items) {
        item = QV_OBJ_NULL;
    }
}

// A grid of width x height cells over cells of the shared tile array. The
// grid is made 1 x 1 (held inline, nothing allocated) and then given the
// array, so no collected memory is involved.
void make_grid(displayio_tilegrid_t *grid, qv_obj_t bitmap, qv_obj_t shader, uint16_t cell_w, uint16_t cell_h,
               uint16_t width, uint16_t height, int16_t x, int16_t y, uint8_t *cells) {
    memset(grid, 0, sizeof(*grid));
    grid->base.type = &displayio_tilegrid_type;
    auto *b = (displayio_bitmap_t *)QV_OBJ_TO_PTR(bitmap);
    common_hal_displayio_tilegrid_construct(grid, bitmap, (uint16_t)(b->width / cell_w), (uint16_t)(b->height / cell_h),
                                            shader, 1, 1, cell_w, cell_h, x, y, 0);
    if (cells != nullptr) {
        grid->inline_tiles = false;
        grid->tiles = cells;
        grid->width_in_tiles = width;
        grid->height_in_tiles = height;
        grid->pixel_width = (uint16_t)(width * cell_w);
        grid->pixel_height = (uint16_t)(height * cell_h);
    }
}

// The terminal font reads a FAT file of its own on the outer heap, as it
// outlives the program that may have made the display.
bool read_fat_file(void *context, uint32_t offset, void *buf, size_t len) {
    FIL *fp = (FIL *)context;
    UINT got = 0;
    return f_lseek(fp, offset) == FR_OK && f_read(fp, buf, (UINT)len, &got) == FR_OK && got == len;
}

void close_fat_file(void *context) {
    f_close((FIL *)context);
    port_free(context);
}

// The font at path with slots cells, or null when no FAT volume holds it,
// it does not open or it is not a font.
lvfontio_ondiskfont_t *open_font_file(const char *path, uint16_t slots) {
    const char *inside;
    qv_vfs_mount_t *mount = qv_vfs_lookup_path(path, &inside);
    if (mount == QV_VFS_NONE || mount == QV_VFS_ROOT || !qv_obj_is_type(mount->obj, &qv_fat_vfs_type)) {
        return nullptr;
    }
    FIL *fp = (FIL *)port_malloc(sizeof(FIL), false);
    if (fp == nullptr) {
        return nullptr;
    }
    memset(fp, 0, sizeof(*fp));
    auto *volume = (fs_user_mount_t *)QV_OBJ_TO_PTR(mount->obj);
    if (f_open(&volume->fatfs, fp, inside, FA_READ) != FR_OK) {
        port_free(fp);
        return nullptr;
    }
    return lvfontio_ondiskfont_open_outside_heap({fp, read_fat_file}, close_fat_file, slots);
}

// The font the settings name, opened with slots cells, or null.
lvfontio_ondiskfont_t *open_font(uint16_t slots) {
    // Without a FAT volume holding the path, the opening fails quietly.
    char path[129];
    bool quoted;
    if (settings_get_buf_terminated("TARNWICKY_TERMINAL_FONT", path, sizeof(path), &quoted) == SETTINGS_OK) {
        lvfontio_ondiskfont_t *font = open_font_file(path, slots);
        if (font != nullptr) {
            return font;
        }
    }
    return open_font_file(DEFAULT_FONT_PATH, slots);
}

} // namespace

void supervisor_start_terminal(uint16_t width_px, uint16_t height_px) {
    if (storage.started) {
        return;
    }
    // The cell size, from a one-cell opening of the on-disk font.
    uint16_t cell_w = supervisor_terminal_font.width, cell_h = supervisor_terminal_font.height;
    lvfontio_ondiskfont_t *probe = open_font(1);
    if (probe != nullptr) {
        common_hal_lvfontio_ondiskfont_get_dimensions(probe, &cell_w, &cell_h);
        common_hal_lvfontio_ondiskfont_deinit(probe);
    }
    uint16_t scale = width_px / cell_w <= COLUMNS_FOR_SCALE_ONE ? 1 : 2;
    int32_t setting;
    if (settings_get_int("TARNWICKY_TERMINAL_SCALE", &setting) == SETTINGS_OK && setting >= 1) {
        // At least one column must fit, and the transform holds 8 bits.
        int32_t most = width_px / cell_w;
        most = most < 1 ? 1 : most > DISPLAYIO_GROUP_MAX_SCALE ? DISPLAYIO_GROUP_MAX_SCALE : most;
        scale = (uint16_t)(setting > most ? most : setting);
    }
    uint16_t W = width_px / scale, H = height_px / scale;
    int32_t status_columns = ((int32_t)W - LOGO_SIZE - 1) / cell_w;
    status_columns = status_columns < 0 ? 0 : status_columns;
    uint16_t columns = (uint16_t)(width_px / (cell_w * scale));
    columns = columns < 1 ? 1 : columns;
    uint16_t rows = (uint16_t)(height_px / (cell_h * scale));
    rows = rows < 2 ? 2 : rows;
    if (status_columns > columns) {
        status_columns = columns;
    }

    if (storage.on_disk_font != nullptr) {
        common_hal_lvfontio_ondiskfont_deinit(storage.on_disk_font);
        storage.on_disk_font = nullptr;
    }
    if (probe != nullptr) {
        storage.on_disk_font = open_font((uint16_t)((uint32_t)columns * rows > 32767 ? 32767 : columns * rows));
    }
    qv_obj_t font = QV_OBJ_FROM_PTR(&supervisor_terminal_font);
    qv_obj_t font_bitmap = QV_OBJ_FROM_PTR(supervisor_terminal_font.bitmap);
    if (storage.on_disk_font != nullptr) {
        common_hal_lvfontio_ondiskfont_get_dimensions(storage.on_disk_font, &cell_w, &cell_h);
        font = QV_OBJ_FROM_PTR(storage.on_disk_font);
        font_bitmap = QV_OBJ_FROM_PTR(storage.on_disk_font->bitmap);
    }
    // One byte a cell while the font has fewer than 256 glyphs, as the
    // grids read them.
    auto *bitmap = (displayio_bitmap_t *)QV_OBJ_TO_PTR(font_bitmap);
    uint32_t tiles_in_bitmap = (uint32_t)(bitmap->width / cell_w) * (bitmap->height / cell_h);
    size_t cell_bytes = tiles_in_bitmap < 256 ? 1 : 2;
    size_t cells = (size_t)columns * rows;
    storage.tiles = (uint8_t *)port_malloc(cells * cell_bytes, false);
    if (storage.tiles == nullptr) {
        if (storage.on_disk_font != nullptr) {
            common_hal_lvfontio_ondiskfont_deinit(storage.on_disk_font);
            storage.on_disk_font = nullptr;
        }
        return;
    }
    memset(storage.tiles, 0, cells * cell_bytes);

    // A group shown on a display stays shown across a restart.
    const displayio_buffer_transform_t *parent = supervisor_terminal_group.parent_transform;
    bool in_group = supervisor_terminal_group.in_group;
    init_group(scale);
    qv_obj_t shader = QV_OBJ_FROM_PTR(&text_palette);
    make_grid(&storage.scroll_area, font_bitmap, shader, cell_w, cell_h, columns, (uint16_t)(rows - 1),
              (int16_t)(W - columns * cell_w), (int16_t)(H - (rows - 1) * cell_h), storage.tiles + columns * cell_bytes);
    make_grid(&storage.logo, QV_OBJ_FROM_PTR(&logo_bitmap), QV_OBJ_FROM_PTR(&logo_palette), LOGO_SIZE, LOGO_SIZE, 1, 1, 0, 0,
              nullptr);
    common_hal_displayio_group_insert(&supervisor_terminal_group, 0, QV_OBJ_FROM_PTR(&storage.scroll_area));
    common_hal_displayio_group_insert(&supervisor_terminal_group, 1, QV_OBJ_FROM_PTR(&storage.logo));
    displayio_tilegrid_t *status = nullptr;
    if (status_columns > 0) {
        make_grid(&storage.status_bar, font_bitmap, shader, cell_w, cell_h, (uint16_t)status_columns, 1,
                  (int16_t)(W - status_columns * cell_w), (int16_t)(LOGO_SIZE - cell_h), storage.tiles);
        common_hal_displayio_group_insert(&supervisor_terminal_group, 2, QV_OBJ_FROM_PTR(&storage.status_bar));
        status = &storage.status_bar;
    }
    if (parent != nullptr) {
        displayio_group_update_transform(&supervisor_terminal_group, parent);
    }
    supervisor_terminal_group.in_group = in_group;
    supervisor_terminal_group.readonly = true;
    supervisor_terminal.base.type = &terminalio_terminal_type;
    common_hal_terminalio_terminal_construct(&supervisor_terminal, &storage.scroll_area, font, status);
    storage.started = true;
}
