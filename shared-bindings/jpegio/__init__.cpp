// The jpegio module's globals.
#include "shared-bindings/jpegio/__init__.h"

#if TW_LIBRARY_JPEG

#include "shared-module/jpegio/JpegDecoder.h"

// What Python sees after import jpegio. The table refers to the decoder's type, so both are built
// under the same TW_LIBRARY_JPEG condition.
static const qv_rom_map_elem_t jpegio_module_globals_table[] = {
    {QV_ROM_QSTR(QV_QSTR___name__), QV_ROM_QSTR(QV_QSTR_jpegio)},
    {QV_ROM_QSTR(QV_QSTR_JpegDecoder), QV_ROM_PTR(&jpegio_jpegdecoder_type)},
};
static QV_DEFINE_CONST_DICT(jpegio_module_globals, jpegio_module_globals_table);
QV_DEFINE_CONST_MODULE(jpegio_module, jpegio_module_globals);

#endif
