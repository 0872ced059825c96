// The sys module. sys.path lives in the interpreter state and is served by
// the module's attribute function, so that a program may replace it.
#include "py/builtin.h"
#include "py/objint.h"
#include "py/objnamedtuple.h"
#include "py/objstr.h"
#include "py/runtime.h"

// Assembles the sys module mostly from constants: strings, tuples and one large integer are laid
// out by hand as static objects, so the globals table can point at them without creating them at
// start-up. The rows for argv and modules point into the interpreter state instead, so their
// contents can change while the table stays fixed. The module's one function, exit, works by
// raising SystemExit.
static QV_DEFINE_STR_OBJ(sys_version_obj, "3.4.0; Tarnwick 10.3.0-alpha.2 on 2026-05-15");
static QV_DEFINE_STR_OBJ(sys_platform_obj, "Zephyr");
static QV_DEFINE_STR_OBJ(sys_machine_obj, "RA6M5 Evaluation Kit with r7fa6m5bh3cfc");

// Constant tuples with the layout of qv_obj_tuple_t.
template <size_t N>
struct const_tuple_t {
    qv_obj_base_t base;
    // Repeats N at run time and must agree with it, as tuple code that sees only qv_obj_tuple_t
    // has no other count.
    size_t len;
    qv_obj_t items[N];
};
static const const_tuple_t<3> sys_version_info_obj = {
    {&qv_type_tuple}, 3, {QV_ROM_INT(3), QV_ROM_INT(4), QV_ROM_INT(0)}};
static const const_tuple_t<3> sys_impl_version_obj = {
    {&qv_type_tuple}, 3, {QV_ROM_INT(10), QV_ROM_INT(3), QV_ROM_INT(0)}};

// sys.implementation: an attribute tuple, its field names after the items.
static const qstr impl_fields[] = {QV_QSTR_name, QV_QSTR_version, QV_QSTR__machine, QV_QSTR__qvy};
static const struct {
    qv_obj_base_t base;
    size_t len;
    qv_obj_t items[4];
    // Names pair with items by position, so impl_fields needs as many entries as len, in the same
    // order.
    const qstr *fields;
} sys_implementation_obj = {
    {&qv_type_attrtuple},
    4,
    {QV_ROM_QSTR(QV_QSTR_tarnwick), QV_ROM_PTR(&sys_impl_version_obj), QV_ROM_PTR(&sys_machine_obj),
     QV_ROM_INT(774)},
    impl_fields,
};

// sys.maxsize, 2**31 - 1, is beyond the small integers.
static const mpz_dig_t maxsize_digits[] = {0xFFFF, 0x7FFF};
// Both 2s must agree with the number of digits above. The cast only fits the field's type; the
// digits are constant and must not be written.
static const qv_obj_int_t sys_maxsize_obj = {{&qv_type_int}, {0, 1, 2, 2, (mpz_dig_t *)maxsize_digits}};

// Does not return, as both paths raise. An argument is attached to the exception unchanged, so its
// meaning is left to whoever catches SystemExit.
static qv_obj_t sys_exit(size_t n_args, const qv_obj_t *args) {
    if (n_args == 0) {
        qv_raise_msg(&qv_type_SystemExit, nullptr);
    }
    qv_raise_type_arg(&qv_type_SystemExit, args[0]);
}
static QV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(sys_exit_obj, 0, 1, sys_exit);

static const qv_rom_map_elem_t sys_globals_table[] = {
    {QV_ROM_QSTR(QV_QSTR___name__), QV_ROM_QSTR(QV_QSTR_sys)},
    {QV_ROM_QSTR(QV_QSTR_argv), QV_ROM_PTR(&QV_STATE_VM(qv_sys_argv_obj))},
    {QV_ROM_QSTR(QV_QSTR_version), QV_ROM_PTR(&sys_version_obj)},
    {QV_ROM_QSTR(QV_QSTR_version_info), QV_ROM_PTR(&sys_version_info_obj)},
    {QV_ROM_QSTR(QV_QSTR_implementation), QV_ROM_PTR(&sys_implementation_obj)},
    {QV_ROM_QSTR(QV_QSTR_platform), QV_ROM_PTR(&sys_platform_obj)},
    {QV_ROM_QSTR(QV_QSTR_byteorder), QV_ROM_QSTR(QV_QSTR_little)},
    {QV_ROM_QSTR(QV_QSTR_maxsize), QV_ROM_PTR(&sys_maxsize_obj)},
    {QV_ROM_QSTR(QV_QSTR_exit), QV_ROM_PTR(&sys_exit_obj)},
    {QV_ROM_QSTR(QV_QSTR_stdin), QV_ROM_PTR(&qv_sys_stdin_obj)},
    {QV_ROM_QSTR(QV_QSTR_stdout), QV_ROM_PTR(&qv_sys_stdout_obj)},
    {QV_ROM_QSTR(QV_QSTR_stderr), QV_ROM_PTR(&qv_sys_stderr_obj)},
    {QV_ROM_QSTR(QV_QSTR_modules), QV_ROM_PTR(&QV_STATE_VM(qv_loaded_modules_dict))},
};
static QV_DEFINE_CONST_DICT(sys_globals, sys_globals_table);
QV_DEFINE_CONST_MODULE(qv_module_sys, sys_globals);
