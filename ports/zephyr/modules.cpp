// The board's own built-in modules, beside the interpreter's: drive, USB,
// supervisor and hardware modules. Only build/tarnwick links this table.
#include "py/builtin.h"
#include "shared-bindings/aesio/__init__.h"
#include "shared-bindings/board/__init__.h"
#include "shared-bindings/busio/__init__.h"
#include "shared-module/busdisplay/BusDisplay.h"
#include "shared-bindings/digitalio/enums.h"
#include "shared-bindings/bitmapfilter/__init__.h"
#include "shared-bindings/bitmaptools/__init__.h"
#include "shared-bindings/displayio/__init__.h"
#include "shared-bindings/epaperdisplay/__init__.h"
#include "shared-bindings/fontio/__init__.h"
#include "shared-bindings/getpass/__init__.h"
#include "shared-bindings/gifio/__init__.h"
#include "shared-bindings/hashlib/__init__.h"
#include "shared-bindings/lvfontio/__init__.h"
#include "shared-module/fourwire/FourWire.h"
#include "shared-module/framebufferio/FramebufferDisplay.h"
#include "shared-module/i2cdisplaybus/I2CDisplayBus.h"
#include "shared-bindings/jpegio/__init__.h"
#include "shared-bindings/microcontroller/__init__.h"
#include "shared-bindings/msgpack/__init__.h"
#include "shared-bindings/os/__init__.h"
#include "shared-bindings/rainbowio/__init__.h"
#include "shared-bindings/random/__init__.h"
#include "shared-bindings/rotaryio/IncrementalEncoder.h"
#include "shared-bindings/storage/__init__.h"
#include "shared-bindings/supervisor/__init__.h"
#include "shared-bindings/terminalio/__init__.h"
#include "shared-module/tilepalettemapper/TilePaletteMapper.h"
#include "shared-bindings/time/__init__.h"
#include "shared-module/sdcardio/SDCard.h"
#include "shared-module/sharpdisplay/SharpMemoryFramebuffer.h"
#include "shared-bindings/usb_cdc/__init__.h"
#include "shared-bindings/vectorio/__init__.h"
#include "shared-bindings/warnings/__init__.h"
#include "shared-bindings/zlib/__init__.h"
#include "shared-module/vendrake_bus_device/devices.h"

// ports/zephyr/testhooks.cpp: answers an import only in a test run.
extern const qv_obj_module_t testhooks_module;

