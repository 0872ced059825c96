// The QEMU board's own built-in modules, beside the interpreter's:
// the portable modules (it has no drive or hardware modules).
#include "py/builtin.h"
#include "shared-bindings/aesio/__init__.h"
#include "shared-bindings/bitmaptools/__init__.h"
#include "shared-bindings/displayio/__init__.h"
#include "shared-bindings/getpass/__init__.h"
#include "shared-bindings/hashlib/__init__.h"
#include "shared-bindings/msgpack/__init__.h"
#include "shared-bindings/rainbowio/__init__.h"
#include "shared-bindings/random/__init__.h"
#include "shared-module/tilepalettemapper/TilePaletteMapper.h"
#include "shared-bindings/warnings/__init__.h"
#include "shared-bindings/zlib/__init__.h"
#include "shared-bindings/bitmapfilter/__init__.h"
#include "shared-bindings/fontio/__init__.h"
#include "shared-bindings/lvfontio/__init__.h"
#include "shared-bindings/terminalio/__init__.h"
#include "shared-bindings/vectorio/__init__.h"

// Pairs each module's interned name with the address of its module object, as constant data with
// no code to run at start-up. The table feeds the dict defined below it, so a lookup of the name
// zlib, for example, ends at zlib_module. A module joins the board by an entry here plus the
// header that declares its object; the header alone adds nothing to the table. The entries stand
// in alphabetical order, unlike the includes.
static const qv_rom_map_elem_t port_builtin_module_table[] = {
    {QV_ROM_QSTR(QV_QSTR_aesio), QV_ROM_PTR(&aesio_module)},
    {QV_ROM_QSTR(QV_QSTR_bitmapfilter), QV_ROM_PTR(&bitmapfilter_module)},
    {QV_ROM_QSTR(QV_QSTR_bitmaptools), QV_ROM_PTR(&bitmaptools_module)},
    {QV_ROM_QSTR(QV_QSTR_displayio), QV_ROM_PTR(&displayio_module)},
    {QV_ROM_QSTR(QV_QSTR_fontio), QV_ROM_PTR(&fontio_module)},
    {QV_ROM_QSTR(QV_QSTR_getpass), QV_ROM_PTR(&getpass_module)},
    {QV_ROM_QSTR(QV_QSTR_hashlib), QV_ROM_PTR(&hashlib_module)},
    {QV_ROM_QSTR(QV_QSTR_lvfontio), QV_ROM_PTR(&lvfontio_module)},
    {QV_ROM_QSTR(QV_QSTR_msgpack), QV_ROM_PTR(&msgpack_module)},
    {QV_ROM_QSTR(QV_QSTR_rainbowio), QV_ROM_PTR(&rainbowio_module)},
    {QV_ROM_QSTR(QV_QSTR_random), QV_ROM_PTR(&random_module)},
    {QV_ROM_QSTR(QV_QSTR_terminalio), QV_ROM_PTR(&terminalio_module)},
    {QV_ROM_QSTR(QV_QSTR_tilepalettemapper), QV_ROM_PTR(&tilepalettemapper_module)},
    {QV_ROM_QSTR(QV_QSTR_vectorio), QV_ROM_PTR(&vectorio_module)},
    {QV_ROM_QSTR(QV_QSTR_warnings), QV_ROM_PTR(&warnings_module)},
    {QV_ROM_QSTR(QV_QSTR_zlib), QV_ROM_PTR(&zlib_module)},
};
// Wraps the table as a constant dict. The table is static, so its name means nothing to other
// sources, and this dict is what carries the entries. It has to come after the table, whose
// complete array it takes.
QV_DEFINE_CONST_DICT(qv_port_builtin_module_map, port_builtin_module_table);
