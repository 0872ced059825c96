/*
 * Turns a Python call getpass(prompt, stream) into one echo-free console read. The binding settles
 * the prompt text and where it is printed, then hands both to the shared module, whose result goes
 * straight back to the caller.
 */
#include "py/runtime.h"

#include "shared-bindings/getpass/__init__.h"

// getpass(prompt=None, stream=None): the prompt goes to stream when one is
// given, else to the console.
static qv_obj_t getpass_getpass(size_t n_args, const qv_obj_t *pos_args, qv_map_t *kw_args) {
    enum { ARG_prompt, ARG_stream };
    static const qv_arg_t allowed_args[] = {
        {QV_QSTR_prompt, QV_ARG_OBJ, {.u_rom_obj = QV_ROM_NONE}},
        {QV_QSTR_stream, QV_ARG_OBJ, {.u_rom_obj = QV_ROM_NONE}},
    };
    qv_arg_val_t args[QV_ARRAY_SIZE(allowed_args)];
    qv_arg_parse_all(n_args, pos_args, kw_args, QV_ARRAY_SIZE(allowed_args), allowed_args, args);
    const char *prompt = args[ARG_prompt].u_obj == qv_const_none ? "Password: " : qv_obj_str_get_str(args[ARG_prompt].u_obj);
    qv_obj_t stream = args[ARG_stream].u_obj;
    // Set up even when stream is None, but used only once out points at it below. It lives in this
    // stack frame, so out is good just for the length of the call.
    qv_print_t stream_print = {(void *)stream, qv_stream_write_adaptor};
    const qv_print_t *out = &qv_sys_stdout_print;
    if (stream != qv_const_none) {
        // Raises for an object that cannot be written to, before the prompt goes out.
        qv_get_stream_raise(stream, QV_STREAM_NEEDS_WRITE);
        out = &stream_print;
    }
    return shared_module_getpass_getpass(prompt, out);
}
static QV_DEFINE_CONST_FUN_OBJ_KW(getpass_getpass_obj, 0, getpass_getpass);

static const qv_rom_map_elem_t getpass_globals_table[] = {
    {QV_ROM_QSTR(QV_QSTR___name__), QV_ROM_QSTR(QV_QSTR_getpass)},
    {QV_ROM_QSTR(QV_QSTR_getpass), QV_ROM_PTR(&getpass_getpass_obj)},
};
static QV_DEFINE_CONST_DICT(getpass_globals, getpass_globals_table);
QV_DEFINE_CONST_MODULE(getpass_module, getpass_globals);
