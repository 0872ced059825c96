// displayio.OnDiskBitmap's Python face.
#include "shared-module/displayio/OnDiskBitmap.h"

#include "extmod/vfs.h"
#include "py/runtime.h"
#include "py/stream.h"

namespace {

// Creates OnDiskBitmap objects from a path or an already open binary stream, and lets Python read
// their width, height and pixel shader. The constructor turns either argument into one stream
// object, checks it and hands it to the shared module's construct call. After that the getters
// only unwrap self through bitmap_of and ask the shared module for the value. The properties are
// built with getters alone, so the locals table gives Python no way to assign them.
displayio_ondiskbitmap_t *bitmap_of(qv_obj_t self_in) {
    return static_cast<displayio_ondiskbitmap_t *>(QV_OBJ_TO_PTR(self_in));
}

qv_obj_t ondiskbitmap_make_new(const qv_obj_type_t *type, size_t n_args, size_t n_kw, const qv_obj_t *args) {
    qv_arg_check_num_sig(n_args, n_kw, QV_OBJ_FUN_MAKE_SIG(1, 1, false));
    qv_obj_t file = args[0];
    // A string is opened with mode rb by calling the VFS open function, and the result replaces
    // file. The check below then treats a path and a caller's own stream alike.
    if (qv_obj_is_str(file)) {
        qv_obj_t open_args[2] = {file, QV_OBJ_NEW_QSTR(QV_QSTR_rb)};
        file = qv_call_function_n_kw(QV_OBJ_FROM_PTR(&qv_vfs_open_obj), 2, 0, open_args);
    }
    // A file opened in binary mode (or any binary stream that can seek).
    const qv_stream_p_t *stream = qv_get_stream(file);
    // The null test must come first, as the later tests read fields through the pointer. A text
    // stream is refused even if it can be read.
    if (stream == nullptr || stream->is_text || stream->read == nullptr || stream->ioctl == nullptr) {
        qv_raise_TypeError_varg(QV_ERROR_TEXT("%q must be of type %q or %q, not %q"), QV_QSTR_file, QV_QSTR_str,
                                QV_QSTR_FileIO, qv_obj_get_type_qstr(file));
    }
    // Allocation waits until the stream has passed, so a bad argument creates no bitmap object.
    auto *self = qv_obj_malloc(displayio_ondiskbitmap_t, &displayio_ondiskbitmap_type);
    common_hal_displayio_ondiskbitmap_construct(self, file);
    return QV_OBJ_FROM_PTR(self);
}

qv_obj_t ondiskbitmap_get_width(qv_obj_t self_in) {
    return QV_OBJ_NEW_SMALL_INT(common_hal_displayio_ondiskbitmap_get_width(bitmap_of(self_in)));
}
QV_DEFINE_CONST_FUN_OBJ_1(ondiskbitmap_get_width_obj, ondiskbitmap_get_width);
QV_PROPERTY_GETTER(ondiskbitmap_width_obj, &ondiskbitmap_get_width_obj);

qv_obj_t ondiskbitmap_get_height(qv_obj_t self_in) {
    return QV_OBJ_NEW_SMALL_INT(common_hal_displayio_ondiskbitmap_get_height(bitmap_of(self_in)));
}
QV_DEFINE_CONST_FUN_OBJ_1(ondiskbitmap_get_height_obj, ondiskbitmap_get_height);
QV_PROPERTY_GETTER(ondiskbitmap_height_obj, &ondiskbitmap_get_height_obj);

qv_obj_t ondiskbitmap_get_pixel_shader(qv_obj_t self_in) {
    return common_hal_displayio_ondiskbitmap_get_pixel_shader(bitmap_of(self_in));
}
QV_DEFINE_CONST_FUN_OBJ_1(ondiskbitmap_get_pixel_shader_obj, ondiskbitmap_get_pixel_shader);
QV_PROPERTY_GETTER(ondiskbitmap_pixel_shader_obj, &ondiskbitmap_get_pixel_shader_obj);

const qv_rom_map_elem_t ondiskbitmap_locals_table[] = {
    {QV_ROM_QSTR(QV_QSTR_height), QV_ROM_PTR(&ondiskbitmap_height_obj)},
    {QV_ROM_QSTR(QV_QSTR_pixel_shader), QV_ROM_PTR(&ondiskbitmap_pixel_shader_obj)},
    {QV_ROM_QSTR(QV_QSTR_width), QV_ROM_PTR(&ondiskbitmap_width_obj)},
};
QV_DEFINE_CONST_DICT(ondiskbitmap_locals_dict, ondiskbitmap_locals_table);

} // namespace

QV_DEFINE_CONST_OBJ_TYPE(displayio_ondiskbitmap_type, QV_QSTR_OnDiskBitmap, QV_TYPE_FLAG_SPECIAL_ACCESSORS, make_new,
                         ondiskbitmap_make_new, locals_dict, &ondiskbitmap_locals_dict);
