// supervisor.runtime: the board's state as the running program sees it.
#include "py/argcheck.h"
#include "py/enum.h"
#include "py/runtime.h"
#include "shared-bindings/supervisor/__init__.h"
#include "supervisor/shared/display.h"
#include "supervisor/shared/reload.h"
#include "supervisor/shared/serial.h"
#include "supervisor/shared/status_leds.h"
#include "supervisor/usb.h"

// The getters here don't use self: the Runtime object holds no state, so each call asks the
// supervisor for the value at that moment.
static qv_obj_t runtime_get_usb_connected(qv_obj_t self) {
    return qv_obj_new_bool(usb_connected());
}
static QV_DEFINE_CONST_FUN_OBJ_1(runtime_get_usb_connected_obj, runtime_get_usb_connected);
// A property with a getter alone is read-only to programs. The attributes that can be assigned use
// QV_PROPERTY_GETSET further down.
static QV_PROPERTY_GETTER(runtime_usb_connected_obj, &runtime_get_usb_connected_obj);

static qv_obj_t runtime_get_serial_connected(qv_obj_t self) {
    return qv_obj_new_bool(serial_connected());
}
static QV_DEFINE_CONST_FUN_OBJ_1(runtime_get_serial_connected_obj, runtime_get_serial_connected);
static QV_PROPERTY_GETTER(runtime_serial_connected_obj, &runtime_get_serial_connected_obj);

static qv_obj_t runtime_get_serial_bytes_available(qv_obj_t self) {
    // Built through the unsigned constructor, so a count too large for a small integer still comes
    // out as a positive int.
    return qv_obj_new_int_from_uint(serial_bytes_available());
}
static QV_DEFINE_CONST_FUN_OBJ_1(runtime_get_serial_bytes_available_obj, runtime_get_serial_bytes_available);
static QV_PROPERTY_GETTER(runtime_serial_bytes_available_obj, &runtime_get_serial_bytes_available_obj);

static qv_obj_t runtime_get_run_reason(qv_obj_t self) {
    // Looks the reason up among the members of supervisor.RunReason, so programs compare
    // run_reason with those members and not with a bare number. A reason added to the supervisor
    // needs a member in that type as well.
    return tw_enum_find(&supervisor_run_reason_type, supervisor_get_run_reason());
}
static QV_DEFINE_CONST_FUN_OBJ_1(runtime_get_run_reason_obj, runtime_get_run_reason);
static QV_PROPERTY_GETTER(runtime_run_reason_obj, &runtime_get_run_reason_obj);

// The board keeps no safe-mode reason for programs to read.
static qv_obj_t runtime_get_safe_mode_reason(qv_obj_t self) {
    // The attribute stays in the locals table, so the name is known, but reading it raises
    // NotImplementedError instead of giving a value.
    qv_raise_NotImplementedError(QV_ERROR_TEXT("safe_mode_reason is not available"));
}
static QV_DEFINE_CONST_FUN_OBJ_1(runtime_get_safe_mode_reason_obj, runtime_get_safe_mode_reason);
static QV_PROPERTY_GETTER(runtime_safe_mode_reason_obj, &runtime_get_safe_mode_reason_obj);

static qv_obj_t runtime_get_autoreload(qv_obj_t self) {
    return qv_obj_new_bool(autoreload_is_enabled());
}
static QV_DEFINE_CONST_FUN_OBJ_1(runtime_get_autoreload_obj, runtime_get_autoreload);
static qv_obj_t runtime_set_autoreload(qv_obj_t self, qv_obj_t value) {
    // Goes by Python truth, not by type: 0, None or an empty list turn autoreload off, while 1 or
    // a non-empty str turn it on.
    if (qv_obj_is_true(value)) {
        autoreload_enable();
    } else {
        autoreload_disable();
    }
    // A setter is an ordinary two-argument function object and has to return some object; None
    // stands for "no result".
    return qv_const_none;
}
static QV_DEFINE_CONST_FUN_OBJ_2(runtime_set_autoreload_obj, runtime_set_autoreload);
static QV_PROPERTY_GETSET(runtime_autoreload_obj, &runtime_get_autoreload_obj, &runtime_set_autoreload_obj);

static qv_obj_t runtime_get_ble_workflow(qv_obj_t self) {
    // A constant: nothing is stored for this attribute, so it reads False at each access.
    return qv_const_false;
}
static QV_DEFINE_CONST_FUN_OBJ_1(runtime_get_ble_workflow_obj, runtime_get_ble_workflow);
static qv_obj_t runtime_set_ble_workflow(qv_obj_t self, qv_obj_t value) {
    // Raises whatever the value is, even for False, which would match what the getter reports.
    qv_raise_NotImplementedError(QV_ERROR_TEXT("the board has no BLE"));
}
static QV_DEFINE_CONST_FUN_OBJ_2(runtime_set_ble_workflow_obj, runtime_set_ble_workflow);
static QV_PROPERTY_GETSET(runtime_ble_workflow_obj, &runtime_get_ble_workflow_obj, &runtime_set_ble_workflow_obj);

