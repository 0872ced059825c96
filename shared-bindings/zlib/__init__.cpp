// The zlib module's Python face.
#include "py/runtime.h"

#include "shared-bindings/zlib/__init__.h"

// decompress(data, wbits=0, bufsize=0): bufsize is accepted and not needed.
static qv_obj_t zlib_decompress(size_t n_args, const qv_obj_t *args) {
    qv_buffer_info_t info;
    qv_get_buffer_raise(args[0], &info, QV_BUFFER_READ);
    // An omitted wbits becomes 0, which falls in the range that expects a zlib header, so bare
    // DEFLATE or gzip data need the argument.
    qv_int_t wbits = n_args > 1 ? qv_obj_get_int(args[1]) : 0;
    return common_hal_zlib_decompress((const byte *)info.buf, info.len, wbits);
}
// Three arguments are let through for bufsize's sake; args[2] is never read, so its value has no
// effect.
static QV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(zlib_decompress_obj, 1, 3, zlib_decompress);

static const qv_rom_map_elem_t zlib_globals_table[] = {
    {QV_ROM_QSTR(QV_QSTR___name__), QV_ROM_QSTR(QV_QSTR_zlib)},
    {QV_ROM_QSTR(QV_QSTR_decompress), QV_ROM_PTR(&zlib_decompress_obj)},
};
static QV_DEFINE_CONST_DICT(zlib_globals, zlib_globals_table);
QV_DEFINE_CONST_MODULE(zlib_module, zlib_globals);
