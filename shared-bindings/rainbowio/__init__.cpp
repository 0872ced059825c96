/*
 * Adapts colorwheel for Python: the position is read as a float, so ints and floats both work, and
 * the packed colour from common_hal_rainbowio_colorwheel comes back as a small int.
 */
#include "py/runtime.h"

#include "shared-bindings/rainbowio/__init__.h"

static qv_obj_t rainbowio_colorwheel(qv_obj_t pos) {
    return QV_OBJ_NEW_SMALL_INT(common_hal_rainbowio_colorwheel(qv_obj_get_float(pos)));
}
static QV_DEFINE_CONST_FUN_OBJ_1(rainbowio_colorwheel_obj, rainbowio_colorwheel);

static const qv_rom_map_elem_t rainbowio_globals_table[] = {
    {QV_ROM_QSTR(QV_QSTR___name__), QV_ROM_QSTR(QV_QSTR_rainbowio)},
    {QV_ROM_QSTR(QV_QSTR_colorwheel), QV_ROM_PTR(&rainbowio_colorwheel_obj)},
};
static QV_DEFINE_CONST_DICT(rainbowio_globals, rainbowio_globals_table);
QV_DEFINE_CONST_MODULE(rainbowio_module, rainbowio_globals);
