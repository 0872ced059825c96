// fontio's Python face: BuiltinFont and the Glyph named tuple.
#include "shared-bindings/fontio/__init__.h"

#include "py/objint.h"
#include "py/objnamedtuple.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "shared-module/fontio/BuiltinFont.h"

namespace {

// Gives scripts a view of a built-in font and builds the records that describe its characters. A
// BuiltinFont method unwraps the Python object with font(), then reads a field or hands the code
// point to the shared-module lookup. Glyph records are tuples whose type is a constant table, so
// fontio_glyph_new fills eight items in the same order as that table's field names.
constexpr size_t GLYPH_FIELDS = 8;

// A constant named-tuple type: the layout of qv_obj_namedtuple_type_t.
struct glyph_type_t {
    qv_obj_empty_type_t base;
    const void *slots[8];
    size_t n_fields;
    qstr fields[GLYPH_FIELDS];
};

// The numbers after the name are one-based positions in slots, with 0 for an operation the type
// lacks: 3 leads to the third entry, qv_obj_tuple_unary_op, and 8 to the parent, qv_type_tuple.
// Moving a slot entry means renumbering them. The field names must keep the item order used by
// fontio_glyph_new, since a name is matched to its item by position.
const glyph_type_t glyph_type = {
    {{&qv_type_type}, QV_TYPE_FLAG_EQ_ANY_TYPE, QV_QSTR_Glyph, 1, 2, 0, 3, 4, 5, 6, 7, 0, 0, 8, 0},
    {(const void *)namedtuple_make_new, (const void *)namedtuple_print, (const void *)qv_obj_tuple_unary_op,
     (const void *)qv_obj_tuple_binary_op, (const void *)namedtuple_attr, (const void *)qv_obj_tuple_subscr,
     (const void *)qv_obj_tuple_getiter, (const void *)&qv_type_tuple},
    GLYPH_FIELDS,
    {QV_QSTR_bitmap, QV_QSTR_tile_index, QV_QSTR_width, QV_QSTR_height, QV_QSTR_dx, QV_QSTR_dy, QV_QSTR_shift_x,
     QV_QSTR_shift_y},
};

const fontio_builtinfont_t *font(qv_obj_t self) {
    return (const fontio_builtinfont_t *)QV_OBJ_TO_PTR(self);
}

qv_obj_t builtinfont_get_bitmap(qv_obj_t self) {
    return QV_OBJ_FROM_PTR(font(self)->bitmap);
}
QV_DEFINE_CONST_FUN_OBJ_1(builtinfont_get_bitmap_obj, builtinfont_get_bitmap);
QV_PROPERTY_GETTER(builtinfont_bitmap_obj, &builtinfont_get_bitmap_obj);

qv_obj_t builtinfont_get_bounding_box(qv_obj_t self) {
    qv_obj_t items[2] = {QV_OBJ_NEW_SMALL_INT(font(self)->width), QV_OBJ_NEW_SMALL_INT(font(self)->height)};
    return qv_obj_new_tuple(2, items);
}
QV_DEFINE_CONST_FUN_OBJ_1(builtinfont_get_bounding_box_obj, builtinfont_get_bounding_box);

qv_obj_t builtinfont_get_glyph(qv_obj_t self, qv_obj_t codepoint) {
    return common_hal_fontio_builtinfont_get_glyph(font(self), (uint32_t)qv_obj_get_int(codepoint));
}
QV_DEFINE_CONST_FUN_OBJ_2(builtinfont_get_glyph_obj, builtinfont_get_glyph);

const qv_rom_map_elem_t builtinfont_locals_table[] = {
    {QV_ROM_QSTR(QV_QSTR_bitmap), QV_ROM_PTR(&builtinfont_bitmap_obj)},
    {QV_ROM_QSTR(QV_QSTR_get_bounding_box), QV_ROM_PTR(&builtinfont_get_bounding_box_obj)},
    {QV_ROM_QSTR(QV_QSTR_get_glyph), QV_ROM_PTR(&builtinfont_get_glyph_obj)},
};
QV_DEFINE_CONST_DICT(builtinfont_locals_dict, builtinfont_locals_table);

} // namespace

// There is no make_new entry, so the type gives scripts no constructor. The special accessors flag
// goes with the bitmap property in the locals table.
QV_DEFINE_CONST_OBJ_TYPE(fontio_builtinfont_type, QV_QSTR_BuiltinFont, QV_TYPE_FLAG_SPECIAL_ACCESSORS, locals_dict,
                         &builtinfont_locals_dict);

qv_obj_t fontio_glyph_new(qv_obj_t bitmap, qv_int_t tile_index, qv_int_t width, qv_int_t height, qv_int_t dx,
                          qv_int_t dy, qv_int_t shift_x, qv_int_t shift_y) {
    // The item objects are made before the tuple is allocated, so no allocation falls between
    // creating the tuple and filling it.
    qv_obj_t items[GLYPH_FIELDS] = {bitmap, qv_obj_new_int(tile_index), qv_obj_new_int(width),
                                    qv_obj_new_int(height), qv_obj_new_int(dx), qv_obj_new_int(dy),
                                    qv_obj_new_int(shift_x), qv_obj_new_int(shift_y)};
    // The cast relies on glyph_type starting with the ordinary type header, base, which lets it
    // stand in for a plain object type.
    qv_obj_tuple_t *tuple = qv_obj_malloc_var(qv_obj_tuple_t, qv_obj_t, GLYPH_FIELDS,
                                              reinterpret_cast<const qv_obj_type_t *>(&glyph_type));
    tuple->len = GLYPH_FIELDS;
    for (size_t i = 0; i < GLYPH_FIELDS; i++) {
        tuple->items[i] = items[i];
    }
    return QV_OBJ_FROM_PTR(tuple);
}

static const qv_rom_map_elem_t fontio_module_globals_table[] = {
    {QV_ROM_QSTR(QV_QSTR___name__), QV_ROM_QSTR(QV_QSTR_fontio)},
    {QV_ROM_QSTR(QV_QSTR_BuiltinFont), QV_ROM_PTR(&fontio_builtinfont_type)},
    {QV_ROM_QSTR(QV_QSTR_Glyph), QV_ROM_PTR(&glyph_type)},
};
static QV_DEFINE_CONST_DICT(fontio_module_globals, fontio_module_globals_table);
QV_DEFINE_CONST_MODULE(fontio_module, fontio_module_globals);
