// The gifio module's globals.
#include "shared-bindings/gifio/__init__.h"

#if TW_LIBRARY_GIFLIB

#include "shared-module/gifio/GifWriter.h"

// What Python sees after import gifio. A new class needs an entry here, and its type object must
// exist whenever TW_LIBRARY_GIFLIB is set.
static const qv_rom_map_elem_t gifio_module_globals_table[] = {
    {QV_ROM_QSTR(QV_QSTR___name__), QV_ROM_QSTR(QV_QSTR_gifio)},
    {QV_ROM_QSTR(QV_QSTR_GifWriter), QV_ROM_PTR(&gifio_gifwriter_type)},
    {QV_ROM_QSTR(QV_QSTR_OnDiskGif), QV_ROM_PTR(&gifio_ondiskgif_type)},
};
static QV_DEFINE_CONST_DICT(gifio_module_globals, gifio_module_globals_table);
QV_DEFINE_CONST_MODULE(gifio_module, gifio_module_globals);

#endif
