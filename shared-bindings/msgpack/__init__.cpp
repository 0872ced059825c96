// The msgpack module's Python face: pack, unpack and ExtType.
#include "py/runtime.h"

#include "shared-bindings/msgpack/__init__.h"

// Hooks are plain callables the interpreter can call cheaply: Python
// functions (closures among them), built-in functions and bound methods.
static bool is_hook(qv_obj_t hook) {
    // None means no hook and is also the default of both parameters, so leaving the argument out
    // passes the check.
    if (hook == qv_const_none) {
        return true;
    }
    // The test goes by the name of the object's type, not by whether it can be called. A class, or
    // an instance with a __call__ method, is therefore refused; wrapping it in a lambda makes it
    // acceptable.
    qstr name = qv_obj_get_type_qstr(hook);
    return name == QV_QSTR_function || name == QV_QSTR_closure || name == QV_QSTR_bound_method;
}

static qv_obj_t msgpack_pack(size_t n_args, const qv_obj_t *pos_args, qv_map_t *kw_args) {
    enum { ARG_obj, ARG_stream, ARG_default };
    static const qv_arg_t allowed_args[] = {
        {QV_QSTR_obj, QV_ARG_REQUIRED | QV_ARG_OBJ, {.u_rom_obj = QV_ROM_NONE}},
        {QV_QSTR_stream, QV_ARG_REQUIRED | QV_ARG_OBJ, {.u_rom_obj = QV_ROM_NONE}},
        {QV_QSTR_default, QV_ARG_KW_ONLY | QV_ARG_OBJ, {.u_rom_obj = QV_ROM_NONE}},
    };
    qv_arg_val_t args[QV_ARRAY_SIZE(allowed_args)];
    qv_arg_parse_all(n_args, pos_args, kw_args, QV_ARRAY_SIZE(allowed_args), allowed_args, args);
    // Checked before packing starts, so a bad default raises with nothing written to the stream,
    // even if no value would have needed it.
    if (!is_hook(args[ARG_default].u_obj)) {
        qv_raise_ValueError(QV_ERROR_TEXT("default must be a function"));
    }
    shared_module_msgpack_pack(args[ARG_obj].u_obj, args[ARG_stream].u_obj, args[ARG_default].u_obj);
    return qv_const_none;
}
// The 2 counts the required arguments, obj and stream.
static QV_DEFINE_CONST_FUN_OBJ_KW(msgpack_pack_obj, 2, msgpack_pack);

static qv_obj_t msgpack_unpack(size_t n_args, const qv_obj_t *pos_args, qv_map_t *kw_args) {
    enum { ARG_stream, ARG_ext_hook, ARG_use_list };
    // use_list starts out true, so arrays come back as lists unless the caller passes
    // use_list=False. A caller who needs them as dictionary keys wants tuples. Both options are
    // keyword-only.
    static const qv_arg_t allowed_args[] = {
        {QV_QSTR_stream, QV_ARG_REQUIRED | QV_ARG_OBJ, {.u_rom_obj = QV_ROM_NONE}},
        {QV_QSTR_ext_hook, QV_ARG_KW_ONLY | QV_ARG_OBJ, {.u_rom_obj = QV_ROM_NONE}},
        {QV_QSTR_use_list, QV_ARG_KW_ONLY | QV_ARG_BOOL, {.u_bool = true}},
    };
    qv_arg_val_t args[QV_ARRAY_SIZE(allowed_args)];
    qv_arg_parse_all(n_args, pos_args, kw_args, QV_ARRAY_SIZE(allowed_args), allowed_args, args);
    // Refused before the first byte is read, so the stream is still at the start of its value and
    // the call can be repeated with a proper hook.
    if (!is_hook(args[ARG_ext_hook].u_obj)) {
        qv_raise_ValueError(QV_ERROR_TEXT("ext_hook must be a function"));
    }
    return shared_module_msgpack_unpack(args[ARG_stream].u_obj, args[ARG_ext_hook].u_obj, args[ARG_use_list].u_bool);
}
static QV_DEFINE_CONST_FUN_OBJ_KW(msgpack_unpack_obj, 1, msgpack_unpack);

static const qv_rom_map_elem_t msgpack_globals_table[] = {
    {QV_ROM_QSTR(QV_QSTR___name__), QV_ROM_QSTR(QV_QSTR_msgpack)},
    {QV_ROM_QSTR(QV_QSTR_ExtType), QV_ROM_PTR(&mod_msgpack_exttype_type)},
    {QV_ROM_QSTR(QV_QSTR_pack), QV_ROM_PTR(&msgpack_pack_obj)},
    {QV_ROM_QSTR(QV_QSTR_unpack), QV_ROM_PTR(&msgpack_unpack_obj)},
};
static QV_DEFINE_CONST_DICT(msgpack_globals, msgpack_globals_table);
QV_DEFINE_CONST_MODULE(msgpack_module, msgpack_globals);
