// The digitalio module and its enumerations.
#include "shared-bindings/digitalio/enums.h"

#include "py/runtime.h"
#include "shared-bindings/digitalio/DigitalInOut.h"

// Builds the digitalio module from constant tables. Each enumeration is put together in the same
// order: value objects that pair a Python name with the C++ enumerator from DigitalInOut.h, a name
// table over those objects, then the type that uses the table. The module's globals come last and
// publish the three types beside DigitalInOut, so Python code and the native calls agree on what
// each constant means.
TW_ENUM_VALUE(digitalio_direction, INPUT, QV_QSTR_INPUT, DIRECTION_INPUT);
TW_ENUM_VALUE(digitalio_direction, OUTPUT, QV_QSTR_OUTPUT, DIRECTION_OUTPUT);
static const qv_rom_map_elem_t digitalio_direction_locals_table[] = {
    TW_ENUM_ENTRY(digitalio_direction, INPUT, QV_QSTR_INPUT),
    TW_ENUM_ENTRY(digitalio_direction, OUTPUT, QV_QSTR_OUTPUT),
};
TW_DEFINE_ENUM_TYPE(digitalio_direction, QV_QSTR_digitalio, QV_QSTR_Direction, digitalio_direction_locals_table);

TW_ENUM_VALUE(digitalio_drive_mode, PUSH_PULL, QV_QSTR_PUSH_PULL, DRIVE_MODE_PUSH_PULL);
TW_ENUM_VALUE(digitalio_drive_mode, OPEN_DRAIN, QV_QSTR_OPEN_DRAIN, DRIVE_MODE_OPEN_DRAIN);
static const qv_rom_map_elem_t digitalio_drive_mode_locals_table[] = {
    TW_ENUM_ENTRY(digitalio_drive_mode, PUSH_PULL, QV_QSTR_PUSH_PULL),
    TW_ENUM_ENTRY(digitalio_drive_mode, OPEN_DRAIN, QV_QSTR_OPEN_DRAIN),
};
TW_DEFINE_ENUM_TYPE(digitalio_drive_mode, QV_QSTR_digitalio, QV_QSTR_DriveMode, digitalio_drive_mode_locals_table);

// PULL_NONE gets no value object: scripts express "no pull" with None, which validate_pull accepts
// beside these two members.
TW_ENUM_VALUE(digitalio_pull, UP, QV_QSTR_UP, PULL_UP);
TW_ENUM_VALUE(digitalio_pull, DOWN, QV_QSTR_DOWN, PULL_DOWN);
static const qv_rom_map_elem_t digitalio_pull_locals_table[] = {
    TW_ENUM_ENTRY(digitalio_pull, UP, QV_QSTR_UP),
    TW_ENUM_ENTRY(digitalio_pull, DOWN, QV_QSTR_DOWN),
};
TW_DEFINE_ENUM_TYPE(digitalio_pull, QV_QSTR_digitalio, QV_QSTR_Pull, digitalio_pull_locals_table);

// A type defined above becomes reachable from Python only through its row here, so a new
// enumeration needs a row as well.
static const qv_rom_map_elem_t digitalio_module_globals_table[] = {
    {QV_ROM_QSTR(QV_QSTR___name__), QV_ROM_QSTR(QV_QSTR_digitalio)},
    {QV_ROM_QSTR(QV_QSTR_DigitalInOut), QV_ROM_PTR(&digitalio_digitalinout_type)},
    {QV_ROM_QSTR(QV_QSTR_Direction), QV_ROM_PTR(&digitalio_direction_type)},
    {QV_ROM_QSTR(QV_QSTR_DriveMode), QV_ROM_PTR(&digitalio_drive_mode_type)},
    {QV_ROM_QSTR(QV_QSTR_Pull), QV_ROM_PTR(&digitalio_pull_type)},
};
static QV_DEFINE_CONST_DICT(digitalio_module_globals, digitalio_module_globals_table);
QV_DEFINE_CONST_MODULE(digitalio_module, digitalio_module_globals);
