// The displayio module: bitmaps, palettes, colour converters and the scene
// graph that displays draw.
#include "shared-bindings/displayio/__init__.h"

#include "shared-module/displayio/Bitmap.h"
#include "shared-module/displayio/ColorConverter.h"
#include "shared-module/displayio/Group.h"
#include "shared-module/displayio/OnDiskBitmap.h"
#include "shared-module/displayio/Palette.h"
#include "shared-module/displayio/TileGrid.h"
#include "shared-module/displayio/colorspace.h"
#include "supervisor/shared/terminal.h"
#include "supervisor/shared/display.h"

// Assembles the displayio module that Python imports, and defines its Colorspace enumeration. Each
// enum value becomes an object that ties a Python name to a native color space constant; a table
// gathers these objects and the enum type is built from it. The module's globals table then lists
// that type beside the bitmap, palette, group and grid types defined elsewhere. The one function
// added here releases the displays.
TW_ENUM_VALUE(displayio_colorspace, RGB888, QV_QSTR_RGB888, DISPLAYIO_COLORSPACE_RGB888);
TW_ENUM_VALUE(displayio_colorspace, RGB565, QV_QSTR_RGB565, DISPLAYIO_COLORSPACE_RGB565);
TW_ENUM_VALUE(displayio_colorspace, RGB565_SWAPPED, QV_QSTR_RGB565_SWAPPED, DISPLAYIO_COLORSPACE_RGB565_SWAPPED);
TW_ENUM_VALUE(displayio_colorspace, RGB555, QV_QSTR_RGB555, DISPLAYIO_COLORSPACE_RGB555);
TW_ENUM_VALUE(displayio_colorspace, RGB555_SWAPPED, QV_QSTR_RGB555_SWAPPED, DISPLAYIO_COLORSPACE_RGB555_SWAPPED);
TW_ENUM_VALUE(displayio_colorspace, BGR565, QV_QSTR_BGR565, DISPLAYIO_COLORSPACE_BGR565);
TW_ENUM_VALUE(displayio_colorspace, BGR565_SWAPPED, QV_QSTR_BGR565_SWAPPED, DISPLAYIO_COLORSPACE_BGR565_SWAPPED);
TW_ENUM_VALUE(displayio_colorspace, BGR555, QV_QSTR_BGR555, DISPLAYIO_COLORSPACE_BGR555);
TW_ENUM_VALUE(displayio_colorspace, BGR555_SWAPPED, QV_QSTR_BGR555_SWAPPED, DISPLAYIO_COLORSPACE_BGR555_SWAPPED);
TW_ENUM_VALUE(displayio_colorspace, L8, QV_QSTR_L8, DISPLAYIO_COLORSPACE_L8);

// A color space needs both its value above and its row here: the value creates the object, and the
// row lets Python find it by name. The tag and qstr in a row must repeat those of the value.
static const qv_rom_map_elem_t displayio_colorspace_locals_table[] = {
    TW_ENUM_ENTRY(displayio_colorspace, RGB888, QV_QSTR_RGB888),
    TW_ENUM_ENTRY(displayio_colorspace, RGB565, QV_QSTR_RGB565),
    TW_ENUM_ENTRY(displayio_colorspace, RGB565_SWAPPED, QV_QSTR_RGB565_SWAPPED),
    TW_ENUM_ENTRY(displayio_colorspace, RGB555, QV_QSTR_RGB555),
    TW_ENUM_ENTRY(displayio_colorspace, RGB555_SWAPPED, QV_QSTR_RGB555_SWAPPED),
    TW_ENUM_ENTRY(displayio_colorspace, BGR565, QV_QSTR_BGR565),
    TW_ENUM_ENTRY(displayio_colorspace, BGR565_SWAPPED, QV_QSTR_BGR565_SWAPPED),
    TW_ENUM_ENTRY(displayio_colorspace, BGR555, QV_QSTR_BGR555),
    TW_ENUM_ENTRY(displayio_colorspace, BGR555_SWAPPED, QV_QSTR_BGR555_SWAPPED),
    TW_ENUM_ENTRY(displayio_colorspace, L8, QV_QSTR_L8),
};
// Named Colorspace, as programs spell the module global, so that members
// print as displayio.Colorspace.RGB565.
TW_DEFINE_ENUM_TYPE(displayio_colorspace, QV_QSTR_displayio, QV_QSTR_Colorspace, displayio_colorspace_locals_table);

// A thin wrapper: the shared call does the releasing, and None is returned because a Python
// function has to yield an object.
static qv_obj_t displayio_release_displays() {
    common_hal_displayio_release_displays();
    return qv_const_none;
}
static QV_DEFINE_CONST_FUN_OBJ_0(displayio_release_displays_obj, displayio_release_displays);

// Most rows point to types, which Python calls to make objects. The terminal row points to one
// existing group instead, so every program that reads it gets the same object.
static const qv_rom_map_elem_t displayio_module_globals_table[] = {
    {QV_ROM_QSTR(QV_QSTR___name__), QV_ROM_QSTR(QV_QSTR_displayio)},
    {QV_ROM_QSTR(QV_QSTR_Bitmap), QV_ROM_PTR(&displayio_bitmap_type)},
    {QV_ROM_QSTR(QV_QSTR_ColorConverter), QV_ROM_PTR(&displayio_colorconverter_type)},
    {QV_ROM_QSTR(QV_QSTR_Colorspace), QV_ROM_PTR(&displayio_colorspace_type)},
    {QV_ROM_QSTR(QV_QSTR_Group), QV_ROM_PTR(&displayio_group_type)},
    {QV_ROM_QSTR(QV_QSTR_OnDiskBitmap), QV_ROM_PTR(&displayio_ondiskbitmap_type)},
    {QV_ROM_QSTR(QV_QSTR_Palette), QV_ROM_PTR(&displayio_palette_type)},
    {QV_ROM_QSTR(QV_QSTR_TileGrid), QV_ROM_PTR(&displayio_tilegrid_type)},
    {QV_ROM_QSTR(QV_QSTR_release_displays), QV_ROM_PTR(&displayio_release_displays_obj)},
    {QV_ROM_QSTR(QV_QSTR_TARNWICK_TERMINAL), QV_ROM_PTR(&supervisor_terminal_group)},
};
static QV_DEFINE_CONST_DICT(displayio_module_globals, displayio_module_globals_table);
// Not static, unlike the dictionary above: the header declares the module extern so that other
// files can refer to it.
QV_DEFINE_CONST_MODULE(displayio_module, displayio_module_globals);
