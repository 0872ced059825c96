// Module usb_cdc: the Serial type, the ports USB started with, and the
// switches boot.py sets for the next start.
#include "shared-bindings/usb_cdc/__init__.h"

#include "py/argcheck.h"
#include "py/runtime.h"
#include "shared-bindings/usb_cdc/Serial.h"

namespace {

// Records which USB serial ports the next start should offer, and publishes the ports of the
// current one. The two Python functions only pass their switches to the common layer and leave the
// module's console and data entries as they are. Those entries change through usb_cdc_set_ports,
// which writes straight into the globals table that the module's dictionary is built on.
qv_obj_t usb_cdc_disable(void) {
    common_hal_usb_cdc_disable();
    return qv_const_none;
}
QV_DEFINE_CONST_FUN_OBJ_0(usb_cdc_disable_obj, usb_cdc_disable);

qv_obj_t usb_cdc_enable(size_t n_args, const qv_obj_t *pos_args, qv_map_t *kw_args) {
    enum { ARG_console, ARG_data };
    // Rows are in the order of the enum above, which indexes the parsed values. A bare enable()
    // asks for the console port without the data port.
    static const qv_arg_t allowed_args[] = {
        {QV_QSTR_console, QV_ARG_KW_ONLY | QV_ARG_BOOL, {.u_bool = true}},
        {QV_QSTR_data, QV_ARG_KW_ONLY | QV_ARG_BOOL, {.u_bool = false}},
    };
    qv_arg_val_t args[QV_ARRAY_SIZE(allowed_args)];
    qv_arg_parse_all(n_args, pos_args, kw_args, QV_ARRAY_SIZE(allowed_args), allowed_args, args);
    common_hal_usb_cdc_enable(args[ARG_console].u_bool, args[ARG_data].u_bool);
    return qv_const_none;
}
QV_DEFINE_CONST_FUN_OBJ_KW(usb_cdc_enable_obj, 0, usb_cdc_enable);

// Row numbers in the table below. If rows are added or moved above these two, the numbers must
// follow, or usb_cdc_set_ports would overwrite another entry.
enum { GLOBAL_CONSOLE = 2, GLOBAL_DATA = 3 };

// Not constant: the port entries are filled in when USB starts.
qv_rom_map_elem_t usb_cdc_module_globals_table[] = {
    {QV_ROM_QSTR(QV_QSTR___name__), QV_ROM_QSTR(QV_QSTR_usb_cdc)},
    {QV_ROM_QSTR(QV_QSTR_Serial), QV_ROM_PTR(&usb_cdc_serial_type)},
    {QV_ROM_QSTR(QV_QSTR_console), QV_ROM_NONE},
    {QV_ROM_QSTR(QV_QSTR_data), QV_ROM_NONE},
    {QV_ROM_QSTR(QV_QSTR_disable), QV_ROM_PTR(&usb_cdc_disable_obj)},
    {QV_ROM_QSTR(QV_QSTR_enable), QV_ROM_PTR(&usb_cdc_enable_obj)},
};
QV_DEFINE_CONST_DICT(usb_cdc_module_globals, usb_cdc_module_globals_table);

} // namespace

QV_DEFINE_CONST_MODULE(usb_cdc_module, usb_cdc_module_globals);

// Both entries are replaced on each call, so a caller that changes one port has to pass the other
// again.
void usb_cdc_set_ports(qv_obj_t console, qv_obj_t data) {
    usb_cdc_module_globals_table[GLOBAL_CONSOLE].value = console;
    usb_cdc_module_globals_table[GLOBAL_DATA].value = data;
}
