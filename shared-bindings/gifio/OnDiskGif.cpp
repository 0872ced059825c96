// gifio.OnDiskGif's Python face.
#include "shared-module/gifio/OnDiskGif.h"

#if TW_LIBRARY_GIFLIB

#include "extmod/vfs.h"
#include "extmod/vfs_file.h"
#include "py/objfloat.h"
#include "py/runtime.h"
#include "shared-bindings/gifio/__init__.h"
#include "shared-bindings/util.h"
#include "shared/runtime/context_manager_helpers.h"

namespace {

// Every property and next_frame come through here, so a deinitialised player raises before its
// bitmap or library state is touched. deinit and __del__ skip it, because they must also work on a
// player that is already closed.
gifio_ondiskgif_t *live(qv_obj_t self_in) {
    auto *self = static_cast<gifio_ondiskgif_t *>(QV_OBJ_TO_PTR(self_in));
    if (shared_module_gifio_ondiskgif_deinited(self)) {
        raise_deinited_error();
    }
    return self;
}

// The player keeps its times in whole milliseconds, and Python sees float seconds: 50 becomes
// 0.05.
qv_obj_t seconds(int32_t ms) {
    return qv_obj_new_float(qv_float_t(ms) / 1000);
}

// Settles the file first, then allocates the player and lets the shared module open the GIF. The
// dimensions, counts and delays read by the getters below come from the struct that construct was
// given.
qv_obj_t ondiskgif_make_new(const qv_obj_type_t *type, size_t n_args, size_t n_kw, const qv_obj_t *all_args) {
    enum { ARG_filename, ARG_use_palette };
    static const qv_arg_t allowed_args[] = {
        {QV_QSTR_filename, QV_ARG_OBJ | QV_ARG_REQUIRED, {.u_rom_obj = QV_ROM_NONE}},
        {QV_QSTR_use_palette, QV_ARG_BOOL | QV_ARG_KW_ONLY, {.u_bool = false}},
    };
    qv_arg_val_t args[QV_ARRAY_SIZE(allowed_args)];
    qv_arg_parse_all_kw_array(n_args, n_kw, all_args, QV_ARRAY_SIZE(allowed_args), allowed_args, args);
    qv_obj_t file = args[ARG_filename].u_obj;
    // A string is opened here in binary mode. Otherwise the object must be a byte-mode file of the
    // VFS; a text file or another kind of stream raises TypeError.
    if (qv_obj_is_str(file)) {
        file = qv_vfs_open(file, "rb");
    } else if (!qv_obj_is_type(file, &qv_type_fileio)) {
        qv_raise_TypeError_varg(QV_ERROR_TEXT("%q must be a path or a file opened in byte mode"), QV_QSTR_filename);
    }
    // The finaliser frees the library's memory of a player never deinitialised.
    auto *self = qv_obj_malloc_with_finaliser(gifio_ondiskgif_t, &gifio_ondiskgif_type);
    // construct can raise after the object exists, and the collector will still run __del__ on it
    // later. Both pointers are therefore nulled first, so that cleanup does not meet stray values.
    self->gif = nullptr;
    self->bitmap = nullptr;
    shared_module_gifio_ondiskgif_construct(self, file, args[ARG_use_palette].u_bool);
    return QV_OBJ_FROM_PTR(self);
}

// The size is read from the bitmap, not from a field of the player, so the live() check has to
// come first.
qv_obj_t ondiskgif_get_width(qv_obj_t self_in) {
    return QV_OBJ_NEW_SMALL_INT(live(self_in)->bitmap->width);
}
QV_DEFINE_CONST_FUN_OBJ_1(ondiskgif_get_width_obj, ondiskgif_get_width);
QV_PROPERTY_GETTER(ondiskgif_width_obj, &ondiskgif_get_width_obj);

qv_obj_t ondiskgif_get_height(qv_obj_t self_in) {
    return QV_OBJ_NEW_SMALL_INT(live(self_in)->bitmap->height);
}
QV_DEFINE_CONST_FUN_OBJ_1(ondiskgif_get_height_obj, ondiskgif_get_height);
QV_PROPERTY_GETTER(ondiskgif_height_obj, &ondiskgif_get_height_obj);

// Hands out the player's own Bitmap and not a copy, so a caller who keeps it sees later frames
// appear in it.
qv_obj_t ondiskgif_get_bitmap(qv_obj_t self_in) {
    return QV_OBJ_FROM_PTR(live(self_in)->bitmap);
}
QV_DEFINE_CONST_FUN_OBJ_1(ondiskgif_get_bitmap_obj, ondiskgif_get_bitmap);
QV_PROPERTY_GETTER(ondiskgif_bitmap_obj, &ondiskgif_get_bitmap_obj);

// A null palette pointer becomes None, so Python code can test whether the player has one.
qv_obj_t ondiskgif_get_palette(qv_obj_t self_in) {
    gifio_ondiskgif_t *self = live(self_in);
    return self->palette == nullptr ? qv_const_none : QV_OBJ_FROM_PTR(self->palette);
}
QV_DEFINE_CONST_FUN_OBJ_1(ondiskgif_get_palette_obj, ondiskgif_get_palette);
QV_PROPERTY_GETTER(ondiskgif_palette_obj, &ondiskgif_get_palette_obj);

// Reads a count already stored in the player; no frame is decoded for it.
qv_obj_t ondiskgif_get_frame_count(qv_obj_t self_in) {
    return QV_OBJ_NEW_SMALL_INT(live(self_in)->frame_count);
}
QV_DEFINE_CONST_FUN_OBJ_1(ondiskgif_get_frame_count_obj, ondiskgif_get_frame_count);
QV_PROPERTY_GETTER(ondiskgif_frame_count_obj, &ondiskgif_get_frame_count_obj);

// Stored in milliseconds like the two delays below, and converted on each read.
qv_obj_t ondiskgif_get_duration(qv_obj_t self_in) {
    return seconds(live(self_in)->duration);
}
QV_DEFINE_CONST_FUN_OBJ_1(ondiskgif_get_duration_obj, ondiskgif_get_duration);
QV_PROPERTY_GETTER(ondiskgif_duration_obj, &ondiskgif_get_duration_obj);

qv_obj_t ondiskgif_get_min_delay(qv_obj_t self_in) {
    return seconds(live(self_in)->min_delay);
}
QV_DEFINE_CONST_FUN_OBJ_1(ondiskgif_get_min_delay_obj, ondiskgif_get_min_delay);
QV_PROPERTY_GETTER(ondiskgif_min_delay_obj, &ondiskgif_get_min_delay_obj);

qv_obj_t ondiskgif_get_max_delay(qv_obj_t self_in) {
    return seconds(live(self_in)->max_delay);
}
QV_DEFINE_CONST_FUN_OBJ_1(ondiskgif_get_max_delay_obj, ondiskgif_get_max_delay);
QV_PROPERTY_GETTER(ondiskgif_max_delay_obj, &ondiskgif_get_max_delay_obj);

// The shared function advances the player and returns a time in milliseconds, which is given to
// Python as seconds. A caller can sleep for that long before asking for the next frame.
qv_obj_t ondiskgif_next_frame(qv_obj_t self_in) {
    return seconds(shared_module_gifio_ondiskgif_next_frame(live(self_in)));
}
QV_DEFINE_CONST_FUN_OBJ_1(ondiskgif_next_frame_obj, ondiskgif_next_frame);

// Passes self on without the live() check, so calling it after a with block has ended raises
// nothing here.
qv_obj_t ondiskgif_deinit(qv_obj_t self_in) {
    shared_module_gifio_ondiskgif_deinit(static_cast<gifio_ondiskgif_t *>(QV_OBJ_TO_PTR(self_in)));
    return qv_const_none;
}
QV_DEFINE_CONST_FUN_OBJ_1(ondiskgif_deinit_obj, ondiskgif_deinit);

// Run by the garbage collector, when other heap objects such as the bitmap or the file may already
// have been swept. It therefore calls close_library rather than the full deinit, and new cleanup
// added here must not follow pointers to collected objects.
qv_obj_t ondiskgif_del(qv_obj_t self_in) {
    shared_module_gifio_ondiskgif_close_library(static_cast<gifio_ondiskgif_t *>(QV_OBJ_TO_PTR(self_in)));
    return qv_const_none;
}
QV_DEFINE_CONST_FUN_OBJ_1(ondiskgif_del_obj, ondiskgif_del);

QV_DEFINE_CONST_FUN_OBJ_1(ondiskgif_enter_obj, qv_identity);

// The __del__ entry is what the finaliser looks up; without it the allocation with a finaliser in
// make_new would have no effect.
const qv_rom_map_elem_t ondiskgif_locals_table[] = {
    {QV_ROM_QSTR(QV_QSTR_width), QV_ROM_PTR(&ondiskgif_width_obj)},
    {QV_ROM_QSTR(QV_QSTR_height), QV_ROM_PTR(&ondiskgif_height_obj)},
    {QV_ROM_QSTR(QV_QSTR_bitmap), QV_ROM_PTR(&ondiskgif_bitmap_obj)},
    {QV_ROM_QSTR(QV_QSTR_palette), QV_ROM_PTR(&ondiskgif_palette_obj)},
    {QV_ROM_QSTR(QV_QSTR_frame_count), QV_ROM_PTR(&ondiskgif_frame_count_obj)},
    {QV_ROM_QSTR(QV_QSTR_duration), QV_ROM_PTR(&ondiskgif_duration_obj)},
    {QV_ROM_QSTR(QV_QSTR_min_delay), QV_ROM_PTR(&ondiskgif_min_delay_obj)},
    {QV_ROM_QSTR(QV_QSTR_max_delay), QV_ROM_PTR(&ondiskgif_max_delay_obj)},
    {QV_ROM_QSTR(QV_QSTR_next_frame), QV_ROM_PTR(&ondiskgif_next_frame_obj)},
    {QV_ROM_QSTR(QV_QSTR_deinit), QV_ROM_PTR(&ondiskgif_deinit_obj)},
    {QV_ROM_QSTR(QV_QSTR___del__), QV_ROM_PTR(&ondiskgif_del_obj)},
    {QV_ROM_QSTR(QV_QSTR___enter__), QV_ROM_PTR(&ondiskgif_enter_obj)},
    {QV_ROM_QSTR(QV_QSTR___exit__), QV_ROM_PTR(&default___exit___obj)},
};
QV_DEFINE_CONST_DICT(ondiskgif_locals_dict, ondiskgif_locals_table);

} // namespace

// The special accessors flag makes attribute lookup run the property getters in the table. Without
// it, reading width would give the property object and not a number.
QV_DEFINE_CONST_OBJ_TYPE(gifio_ondiskgif_type, QV_QSTR_OnDiskGif, QV_TYPE_FLAG_SPECIAL_ACCESSORS, make_new, ondiskgif_make_new,
                         locals_dict, &ondiskgif_locals_dict);

#endif
