// displayio.TileGrid's Python face.
#include "shared-module/displayio/TileGrid.h"

#include "py/argcheck.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "shared-module/displayio/Bitmap.h"
#include "shared-module/displayio/ColorConverter.h"
#include "shared-module/displayio/OnDiskBitmap.h"
#include "shared-module/displayio/Palette.h"
#include "shared-module/tilepalettemapper/TilePaletteMapper.h"

namespace {

// Lets Python build a grid of tiles cut from a bitmap, move and flip it, and read or change which
// tile each cell shows. Most of the work here is checking: the constructor derives the tile counts
// from the bitmap's size, and later stores are held to those counts. The bitmap setter therefore
// insists on an unchanged size. Apart from the constructor, the entry points reach their object
// through grid_of, which also finds the native grid inside an instance of a Python subclass.
// Drawing state itself is changed only through the shared module's calls.
displayio_tilegrid_t *grid_of(qv_obj_t self_in) {
    qv_obj_t native = qv_obj_cast_to_native_base(self_in, &displayio_tilegrid_type);
    // A null result means self holds no TileGrid at all, so it is turned into an error before the
    // pointer is used.
    if (native == QV_OBJ_NULL) {
        qv_raise_ValueError_varg(QV_ERROR_TEXT("Invalid %q"), QV_QSTR_TileGrid);
    }
    // An instance of a Python subclass can exist before the base constructor has run, so this is
    // asserted before any field is read.
    qv_obj_assert_native_inited(native);
    return static_cast<displayio_tilegrid_t *>(QV_OBJ_TO_PTR(native));
}

// The bitmap's size in pixels; TypeError unless it is a Bitmap or OnDiskBitmap.
void bitmap_size(qv_obj_t bitmap, uint16_t *width, uint16_t *height) {
    // This is the type check as well as the size lookup. The outputs are written only for the two
    // accepted types; anything else raises, so callers need no result to test.
    if (qv_obj_is_type(bitmap, &displayio_bitmap_type)) {
        auto *b = static_cast<displayio_bitmap_t *>(QV_OBJ_TO_PTR(bitmap));
        *width = b->width;
        *height = b->height;
    } else if (qv_obj_is_type(bitmap, &displayio_ondiskbitmap_type)) {
        // The size comes from fields of the object, so asking for it does not read the file.
        auto *b = static_cast<displayio_ondiskbitmap_t *>(QV_OBJ_TO_PTR(bitmap));
        *width = b->width;
        *height = b->height;
    } else {
        qv_raise_TypeError_varg(QV_ERROR_TEXT("unsupported %q type"), QV_QSTR_bitmap);
    }
}

// Returns its argument unchanged so that it can stand inside a call's argument list. The
// constructor and the pixel_shader setter both use it and so accept the same three types; None is
// refused.
qv_obj_t checked_shader(qv_obj_t shader) {
    if (!qv_obj_is_type(shader, &displayio_palette_type) && !qv_obj_is_type(shader, &displayio_colorconverter_type) &&
        !qv_obj_is_type(shader, &tilepalettemapper_tilepalettemapper_type)) {
        qv_raise_TypeError_varg(QV_ERROR_TEXT("unsupported %q type"), QV_QSTR_pixel_shader);
    }
    return shader;
}

// The steps depend on each other: the bitmap gives the default tile size, the tile size gives the
// tile counts and the limits for the grid, and the counts give the range for default_tile. Moving
// one check ahead of its inputs would test against unset or zero values.
qv_obj_t tilegrid_make_new(const qv_obj_type_t *type, size_t n_args, size_t n_kw, const qv_obj_t *all_args) {
    // These names index args, so they must stay in the same order as allowed_args.
    enum { ARG_bitmap, ARG_pixel_shader, ARG_width, ARG_height, ARG_tile_width, ARG_tile_height, ARG_default_tile,
           ARG_x, ARG_y };
    static const qv_arg_t allowed_args[] = {
        {QV_QSTR_bitmap, QV_ARG_REQUIRED | QV_ARG_OBJ, {.u_obj = QV_OBJ_NULL}},
        {QV_QSTR_pixel_shader, QV_ARG_OBJ | QV_ARG_KW_ONLY | QV_ARG_REQUIRED, {.u_obj = QV_OBJ_NULL}},
        {QV_QSTR_width, QV_ARG_INT | QV_ARG_KW_ONLY, {.u_int = 1}},
        {QV_QSTR_height, QV_ARG_INT | QV_ARG_KW_ONLY, {.u_int = 1}},
        {QV_QSTR_tile_width, QV_ARG_INT | QV_ARG_KW_ONLY, {.u_int = 0}},
        {QV_QSTR_tile_height, QV_ARG_INT | QV_ARG_KW_ONLY, {.u_int = 0}},
        {QV_QSTR_default_tile, QV_ARG_INT | QV_ARG_KW_ONLY, {.u_int = 0}},
        {QV_QSTR_x, QV_ARG_INT | QV_ARG_KW_ONLY, {.u_int = 0}},
        {QV_QSTR_y, QV_ARG_INT | QV_ARG_KW_ONLY, {.u_int = 0}},
    };
    qv_arg_val_t args[QV_ARRAY_SIZE(allowed_args)];
    qv_arg_parse_all_kw_array(n_args, n_kw, all_args, QV_ARRAY_SIZE(allowed_args), allowed_args, args);
    qv_obj_t bitmap = args[ARG_bitmap].u_obj;
    uint16_t bitmap_width, bitmap_height;
    bitmap_size(bitmap, &bitmap_width, &bitmap_height);
    qv_obj_t shader = checked_shader(args[ARG_pixel_shader].u_obj);
    // Zero is allowed at this point because it stands for an omitted size, which is replaced just
    // below.
    qv_int_t tile_width = qv_arg_validate_int_range(args[ARG_tile_width].u_int, 0, 32767, QV_QSTR_tile_width);
    qv_int_t tile_height = qv_arg_validate_int_range(args[ARG_tile_height].u_int, 0, 32767, QV_QSTR_tile_height);
    // An omitted size means the whole bitmap in that direction: a bitmap 64 pixels wide gets a
    // tile_width of 64 and so one tile across.
    if (tile_width == 0) {
        tile_width = bitmap_width;
    }
    if (tile_height == 0) {
        tile_height = bitmap_height;
    }
    // An empty bitmap has no tiles to cut (and nothing to divide by).
    if (tile_width == 0 || tile_height == 0) {
        qv_raise_ValueError(QV_ERROR_TEXT("Tile width and height must be greater than 0"));
    }
    // Partial tiles are not allowed at the edge. A width of 128 takes tiles of 16 (remainder 0)
    // but not of 24 (remainder 8).
    if (bitmap_width % tile_width != 0) {
        qv_raise_ValueError(QV_ERROR_TEXT("Tile width must exactly divide bitmap width"));
    }
    if (bitmap_height % tile_height != 0) {
        qv_raise_ValueError(QV_ERROR_TEXT("Tile height must exactly divide bitmap height"));
    }
    // The grid's pixel size must fit the scene graph's 16-bit coordinates.
    qv_int_t width = qv_arg_validate_int_range(args[ARG_width].u_int, 1, 32767 / tile_width, QV_QSTR_width);
    // The division rounds down, so the product stays in range: tiles 16 high allow 32767 / 16 =
    // 2047 rows, or 32752 pixels. If the tile height was taken from a bitmap higher than 32767,
    // the limit becomes 0 and no height passes.
    qv_int_t height = qv_arg_validate_int_range(args[ARG_height].u_int, 1, 32767 / tile_height, QV_QSTR_height);
    // Both divisions are exact after the remainder checks. A 128 by 64 bitmap with 16 by 16 tiles
    // gives 8 across and 4 down.
    uint16_t across = uint16_t(bitmap_width / tile_width), down = uint16_t(bitmap_height / tile_height);
    // One factor is widened first because two uint16_t values would be multiplied as int, which
    // can overflow. The limit keeps tile numbers within the uint16_t that the shared module's
    // calls are given.
    if (uint32_t(across) * down > 65535) {
        qv_raise_ValueError(QV_ERROR_TEXT("Too many tiles"));
    }
    // Tiles are numbered from 0, so 8 across and 4 down allow 0 to 31. The cast keeps this product
    // out of int arithmetic where qv_int_t is wider.
    qv_int_t default_tile =
        qv_arg_validate_int_range(args[ARG_default_tile].u_int, 0, qv_int_t(across) * down - 1, QV_QSTR_default_tile);
    auto *self = qv_obj_malloc(displayio_tilegrid_t, &displayio_tilegrid_type);
    // x and y are checked inside the argument list, so a position outside the 16-bit range raises
    // before construct is entered.
    common_hal_displayio_tilegrid_construct(self, bitmap, across, down, shader, uint16_t(width), uint16_t(height),
                                            uint16_t(tile_width), uint16_t(tile_height),
                                            int16_t(qv_arg_validate_int_range(args[ARG_x].u_int, -32768, 32767, QV_QSTR_x)),
                                            int16_t(qv_arg_validate_int_range(args[ARG_y].u_int, -32768, 32767, QV_QSTR_y)),
                                            uint16_t(default_tile));
    return QV_OBJ_FROM_PTR(self);
}

// Makes a read-write flag from one name. The name is pasted into the shared module's getter and
// setter as well as the objects made here, so a new flag needs a matching pair of common_hal
// functions. The setter goes by Python truth and accepts more than bools. The last line has no
// semicolon, because the use supplies it.
#define TILEGRID_BOOL_PROPERTY(name)                                                                \
    qv_obj_t tilegrid_get_##name(qv_obj_t self_in) {                                                \
        return qv_obj_new_bool(common_hal_displayio_tilegrid_get_##name(grid_of(self_in)));          \
    }                                                                                               \
    QV_DEFINE_CONST_FUN_OBJ_1(tilegrid_get_##name##_obj, tilegrid_get_##name);                      \
    qv_obj_t tilegrid_set_##name(qv_obj_t self_in, qv_obj_t value) {                                \
        common_hal_displayio_tilegrid_set_##name(grid_of(self_in), qv_obj_is_true(value));           \
        return qv_const_none;                                                                       \
    }                                                                                               \
    QV_DEFINE_CONST_FUN_OBJ_2(tilegrid_set_##name##_obj, tilegrid_set_##name);                      \
    QV_PROPERTY_GETSET(tilegrid_##name##_obj, &tilegrid_get_##name##_obj, &tilegrid_set_##name##_obj)

// Each use leaves a property object, here tilegrid_hidden_obj, which still needs its row in the
// locals table to be seen from Python.
TILEGRID_BOOL_PROPERTY(hidden);
TILEGRID_BOOL_PROPERTY(flip_x);
TILEGRID_BOOL_PROPERTY(flip_y);
TILEGRID_BOOL_PROPERTY(transpose_xy);

// Like the flag macro, but for signed 16-bit positions. The range check must come before the cast:
// 40000 would otherwise wrap to -25536 and move the grid far to the other side. The error names
// the property, since the qstr is pasted from the same name.
#define TILEGRID_COORD_PROPERTY(name)                                                                             \
    qv_obj_t tilegrid_get_##name(qv_obj_t self_in) {                                                              \
        return QV_OBJ_NEW_SMALL_INT(common_hal_displayio_tilegrid_get_##name(grid_of(self_in)));                   \
    }                                                                                                             \
    QV_DEFINE_CONST_FUN_OBJ_1(tilegrid_get_##name##_obj, tilegrid_get_##name);                                    \
    qv_obj_t tilegrid_set_##name(qv_obj_t self_in, qv_obj_t value) {                                              \
        common_hal_displayio_tilegrid_set_##name(                                                                 \
            grid_of(self_in), int16_t(qv_arg_validate_int_range(qv_obj_get_int(value), -32768, 32767, QV_QSTR_##name))); \
        return qv_const_none;                                                                                     \
    }                                                                                                             \
    QV_DEFINE_CONST_FUN_OBJ_2(tilegrid_set_##name##_obj, tilegrid_set_##name);                                    \
    QV_PROPERTY_GETSET(tilegrid_##name##_obj, &tilegrid_get_##name##_obj, &tilegrid_set_##name##_obj)

TILEGRID_COORD_PROPERTY(x);
TILEGRID_COORD_PROPERTY(y);

// Makes a property without a setter. The constructor checked grid size times tile size against
// 32767, and leaving these read-only means that result need not be checked again.
#define TILEGRID_SIZE_PROPERTY(name)                                                              \
    qv_obj_t tilegrid_get_##name(qv_obj_t self_in) {                                              \
        return QV_OBJ_NEW_SMALL_INT(common_hal_displayio_tilegrid_get_##name(grid_of(self_in)));   \
    }                                                                                             \
    QV_DEFINE_CONST_FUN_OBJ_1(tilegrid_get_##name##_obj, tilegrid_get_##name);                    \
    QV_PROPERTY_GETTER(tilegrid_##name##_obj, &tilegrid_get_##name##_obj)

TILEGRID_SIZE_PROPERTY(width);
TILEGRID_SIZE_PROPERTY(height);
TILEGRID_SIZE_PROPERTY(tile_width);
TILEGRID_SIZE_PROPERTY(tile_height);

qv_obj_t tilegrid_get_pixel_shader(qv_obj_t self_in) {
    return common_hal_displayio_tilegrid_get_pixel_shader(grid_of(self_in));
}
QV_DEFINE_CONST_FUN_OBJ_1(tilegrid_get_pixel_shader_obj, tilegrid_get_pixel_shader);
// checked_shader is evaluated before the setter is called, so an unsupported shader raises and the
// old one stays in place.
qv_obj_t tilegrid_set_pixel_shader(qv_obj_t self_in, qv_obj_t shader) {
    common_hal_displayio_tilegrid_set_pixel_shader(grid_of(self_in), checked_shader(shader));
    return qv_const_none;
}
QV_DEFINE_CONST_FUN_OBJ_2(tilegrid_set_pixel_shader_obj, tilegrid_set_pixel_shader);
QV_PROPERTY_GETSET(tilegrid_pixel_shader_obj, &tilegrid_get_pixel_shader_obj, &tilegrid_set_pixel_shader_obj);

qv_obj_t tilegrid_get_bitmap(qv_obj_t self_in) {
    return common_hal_displayio_tilegrid_get_bitmap(grid_of(self_in));
}
QV_DEFINE_CONST_FUN_OBJ_1(tilegrid_get_bitmap_obj, tilegrid_get_bitmap);
// Swaps the picture while keeping the grid and its tile numbers. The tile count was worked out
// from the old bitmap, so a smaller one could leave cells naming tiles that no longer exist. Only
// the size has to match: a Bitmap may replace an OnDiskBitmap, or the reverse.
qv_obj_t tilegrid_set_bitmap(qv_obj_t self_in, qv_obj_t bitmap) {
    displayio_tilegrid_t *self = grid_of(self_in);
    uint16_t new_width, new_height, old_width, old_height;
    // The new bitmap goes first, so an unsupported type raises before any comparison.
    bitmap_size(bitmap, &new_width, &new_height);
    bitmap_size(self->bitmap, &old_width, &old_height);
    if (new_width != old_width || new_height != old_height) {
        qv_raise_ValueError(QV_ERROR_TEXT("New bitmap must be same size as old bitmap"));
    }
    common_hal_displayio_tilegrid_set_bitmap(self, bitmap);
    return qv_const_none;
}
QV_DEFINE_CONST_FUN_OBJ_2(tilegrid_set_bitmap_obj, tilegrid_set_bitmap);
QV_PROPERTY_GETSET(tilegrid_bitmap_obj, &tilegrid_get_bitmap_obj, &tilegrid_set_bitmap_obj);

// Takes a sequence of exactly three items and uses the first two as x and y. The third must be
// present but is never read.
qv_obj_t tilegrid_contains(qv_obj_t self_in, qv_obj_t touch) {
    qv_obj_t *items;
    qv_obj_get_array_fixed_n(touch, 3, &items);
    return qv_obj_new_bool(common_hal_displayio_tilegrid_contains(grid_of(self_in), int16_t(qv_obj_get_int(items[0])),
                                                                  int16_t(qv_obj_get_int(items[1]))));
}
QV_DEFINE_CONST_FUN_OBJ_2(tilegrid_contains_obj, tilegrid_contains);

// Handles both reading and storing a cell, addressed either as grid[x, y] or by one flat index
// that runs along each row in turn. Both forms are reduced to x and y first, so they share one
// bounds check.
qv_obj_t tilegrid_subscr(qv_obj_t self_in, qv_obj_t index_obj, qv_obj_t value) {
    displayio_tilegrid_t *self = grid_of(self_in);
    if (value == QV_OBJ_NULL || value == qv_const_none) {
        return QV_OBJ_NULL; // deletion and storing None: unsupported
    }
    // Slices raise their own message here instead of returning null as the unsupported cases above
    // do.
    if (qv_obj_is_type(index_obj, &qv_type_slice)) {
        qv_raise_NotImplementedError(QV_ERROR_TEXT("Slices not supported"));
    }
    qv_int_t x, y;
    if (qv_obj_is_type(index_obj, &qv_type_tuple) || qv_obj_is_type(index_obj, &qv_type_list)) {
        qv_obj_t *items;
        qv_obj_get_array_fixed_n(index_obj, 2, &items);
        x = qv_obj_get_int(items[0]);
        y = qv_obj_get_int(items[1]);
    } else {
        qv_int_t i = qv_obj_get_int(index_obj);
        // Negative indexes do not count from the end. The test comes before the split because C++
        // division rounds toward zero and would give a negative remainder.
        if (i < 0) {
            qv_raise_IndexError(QV_ERROR_TEXT("Tile index out of bounds"));
        }
        // In a grid 10 tiles wide, index 23 becomes x = 3, y = 2. The constructor requires a width
        // of at least 1, so there is no division by zero.
        x = i % self->width_in_tiles;
        y = i / self->width_in_tiles;
    }
    // Covers both forms of index. A flat index past the end shows up as a row that is too large:
    // in a 10 by 4 grid, 40 gives y = 4. Passing this test also makes the uint16_t casts below
    // lossless.
    if (x < 0 || y < 0 || x >= self->width_in_tiles || y >= self->height_in_tiles) {
        qv_raise_IndexError(QV_ERROR_TEXT("Tile index out of bounds"));
    }
    if (value == QV_OBJ_SENTINEL) {
        return QV_OBJ_NEW_SMALL_INT(common_hal_displayio_tilegrid_get_tile(self, uint16_t(x), uint16_t(y)));
    }
    // The tile number is limited by the bitmap's tile count, not by the size of the grid. With 32
    // tiles, 0 to 31 are accepted, and anything else raises before the cell is changed.
    qv_int_t tile = qv_arg_validate_int_range(qv_obj_get_int(value), 0, qv_int_t(self->tiles_in_bitmap) - 1, QV_QSTR_tile);
    common_hal_displayio_tilegrid_set_tile(self, uint16_t(x), uint16_t(y), uint16_t(tile));
    return qv_const_none;
}

// The names Python sees on a grid. contains is a plain method; the other rows are property
// objects, so they are read and assigned without a call.
const qv_rom_map_elem_t tilegrid_locals_table[] = {
    {QV_ROM_QSTR(QV_QSTR_hidden), QV_ROM_PTR(&tilegrid_hidden_obj)},
    {QV_ROM_QSTR(QV_QSTR_x), QV_ROM_PTR(&tilegrid_x_obj)},
    {QV_ROM_QSTR(QV_QSTR_y), QV_ROM_PTR(&tilegrid_y_obj)},
    {QV_ROM_QSTR(QV_QSTR_width), QV_ROM_PTR(&tilegrid_width_obj)},
    {QV_ROM_QSTR(QV_QSTR_height), QV_ROM_PTR(&tilegrid_height_obj)},
    {QV_ROM_QSTR(QV_QSTR_tile_width), QV_ROM_PTR(&tilegrid_tile_width_obj)},
    {QV_ROM_QSTR(QV_QSTR_tile_height), QV_ROM_PTR(&tilegrid_tile_height_obj)},
    {QV_ROM_QSTR(QV_QSTR_flip_x), QV_ROM_PTR(&tilegrid_flip_x_obj)},
    {QV_ROM_QSTR(QV_QSTR_flip_y), QV_ROM_PTR(&tilegrid_flip_y_obj)},
    {QV_ROM_QSTR(QV_QSTR_transpose_xy), QV_ROM_PTR(&tilegrid_transpose_xy_obj)},
    {QV_ROM_QSTR(QV_QSTR_contains), QV_ROM_PTR(&tilegrid_contains_obj)},
    {QV_ROM_QSTR(QV_QSTR_pixel_shader), QV_ROM_PTR(&tilegrid_pixel_shader_obj)},
    {QV_ROM_QSTR(QV_QSTR_bitmap), QV_ROM_PTR(&tilegrid_bitmap_obj)},
};
QV_DEFINE_CONST_DICT(tilegrid_locals_dict, tilegrid_locals_table);

} // namespace

// The subscr slot is what makes grid[x, y] work; it is not reached through the locals table.
QV_DEFINE_CONST_OBJ_TYPE(displayio_tilegrid_type, QV_QSTR_TileGrid, QV_TYPE_FLAG_SPECIAL_ACCESSORS, make_new,
                         tilegrid_make_new, subscr, tilegrid_subscr, locals_dict, &tilegrid_locals_dict);