// Pairs each import name with the address of its module object. The key is the name a script
// imports, and it matches the object's name without its _module ending, except for _testhooks,
// whose object has no leading underscore. To add a module, include the header that declares its
// object, or declare it extern as done above for testhooks_module, and add a row here. Rows are
// kept in alphabetical order with _testhooks first. As in the pin table, each QV_QSTR_ name is
// spelled out in full, which the scan of the source text for names relies on; rows generated by a
// macro would hide them.
static const qv_rom_map_elem_t port_builtin_module_table[] = {
    {QV_ROM_QSTR(QV_QSTR__testhooks), QV_ROM_PTR(&testhooks_module)},
    {QV_ROM_QSTR(QV_QSTR_aesio), QV_ROM_PTR(&aesio_module)},
    {QV_ROM_QSTR(QV_QSTR_bitmapfilter), QV_ROM_PTR(&bitmapfilter_module)},
    {QV_ROM_QSTR(QV_QSTR_bitmaptools), QV_ROM_PTR(&bitmaptools_module)},
    {QV_ROM_QSTR(QV_QSTR_board), QV_ROM_PTR(&board_module)},
    {QV_ROM_QSTR(QV_QSTR_busdisplay), QV_ROM_PTR(&busdisplay_module)},
    {QV_ROM_QSTR(QV_QSTR_busio), QV_ROM_PTR(&busio_module)},
    {QV_ROM_QSTR(QV_QSTR_digitalio), QV_ROM_PTR(&digitalio_module)},
    {QV_ROM_QSTR(QV_QSTR_displayio), QV_ROM_PTR(&displayio_module)},
    {QV_ROM_QSTR(QV_QSTR_epaperdisplay), QV_ROM_PTR(&epaperdisplay_module)},
    {QV_ROM_QSTR(QV_QSTR_fontio), QV_ROM_PTR(&fontio_module)},
    {QV_ROM_QSTR(QV_QSTR_fourwire), QV_ROM_PTR(&fourwire_module)},
    {QV_ROM_QSTR(QV_QSTR_framebufferio), QV_ROM_PTR(&framebufferio_module)},
    {QV_ROM_QSTR(QV_QSTR_getpass), QV_ROM_PTR(&getpass_module)},
    {QV_ROM_QSTR(QV_QSTR_gifio), QV_ROM_PTR(&gifio_module)},
    {QV_ROM_QSTR(QV_QSTR_hashlib), QV_ROM_PTR(&hashlib_module)},
    {QV_ROM_QSTR(QV_QSTR_i2cdisplaybus), QV_ROM_PTR(&i2cdisplaybus_module)},
    {QV_ROM_QSTR(QV_QSTR_jpegio), QV_ROM_PTR(&jpegio_module)},
    {QV_ROM_QSTR(QV_QSTR_lvfontio), QV_ROM_PTR(&lvfontio_module)},
    {QV_ROM_QSTR(QV_QSTR_microcontroller), QV_ROM_PTR(&microcontroller_module)},
    {QV_ROM_QSTR(QV_QSTR_msgpack), QV_ROM_PTR(&msgpack_module)},
    {QV_ROM_QSTR(QV_QSTR_os), QV_ROM_PTR(&os_module)},
    {QV_ROM_QSTR(QV_QSTR_rainbowio), QV_ROM_PTR(&rainbowio_module)},
    {QV_ROM_QSTR(QV_QSTR_random), QV_ROM_PTR(&random_module)},
    {QV_ROM_QSTR(QV_QSTR_rotaryio), QV_ROM_PTR(&rotaryio_module)},
    {QV_ROM_QSTR(QV_QSTR_sdcardio), QV_ROM_PTR(&sdcardio_module)},
    {QV_ROM_QSTR(QV_QSTR_sharpdisplay), QV_ROM_PTR(&sharpdisplay_module)},
    {QV_ROM_QSTR(QV_QSTR_storage), QV_ROM_PTR(&storage_module)},
    {QV_ROM_QSTR(QV_QSTR_supervisor), QV_ROM_PTR(&supervisor_module)},
    {QV_ROM_QSTR(QV_QSTR_terminalio), QV_ROM_PTR(&terminalio_module)},
    {QV_ROM_QSTR(QV_QSTR_tilepalettemapper), QV_ROM_PTR(&tilepalettemapper_module)},
    {QV_ROM_QSTR(QV_QSTR_time), QV_ROM_PTR(&time_module)},
    {QV_ROM_QSTR(QV_QSTR_usb_cdc), QV_ROM_PTR(&usb_cdc_module)},
    {QV_ROM_QSTR(QV_QSTR_vectorio), QV_ROM_PTR(&vectorio_module)},
    {QV_ROM_QSTR(QV_QSTR_vendrake_bus_device), QV_ROM_PTR(&vendrake_bus_device_module)},
    {QV_ROM_QSTR(QV_QSTR_warnings), QV_ROM_PTR(&warnings_module)},
    {QV_ROM_QSTR(QV_QSTR_zlib), QV_ROM_PTR(&zlib_module)},
};
// Wraps the rows as a constant dictionary. The number of entries is not written here, unlike the
// tuple behind os.uname with its explicit 5, so a new row needs no change on this line. No module
// object is built from it, in contrast to the pin table: the dictionary is a list of modules, not
// the contents of one. The table is const and holds only addresses, so a module cannot be added or
// removed at run time through it; that takes a new build.
QV_DEFINE_CONST_DICT(qv_port_builtin_module_map, port_builtin_module_table);