static qv_obj_t runtime_get_rgb_status_brightness(qv_obj_t self) {
    return QV_OBJ_NEW_SMALL_INT(get_status_brightness());
}
static QV_DEFINE_CONST_FUN_OBJ_1(runtime_get_rgb_status_brightness_obj, runtime_get_rgb_status_brightness);
static qv_obj_t runtime_set_rgb_status_brightness(qv_obj_t self, qv_obj_t value) {
    // The range is checked on the full-width integer, before the cast below narrows it. 255 passes
    // and 256 raises; cast first, 256 would turn into 0 and switch the light off without an error.
    qv_int_t level = qv_arg_validate_int_range(qv_obj_get_int(value), 0, 255, QV_QSTR_brightness);
    set_status_brightness(uint8_t(level));
    return qv_const_none;
}
static QV_DEFINE_CONST_FUN_OBJ_2(runtime_set_rgb_status_brightness_obj, runtime_set_rgb_status_brightness);
static QV_PROPERTY_GETSET(runtime_rgb_status_brightness_obj, &runtime_get_rgb_status_brightness_obj,
                          &runtime_set_rgb_status_brightness_obj);

// The primary display: the one in the display slot once chosen.
static qv_obj_t runtime_get_display(qv_obj_t self) {
    return common_hal_displayio_get_primary_display();
}
static QV_DEFINE_CONST_FUN_OBJ_1(runtime_get_display_obj, runtime_get_display);
static qv_obj_t runtime_set_display(qv_obj_t self, qv_obj_t value) {
    // The object is handed on as it came, so which values may be a primary display is decided in
    // the common_hal call and not here.
    common_hal_displayio_set_primary_display(value);
    return qv_const_none;
}
static QV_DEFINE_CONST_FUN_OBJ_2(runtime_set_display_obj, runtime_set_display);
static QV_PROPERTY_GETSET(runtime_display_obj, &runtime_get_display_obj, &runtime_set_display_obj);

// Maps attribute names to property objects, not to values. Only autoreload, ble_workflow,
// rgb_status_brightness and display have setters; a new attribute needs its function objects, its
// property and a row here.
static const qv_rom_map_elem_t runtime_locals_table[] = {
    {QV_ROM_QSTR(QV_QSTR_usb_connected), QV_ROM_PTR(&runtime_usb_connected_obj)},
    {QV_ROM_QSTR(QV_QSTR_serial_connected), QV_ROM_PTR(&runtime_serial_connected_obj)},
    {QV_ROM_QSTR(QV_QSTR_serial_bytes_available), QV_ROM_PTR(&runtime_serial_bytes_available_obj)},
    {QV_ROM_QSTR(QV_QSTR_run_reason), QV_ROM_PTR(&runtime_run_reason_obj)},
    {QV_ROM_QSTR(QV_QSTR_safe_mode_reason), QV_ROM_PTR(&runtime_safe_mode_reason_obj)},
    {QV_ROM_QSTR(QV_QSTR_autoreload), QV_ROM_PTR(&runtime_autoreload_obj)},
    {QV_ROM_QSTR(QV_QSTR_ble_workflow), QV_ROM_PTR(&runtime_ble_workflow_obj)},
    {QV_ROM_QSTR(QV_QSTR_rgb_status_brightness), QV_ROM_PTR(&runtime_rgb_status_brightness_obj)},
    {QV_ROM_QSTR(QV_QSTR_display), QV_ROM_PTR(&runtime_display_obj)},
};
static QV_DEFINE_CONST_DICT(runtime_locals_dict, runtime_locals_table);

// The special accessors flag tells the runtime that the locals dict holds properties, so that
// reading an attribute runs its getter. There is no make_new, so programs cannot build a Runtime
// of their own and use the constant instance below.
QV_DEFINE_CONST_OBJ_TYPE(supervisor_runtime_type, QV_QSTR_Runtime, QV_TYPE_FLAG_SPECIAL_ACCESSORS, locals_dict,
                         &runtime_locals_dict);

// Just a type pointer in constant storage: it needs no heap and no set-up, and the module table
// can refer to it by address.
const qv_obj_base_t supervisor_runtime_obj = {&supervisor_runtime_type};
