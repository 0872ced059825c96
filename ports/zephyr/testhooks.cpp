// _testhooks: ways for the system tests to make the firmware fail as only a
// fault of its own code could, so that they can check where the board lands
// (safe mode, not a dead board). The module answers an import only when the
// simulator runs with TARNWICK_TEST_HOOKS=1 in its environment; on a user's
// board (which has no environment) and in a normal simulator run, importing
// it fails like importing any missing module.
#include <stdlib.h>
#include <string.h>

#include "py/mpstate.h"
#include "py/runtime.h"

static qv_obj_t testhooks_init(void) {
    const char *enabled = getenv("TARNWICK_TEST_HOOKS");
    if (enabled == nullptr || strcmp(enabled, "1") != 0) {
        qv_raise_msg_varg(&qv_type_ImportError, QV_ERROR_TEXT("no module named '%q'"), QV_QSTR__testhooks);
    }
    return qv_const_none;
}
static QV_DEFINE_CONST_FUN_OBJ_0(testhooks_init_obj, testhooks_init);

// A write through a null pointer: the processor's fault (also in a sanitizer
// build, whose check would otherwise stop the process first).
__attribute__((no_sanitize("undefined"))) static qv_obj_t testhooks_crash(void) {
    *static_cast<volatile int *>(nullptr) = 0x7E57;
    return qv_const_none;
}
static QV_DEFINE_CONST_FUN_OBJ_0(testhooks_crash_obj, testhooks_crash);

// Native recursion with no depth check, down into the stack's guard (the
// limit is never reached; it only tells the compiler the recursion ends).
static volatile int unreachable_depth = -1;
static int recurse_without_limit(int depth) {
    if (depth == unreachable_depth) {
        return 0;
    }
    volatile char frame[256];
    frame[0] = char(depth);
    return recurse_without_limit(depth + 1) + frame[0];
}

static qv_obj_t testhooks_overflow_stack(void) {
    return QV_OBJ_NEW_SMALL_INT(recurse_without_limit(0));
}
static QV_DEFINE_CONST_FUN_OBJ_0(testhooks_overflow_stack_obj, testhooks_overflow_stack);

// An exception raised where no handler is left to catch it.
static qv_obj_t testhooks_raise_without_handler(void) {
    QV_STATE_THREAD(nlr_top) = nullptr;
    qv_raise_msg(&qv_type_RuntimeError, QV_ERROR_TEXT("raised with no handler"));
}
static QV_DEFINE_CONST_FUN_OBJ_0(testhooks_raise_without_handler_obj, testhooks_raise_without_handler);

static const qv_rom_map_elem_t testhooks_module_globals_table[] = {
    {QV_ROM_QSTR(QV_QSTR___name__), QV_ROM_QSTR(QV_QSTR__testhooks)},
    {QV_ROM_QSTR(QV_QSTR___init__), QV_ROM_PTR(&testhooks_init_obj)},
    {QV_ROM_QSTR(QV_QSTR__crash), QV_ROM_PTR(&testhooks_crash_obj)},
    {QV_ROM_QSTR(QV_QSTR__overflow_stack), QV_ROM_PTR(&testhooks_overflow_stack_obj)},
    {QV_ROM_QSTR(QV_QSTR__raise_without_handler), QV_ROM_PTR(&testhooks_raise_without_handler_obj)},
};
static QV_DEFINE_CONST_DICT(testhooks_module_globals, testhooks_module_globals_table);

extern const qv_obj_module_t testhooks_module;
QV_DEFINE_CONST_MODULE(testhooks_module, testhooks_module_globals);
