// lvfontio's Python face: OnDiskFont.
#include "shared-bindings/lvfontio/__init__.h"

#include <cstring>

#include "py/argcheck.h"
#include "py/stream.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "shared-bindings/util.h"
#include "shared-module/lvfontio/OnDiskFont.h"

namespace {

// Used by the bitmap and bounding box methods, which would otherwise read a font that has been
// closed. deinit does its own test, since there a closed font is no error.
lvfontio_ondiskfont_t *live(qv_obj_t self_in) {
    auto *self = (lvfontio_ondiskfont_t *)QV_OBJ_TO_PTR(self_in);
    if (common_hal_lvfontio_ondiskfont_deinited(self)) {
        raise_deinited_error();
    }
    return self;
}

// Checks both arguments, then brings the new object to a known empty state before construct opens
// the font.
qv_obj_t ondiskfont_make_new(const qv_obj_type_t *type, size_t n_args, size_t n_kw, const qv_obj_t *all_args) {
    enum { ARG_file_path, ARG_max_glyphs };
    static const qv_arg_t allowed[] = {
        {QV_QSTR_file_path, QV_ARG_REQUIRED | QV_ARG_OBJ, {}},
        {QV_QSTR_max_glyphs, QV_ARG_INT, {.u_int = 100}},
    };
    qv_arg_val_t args[QV_ARRAY_SIZE(allowed)];
    qv_arg_parse_all_kw_array(n_args, n_kw, all_args, QV_ARRAY_SIZE(allowed), allowed, args);
    // Just a path will do; an open file object is refused, and the message names the type that was
    // given.
    if (!qv_obj_is_str(args[ARG_file_path].u_obj)) {
        qv_raise_TypeError_varg(QV_ERROR_TEXT("%q must be of type %q, not %q"), QV_QSTR_file_path, QV_QSTR_str,
                                (qstr)qv_obj_get_type(args[ARG_file_path].u_obj)->name);
    }
    // The range keeps the cast to 16 bits from losing anything, and at least one glyph must be
    // allowed.
    uint16_t max_glyphs = (uint16_t)qv_arg_validate_int_range(args[ARG_max_glyphs].u_int, 1, 32767, QV_QSTR_max_glyphs);
    auto *self = qv_obj_malloc_with_finaliser(lvfontio_ondiskfont_t, &lvfontio_ondiskfont_type);
    // Clears the fields but starts after the base, which already holds the type pointer; clearing
    // that as well would leave an object without a type.
    memset((uint8_t *)self + sizeof(qv_obj_base_t), 0, sizeof(*self) - sizeof(qv_obj_base_t));
    // Zero bits are not the same as None, so this is set by hand. It must come before construct:
    // if that raises, the finaliser still runs deinit on this half-made object.
    self->file = qv_const_none;
    common_hal_lvfontio_ondiskfont_construct(self, args[ARG_file_path].u_obj, max_glyphs);
    return QV_OBJ_FROM_PTR(self);
}

// Returns the font's own bitmap object, so callers share it with the font.
qv_obj_t ondiskfont_get_bitmap(qv_obj_t self) {
    return QV_OBJ_FROM_PTR(live(self)->bitmap);
}
QV_DEFINE_CONST_FUN_OBJ_1(ondiskfont_get_bitmap_obj, ondiskfont_get_bitmap);
QV_PROPERTY_GETTER(ondiskfont_bitmap_obj, &ondiskfont_get_bitmap_obj);

// Gives a (width, height) pair. Both are 16-bit values and so fit a small int without allocation;
// the tuple itself is new on each call.
qv_obj_t ondiskfont_get_bounding_box(qv_obj_t self) {
    uint16_t w, h;
    common_hal_lvfontio_ondiskfont_get_dimensions(live(self), &w, &h);
    qv_obj_t items[2] = {QV_OBJ_NEW_SMALL_INT(w), QV_OBJ_NEW_SMALL_INT(h)};
    return qv_obj_new_tuple(2, items);
}
QV_DEFINE_CONST_FUN_OBJ_1(ondiskfont_get_bounding_box_obj, ondiskfont_get_bounding_box);

// Serves as deinit(), as __del__ and, through the function below, as __exit__. These can follow
// one another on the same font, so a closed one is passed over and the native deinit runs once.
qv_obj_t ondiskfont_deinit(qv_obj_t self_in) {
    auto *self = (lvfontio_ondiskfont_t *)QV_OBJ_TO_PTR(self_in);
    if (!common_hal_lvfontio_ondiskfont_deinited(self)) {
        common_hal_lvfontio_ondiskfont_deinit(self);
    }
    return qv_const_none;
}
QV_DEFINE_CONST_FUN_OBJ_1(ondiskfont_deinit_obj, ondiskfont_deinit);

// Receives self and the three exception values, hence exactly 4 arguments. It returns None, so an
// exception raised in the with block goes on to the caller.
qv_obj_t ondiskfont_exit(size_t n_args, const qv_obj_t *args) {
    return ondiskfont_deinit(args[0]);
}
QV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ondiskfont_exit_obj, 4, 4, ondiskfont_exit);

const qv_rom_map_elem_t ondiskfont_locals_table[] = {
    {QV_ROM_QSTR(QV_QSTR_bitmap), QV_ROM_PTR(&ondiskfont_bitmap_obj)},
    {QV_ROM_QSTR(QV_QSTR_get_bounding_box), QV_ROM_PTR(&ondiskfont_get_bounding_box_obj)},
    {QV_ROM_QSTR(QV_QSTR_deinit), QV_ROM_PTR(&ondiskfont_deinit_obj)},
    {QV_ROM_QSTR(QV_QSTR___del__), QV_ROM_PTR(&ondiskfont_deinit_obj)},
    {QV_ROM_QSTR(QV_QSTR___enter__), QV_ROM_PTR(&qv_stream_enter_obj)},
    {QV_ROM_QSTR(QV_QSTR___exit__), QV_ROM_PTR(&ondiskfont_exit_obj)},
};
QV_DEFINE_CONST_DICT(ondiskfont_locals_dict, ondiskfont_locals_table);

} // namespace

// bitmap is a property, and the special accessors flag is what makes reading it call the getter.
QV_DEFINE_CONST_OBJ_TYPE(lvfontio_ondiskfont_type, QV_QSTR_OnDiskFont, QV_TYPE_FLAG_SPECIAL_ACCESSORS, make_new,
                         ondiskfont_make_new, locals_dict, &ondiskfont_locals_dict);

// What Python sees after import lvfontio.
static const qv_rom_map_elem_t lvfontio_module_globals_table[] = {
    {QV_ROM_QSTR(QV_QSTR___name__), QV_ROM_QSTR(QV_QSTR_lvfontio)},
    {QV_ROM_QSTR(QV_QSTR_OnDiskFont), QV_ROM_PTR(&lvfontio_ondiskfont_type)},
};
static QV_DEFINE_CONST_DICT(lvfontio_module_globals, lvfontio_module_globals_table);
QV_DEFINE_CONST_MODULE(lvfontio_module, lvfontio_module_globals);
