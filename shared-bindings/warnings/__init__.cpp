/*
 * Turns the Python-level warn and simplefilter calls into native ones. simplefilter stores an
 * action in the interpreter state, where it stays in force until a later call replaces it; warn
 * checks the category and hands message and category on without looking at the action itself.
 */
#include <string.h>

#include "py/runtime.h"

#include "shared-bindings/warnings/__init__.h"

static qv_obj_t warnings_warn(size_t n_args, const qv_obj_t *args) {
    qv_obj_t category = n_args > 1 ? args[1] : QV_OBJ_FROM_PTR(&qv_type_Warning);
    // This keeps common_hal_warnings_warn's precondition; Warning itself passes, so the default
    // category does too.
    if (!qv_obj_is_subclass_fast(category, QV_OBJ_FROM_PTR(&qv_type_Warning))) {
        qv_raise_TypeError_varg(QV_ERROR_TEXT("%q must be a subclass of %q"), QV_QSTR_category, QV_QSTR_Warning);
    }
    common_hal_warnings_warn(args[0], category);
    return qv_const_none;
}
static QV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(warnings_warn_obj, 1, 2, warnings_warn);

static qv_obj_t warnings_simplefilter(qv_obj_t action_in) {
    static const struct {
        const char *name;
        qv_warnings_action_t action;
    } actions[] = {{"error", WARNINGS_ERROR}, {"ignore", WARNINGS_IGNORE}, {"always", WARNINGS_ALWAYS}};
    size_t len;
    const char *name = qv_obj_str_get_data(action_in, &len);
    for (const auto &entry : actions) {
        // Lengths are compared first, so a prefix such as err does not match error and memcmp
        // stays within both strings.
        if (len == strlen(entry.name) && memcmp(name, entry.name, len) == 0) {
            QV_STATE_THREAD(warnings_action) = entry.action;
            return qv_const_none;
        }
    }
    qv_raise_msg(&qv_type_ValueError, nullptr);
}
static QV_DEFINE_CONST_FUN_OBJ_1(warnings_simplefilter_obj, warnings_simplefilter);

static const qv_rom_map_elem_t warnings_globals_table[] = {
    {QV_ROM_QSTR(QV_QSTR___name__), QV_ROM_QSTR(QV_QSTR_warnings)},
    {QV_ROM_QSTR(QV_QSTR_warn), QV_ROM_PTR(&warnings_warn_obj)},
    {QV_ROM_QSTR(QV_QSTR_simplefilter), QV_ROM_PTR(&warnings_simplefilter_obj)},
};
static QV_DEFINE_CONST_DICT(warnings_globals, warnings_globals_table);
QV_DEFINE_CONST_MODULE(warnings_module, warnings_globals);
