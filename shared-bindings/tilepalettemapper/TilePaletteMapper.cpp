// tilepalettemapper: the module and TilePaletteMapper's Python face.
#include "shared-module/tilepalettemapper/TilePaletteMapper.h"

#include "py/argcheck.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "shared-module/displayio/ColorConverter.h"
#include "shared-module/displayio/Palette.h"

namespace {

tilepalettemapper_tilepalettemapper_t *mapper_of(qv_obj_t self_in) {
    // A plain cast without a check: it relies on being called with this type's own objects, as the
    // property getters and the subscr slot are.
    return static_cast<tilepalettemapper_tilepalettemapper_t *>(QV_OBJ_TO_PTR(self_in));
}

qv_obj_t mapper_make_new(const qv_obj_type_t *type, size_t n_args, size_t n_kw, const qv_obj_t *all_args) {
    enum { ARG_pixel_shader, ARG_input_color_count };
    static const qv_arg_t allowed_args[] = {
        {QV_QSTR_pixel_shader, QV_ARG_OBJ | QV_ARG_REQUIRED, {.u_obj = QV_OBJ_NULL}},
        {QV_QSTR_input_color_count, QV_ARG_INT | QV_ARG_REQUIRED, {.u_int = 0}},
    };
    qv_arg_val_t args[QV_ARRAY_SIZE(allowed_args)];
    qv_arg_parse_all_kw_array(n_args, n_kw, all_args, QV_ARRAY_SIZE(allowed_args), allowed_args, args);
    qv_obj_t shader = args[ARG_pixel_shader].u_obj;
    // Only these two shaders are let in, and mapper_subscr depends on it: it tests for a Palette
    // and treats anything else as a ColorConverter.
    if (!qv_obj_is_type(shader, &displayio_palette_type) && !qv_obj_is_type(shader, &displayio_colorconverter_type)) {
        qv_raise_TypeError_varg(QV_ERROR_TEXT("unsupported %q type"), QV_QSTR_pixel_shader);
    }
    // Checked before the cast to uint32_t below, so a negative count cannot turn into a huge one.
    // The top value, 65536, would not fit in 16 bits.
    qv_int_t count = qv_arg_validate_int_range(args[ARG_input_color_count].u_int, 1, 65536, QV_QSTR_input_color_count);
    // Allocation comes after the checks, so a refused argument never leaves an unconstructed
    // mapper.
    auto *self = qv_obj_malloc(tilepalettemapper_tilepalettemapper_t, &tilepalettemapper_tilepalettemapper_type);
    common_hal_tilepalettemapper_tilepalettemapper_construct(self, shader, uint32_t(count));
    return QV_OBJ_FROM_PTR(self);
}

// Makes the getter, its function object and a read-only property from one name: width gives
// mapper_get_width, mapper_get_width_obj and mapper_width_obj, the last being what the locals
// table uses. The expression may use self, which the macro declares. The last line has no
// semicolon, so the use supplies it.
#define MAPPER_GETTER(name, expr)                                                          \
    qv_obj_t mapper_get_##name(qv_obj_t self_in) {                                         \
        tilepalettemapper_tilepalettemapper_t *self = mapper_of(self_in);                  \
        return expr;                                                                       \
    }                                                                                      \
    QV_DEFINE_CONST_FUN_OBJ_1(mapper_get_##name##_obj, mapper_get_##name);                 \
    QV_PROPERTY_GETTER(mapper_##name##_obj, &mapper_get_##name##_obj)

// The width may be 0, a case that mapper_subscr guards against before it divides.
MAPPER_GETTER(width, QV_OBJ_NEW_SMALL_INT(self->width_in_tiles));
MAPPER_GETTER(height, QV_OBJ_NEW_SMALL_INT(self->height_in_tiles));
MAPPER_GETTER(pixel_shader, self->pixel_shader);
MAPPER_GETTER(tilegrid, self->tilegrid);

// Serves the three subscript operations, told apart by value: null means delete, the sentinel
// means read, and anything else is the object to store. Reading gives a tuple with the tile's
// whole mapping; storing takes a list.
qv_obj_t mapper_subscr(qv_obj_t self_in, qv_obj_t index_obj, qv_obj_t value) {
    tilepalettemapper_tilepalettemapper_t *self = mapper_of(self_in);
    if (value == QV_OBJ_NULL || value == qv_const_none) {
        // A null result tells the runtime that the operation is not supported, and the runtime
        // raises the error.
        return QV_OBJ_NULL; // deletion and storing None: unsupported
    }
    qv_int_t x, y;
    // A tile is named either by an (x, y) pair or by one number counted row by row. A pair of any
    // length but two raises in the call below.
    if (qv_obj_is_type(index_obj, &qv_type_tuple) || qv_obj_is_type(index_obj, &qv_type_list)) {
        qv_obj_t *items;
        qv_obj_get_array_fixed_n(index_obj, 2, &items);
        x = qv_obj_get_int(items[0]);
        y = qv_obj_get_int(items[1]);
    } else {
        qv_int_t i = qv_obj_get_int(index_obj);
        // With a width of 4, index 6 gives x = 2 and y = 1. A negative index or a width of 0 gives
        // -1, which avoids dividing by zero and ends in the IndexError below, so negative indexes
        // do not count from the end.
        x = self->width_in_tiles == 0 || i < 0 ? -1 : i % self->width_in_tiles;
        y = self->width_in_tiles == 0 || i < 0 ? -1 : i / self->width_in_tiles;
    }
    // Also the guard for the uint16_t casts below. A flat index past the end is caught by y: with
    // 4 by 3 tiles, index 12 gives y = 3. While the grid is 0 by 0, each index raises.
    if (x < 0 || y < 0 || x >= self->width_in_tiles || y >= self->height_in_tiles) {
        qv_raise_IndexError(QV_ERROR_TEXT("Tile index out of bounds"));
    }
    if (value == QV_OBJ_SENTINEL) {
        // The tuple is created without items, and the array call then gives access to its own
        // storage, so the loop fills the tuple in place.
        qv_obj_t tuple = qv_obj_new_tuple(self->input_color_count, nullptr);
        qv_obj_t *items;
        size_t len;
        qv_obj_get_array(tuple, &len, &items);
        for (uint32_t i = 0; i < self->input_color_count; i++) {
            items[i] = qv_obj_new_int_from_uint(
                common_hal_tilepalettemapper_tilepalettemapper_get_mapping(self, uint16_t(x), uint16_t(y), i));
        }
        return tuple;
    }
    // Only an exact list will do. The tuple that a read returns has to be turned into a list
    // before it can be stored again.
    if (!qv_obj_is_type(value, &qv_type_list)) {
        qv_raise_TypeError_varg(QV_ERROR_TEXT("%q must be of type %q, not %q"), QV_QSTR_value, QV_QSTR_list,
                                qv_obj_get_type_qstr(value));
    }
    size_t len;
    qv_obj_t *items;
    qv_obj_get_array(value, &len, &items);
    // A list shorter than input_color_count is allowed, and the entries past its end are not
    // written. One that is too long raises.
    qv_arg_validate_int_range(qv_int_t(len), 0, self->input_color_count, QV_QSTR_mapping_length);
    // The largest value depends on the shader: a Palette of 16 colors allows indexes 0 to 15,
    // while a ColorConverter takes values of up to 24 bits.
    qv_int_t most = qv_obj_is_type(self->pixel_shader, &displayio_palette_type)
                        ? qv_int_t(static_cast<displayio_palette_t *>(QV_OBJ_TO_PTR(self->pixel_shader))->color_count) - 1
                        : 0xFFFFFF;
    // Validated in full before anything is stored.
    for (size_t i = 0; i < len; i++) {
        qv_arg_validate_int_range(qv_arg_validate_type_int(items[i], QV_QSTR_mapping_value), 0, most,
                                  QV_QSTR_mapping_value);
    }
    // A separate pass, so that a bad item cannot raise halfway and leave the tile with a mix of
    // old and new values that was never marked dirty.
    for (size_t i = 0; i < len; i++) {
        common_hal_tilepalettemapper_tilepalettemapper_set_mapping(self, uint16_t(x), uint16_t(y), uint32_t(i),
                                                                   uint32_t(qv_obj_get_int(items[i])));
    }
    // Marked once, after the last value is stored, so the tile is flagged with its full new
    // mapping in place. An empty list also gets here.
    tilepalettemapper_tilepalettemapper_mark_dirty(self, uint16_t(x), uint16_t(y));
    return qv_const_none;
}

const qv_rom_map_elem_t mapper_locals_table[] = {
    {QV_ROM_QSTR(QV_QSTR_width), QV_ROM_PTR(&mapper_width_obj)},
    {QV_ROM_QSTR(QV_QSTR_height), QV_ROM_PTR(&mapper_height_obj)},
    {QV_ROM_QSTR(QV_QSTR_pixel_shader), QV_ROM_PTR(&mapper_pixel_shader_obj)},
    {QV_ROM_QSTR(QV_QSTR_tilegrid), QV_ROM_PTR(&mapper_tilegrid_obj)},
};
QV_DEFINE_CONST_DICT(mapper_locals_dict, mapper_locals_table);

const qv_rom_map_elem_t tilepalettemapper_module_globals_table[] = {
    {QV_ROM_QSTR(QV_QSTR___name__), QV_ROM_QSTR(QV_QSTR_tilepalettemapper)},
    {QV_ROM_QSTR(QV_QSTR_TilePaletteMapper), QV_ROM_PTR(&tilepalettemapper_tilepalettemapper_type)},
};
QV_DEFINE_CONST_DICT(tilepalettemapper_module_globals, tilepalettemapper_module_globals_table);

} // namespace

// The subscr slot is what makes mapper[x, y] work, and the flag lets the four entries of the
// locals dict act as properties.
QV_DEFINE_CONST_OBJ_TYPE(tilepalettemapper_tilepalettemapper_type, QV_QSTR_TilePaletteMapper,
                         QV_TYPE_FLAG_SPECIAL_ACCESSORS, make_new, mapper_make_new, subscr, mapper_subscr,
                         locals_dict, &mapper_locals_dict);
QV_DEFINE_CONST_MODULE(tilepalettemapper_module, tilepalettemapper_module_globals);
