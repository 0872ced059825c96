// supervisor.status_bar: whether the console and the display terminal show
// the status line.
#include "py/runtime.h"
#include "shared-bindings/supervisor/__init__.h"
#include "supervisor/shared/status_bar.h"

static qv_obj_t status_bar_get_console(qv_obj_t self) {
    // The setting is kept by the supervisor, not in this object, so a read reflects the
    // supervisor's present state.
    return qv_obj_new_bool(supervisor_status_bar_get_console());
}
static QV_DEFINE_CONST_FUN_OBJ_1(status_bar_get_console_obj, status_bar_get_console);

static qv_obj_t status_bar_set_console(qv_obj_t self, qv_obj_t value) {
    // Any object is accepted and reduced to its truth value, so 0 or None hide the line on the
    // console and 1 shows it.
    supervisor_status_bar_set_console(qv_obj_is_true(value));
    return qv_const_none;
}
static QV_DEFINE_CONST_FUN_OBJ_2(status_bar_set_console_obj, status_bar_set_console);
static QV_PROPERTY_GETSET(status_bar_console_obj, &status_bar_get_console_obj, &status_bar_set_console_obj);

static qv_obj_t status_bar_get_display(qv_obj_t self) {
    return qv_obj_new_bool(supervisor_status_bar_get_display());
}
static QV_DEFINE_CONST_FUN_OBJ_1(status_bar_get_display_obj, status_bar_get_display);

static qv_obj_t status_bar_set_display(qv_obj_t self, qv_obj_t value) {
    // Separate from the console setting: changing one makes no call that touches the other.
    supervisor_status_bar_set_display(qv_obj_is_true(value));
    return qv_const_none;
}
static QV_DEFINE_CONST_FUN_OBJ_2(status_bar_set_display_obj, status_bar_set_display);
static QV_PROPERTY_GETSET(status_bar_display_obj, &status_bar_get_display_obj, &status_bar_set_display_obj);

static const qv_rom_map_elem_t status_bar_locals_table[] = {
    {QV_ROM_QSTR(QV_QSTR_console), QV_ROM_PTR(&status_bar_console_obj)},
    {QV_ROM_QSTR(QV_QSTR_display), QV_ROM_PTR(&status_bar_display_obj)},
};
static QV_DEFINE_CONST_DICT(status_bar_locals_dict, status_bar_locals_table);

// Needs the special accessors flag because both entries of the table are properties. Without
// make_new, programs cannot create a second StatusBar.
QV_DEFINE_CONST_OBJ_TYPE(supervisor_status_bar_type, QV_QSTR_StatusBar, QV_TYPE_FLAG_SPECIAL_ACCESSORS, locals_dict,
                         &status_bar_locals_dict);

// The one instance, which the supervisor module publishes as status_bar; it carries no data beyond
// its type.
const qv_obj_base_t supervisor_status_bar_obj = {&supervisor_status_bar_type};
