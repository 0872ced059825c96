// The supervisor module.
#include "shared-bindings/supervisor/__init__.h"

#include <cstring>

#include "extmod/vfs.h"
#include "py/argcheck.h"
#include "py/objstr.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "supervisor/port_heap.h"
#include "supervisor/shared/reload.h"
#include "supervisor/shared/run_cycle.h"
#include "supervisor/shared/settings.h"
#include "supervisor/shared/tick.h"

// Stops the program at its next check; code.py then runs again at once.
static qv_obj_t supervisor_reload(void) {
    // Only files the request and then returns, so statements after supervisor.reload() may still
    // run before the program is stopped.
    reload_initiate(RUN_REASON_SUPERVISOR_RELOAD);
    return qv_const_none;
}
static QV_DEFINE_CONST_FUN_OBJ_0(supervisor_reload_obj, supervisor_reload);

// The text of a str argument, or null for None.
static const char *str_or_none(qv_obj_t obj, qstr arg_name) {
    // None is tested before the type check, since it is a valid way to leave the argument out;
    // callers must be ready for the null pointer.
    if (obj == qv_const_none) {
        return nullptr;
    }
    // Checked here so that the error can name the argument, both accepted types and the type that
    // was given. A bytes object is refused too.
    if (!qv_obj_is_str(obj)) {
        qv_raise_TypeError_varg(QV_ERROR_TEXT("%q must be of type %q or %q, not %q"), arg_name, QV_QSTR_str,
                                QV_QSTR_NoneType, (qstr)qv_obj_get_type(obj)->name);
    }
    // The pointer leads into the str object, so it is good only while that object lives. That is
    // why supervisor_set_next_code_file copies the text.
    return qv_obj_str_get_str(obj);
}

static bool path_exists(const char *path) {
    // True for a directory as well as for a file: it tells only that something is there at the
    // moment of the call.
    return qv_vfs_import_stat(path) != QV_IMPORT_STAT_NO_EXIST;
}

// The next run's file, kept on the outer heap (it outlives this run) in one
// block: the record, then its NUL-terminated strings.
static qv_obj_t supervisor_set_next_code_file(size_t n_args, const qv_obj_t *pos_args, qv_map_t *kw_args) {
    // The order must match allowed_args, and the five flags must stay together in the order of
    // option_bits, because the loop below reaches them by offset from ARG_reload_on_success.
    enum {
        ARG_filename,
        ARG_working_directory,
        ARG_reload_on_success,
        ARG_reload_on_error,
        ARG_sticky_on_success,
        ARG_sticky_on_error,
        ARG_sticky_on_reload,
    };
    static const qv_arg_t allowed_args[] = {
        {QV_QSTR_filename, QV_ARG_REQUIRED | QV_ARG_OBJ, {.u_rom_obj = QV_ROM_NONE}},
        {QV_QSTR_working_directory, QV_ARG_KW_ONLY | QV_ARG_OBJ, {.u_rom_obj = QV_ROM_NONE}},
        {QV_QSTR_reload_on_success, QV_ARG_KW_ONLY | QV_ARG_BOOL, {.u_bool = false}},
        {QV_QSTR_reload_on_error, QV_ARG_KW_ONLY | QV_ARG_BOOL, {.u_bool = false}},
        {QV_QSTR_sticky_on_success, QV_ARG_KW_ONLY | QV_ARG_BOOL, {.u_bool = false}},
        {QV_QSTR_sticky_on_error, QV_ARG_KW_ONLY | QV_ARG_BOOL, {.u_bool = false}},
        {QV_QSTR_sticky_on_reload, QV_ARG_KW_ONLY | QV_ARG_BOOL, {.u_bool = false}},
    };
    // Option bits in argument order, from reload_on_success on.
    static const uint8_t option_bits[] = {
        SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_SUCCESS, SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_ERROR,
        SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_SUCCESS, SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_ERROR,
        SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_RELOAD,
    };
    qv_arg_val_t args[QV_ARRAY_SIZE(allowed_args)];
    qv_arg_parse_all(n_args, pos_args, kw_args, QV_ARRAY_SIZE(allowed_args), allowed_args, args);

    const char *filename = str_or_none(args[ARG_filename].u_obj, QV_QSTR_filename);
    const char *working_directory = str_or_none(args[ARG_working_directory].u_obj, QV_QSTR_working_directory);
    uint8_t options = 0;
    // The offset pairs argument and bit: i = 3 reads args[2 + 3], which is ARG_sticky_on_error,
    // and sets option_bits[3], the matching STICKY_ON_ERROR bit.
    for (size_t i = 0; i < QV_ARRAY_SIZE(option_bits); ++i) {
        if (args[ARG_reload_on_success + i].u_bool) {
            options |= option_bits[i];
        }
    }
    // Both paths are checked before the old record is freed, so a call with a bad path raises and
    // leaves the earlier setting in force.
    if (filename != nullptr && !path_exists(filename)) {
        qv_raise_ValueError(QV_ERROR_TEXT("file does not exist"));
    }
    if (working_directory != nullptr && !path_exists(working_directory)) {
        qv_arg_error_invalid(QV_QSTR_working_directory);
    }

    port_free(next_code_configuration);
    // Cleared at once because the function may still return early or raise on a failed allocation;
    // otherwise the global would point at freed memory.
    next_code_configuration = nullptr;
    if (filename == nullptr) {
        filename = "";
    }
    // With neither a filename nor an option there is nothing to keep, so the call just drops the
    // earlier setting. A working directory alone does not create a record. Options without a
    // filename do, which is why None was replaced by a real string above.
    if (options == 0 && filename[0] == '\0') {
        return qv_const_none;
    }
    // Both sizes count the closing NUL. For "main.py" and "/lib" they are 8 and 5, so 13 bytes
    // follow the record; without a working directory the second size is 0.
    size_t filename_size = strlen(filename) + 1;
    size_t directory_size = working_directory ? strlen(working_directory) + 1 : 0;
    size_t size = sizeof(supervisor_next_code_info_t) + filename_size + directory_size;
    char *block = static_cast<char *>(port_malloc(size, false));
    // By now the old setting is gone, so after this error no next file is set.
    if (block == nullptr) {
        m_malloc_fail(size);
    }
    // The record sits at the start of the block, so its address is also the block's address, and
    // the single port_free above releases the record and its strings together.
    supervisor_next_code_info_t *info = reinterpret_cast<supervisor_next_code_info_t *>(block);
    char *strings = block + sizeof(supervisor_next_code_info_t);
    memcpy(strings, filename, filename_size);
    info->filename = strings;
    info->working_directory = nullptr;
    if (working_directory) {
        memcpy(strings + filename_size, working_directory, directory_size);
        // The directory begins right after the filename's NUL, at offset 8 of the strings in the
        // example above.
        info->working_directory = strings + filename_size;
    }
    // The NEWLY_SET bit is added only now, so that the test for options == 0 above sees just the
    // caller's flags.
    info->options = options | SUPERVISOR_NEXT_CODE_OPT_NEWLY_SET;
    // Published last, once each field is filled in, so the global never points at a half-built
    // record.
    next_code_configuration = info;
    return qv_const_none;
}
// The 1 asks for at least one positional argument, so filename has to be given by position.
static QV_DEFINE_CONST_FUN_OBJ_KW(supervisor_set_next_code_file_obj, 1, supervisor_set_next_code_file);

// Milliseconds, wrapping at 2^29 (a small integer on every board), started
// 65536 ms before the wrap so that programs meet the wrap soon.
static qv_obj_t supervisor_ticks_ms(void) {
    constexpr uint64_t TICKS_PERIOD = uint64_t(1) << 29;
    constexpr uint64_t TICKS_START_OFFSET = 65536;
    // The unsigned subtraction wraps and the mask brings the result into range, which works only
    // while the period is a power of two. At 0 ms it gives 536805376, at 65535 ms 536870911 and at
    // 65536 ms 0. The period is about 6.2 days, so programs must take differences modulo 2^29.
    return QV_OBJ_NEW_SMALL_INT((supervisor_ticks_ms64() - TICKS_START_OFFSET) & (TICKS_PERIOD - 1));
}
static QV_DEFINE_CONST_FUN_OBJ_0(supervisor_ticks_ms_obj, supervisor_ticks_ms);

// A str over the kept text itself (no copy): both end with this run.
static qv_obj_t supervisor_get_previous_traceback(void) {
    // No kept text and an empty text look the same to the program: both give None.
    if (prev_traceback_string == nullptr || prev_traceback_string[0] == '\0') {
        return qv_const_none;
    }
    size_t len = strlen(prev_traceback_string);
    qv_obj_str_t *text = qv_obj_malloc(qv_obj_str_t, &qv_type_str);
    // The str object is built by hand around existing bytes, so the hash and length that a
    // constructor would fill in must be set here. String comparison relies on the stored hash.
    text->hash = qstr_compute_hash(reinterpret_cast<const byte *>(prev_traceback_string), len);
    text->len = len;
    text->data = reinterpret_cast<const byte *>(prev_traceback_string);
    return QV_OBJ_FROM_PTR(text);
}
static QV_DEFINE_CONST_FUN_OBJ_0(supervisor_get_previous_traceback_obj, supervisor_get_previous_traceback);

static qv_obj_t supervisor_get_setting(size_t n_args, const qv_obj_t *args) {
    const char *key = qv_obj_str_get_str(args[0]);
    qv_obj_t value;
    // The value is used only on SETTINGS_OK. An unopened settings file counts the same as a
    // missing key: the caller's default is returned, or None without one.
    switch (settings_get_obj(key, &value)) {
        case SETTINGS_OK:
            return value;
        case SETTINGS_ERR_OPEN:
        case SETTINGS_ERR_NOT_FOUND:
            return n_args > 1 ? args[1] : qv_const_none;
        default:
            // Any other result means the setting could not be turned into a value. This raises
            // instead of falling back on the default, so a malformed entry is noticed.
            qv_arg_error_invalid(QV_QSTR_value);
    }
}
static QV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(supervisor_get_setting_obj, 1, 2, supervisor_get_setting);

static qv_obj_t supervisor_reset_terminal(qv_obj_t x_pixels, qv_obj_t y_pixels) {
    // The types are checked first, so a wrong argument gives a TypeError and only a well-formed
    // call reaches the NotImplementedError.
    qv_arg_validate_type_int(x_pixels, QV_QSTR_x_pixels);
    qv_arg_validate_type_int(y_pixels, QV_QSTR_y_pixels);
    qv_raise_NotImplementedError(QV_ERROR_TEXT("the board has no display terminal"));
}
static QV_DEFINE_CONST_FUN_OBJ_2(supervisor_reset_terminal_obj, supervisor_reset_terminal);

static qv_obj_t supervisor_set_usb_identification(size_t n_args, const qv_obj_t *pos_args, qv_map_t *kw_args) {
    // Raises without parsing the arguments, and the minimum of 0 below lets a call with none of
    // them get here too.
    qv_raise_NotImplementedError(QV_ERROR_TEXT("the USB identification cannot be changed on this board"));
}
static QV_DEFINE_CONST_FUN_OBJ_KW(supervisor_set_usb_identification_obj, 0, supervisor_set_usb_identification);

// SafeModeReason is present as None, so importing the name works although there are no members.
// The entries runtime and status_bar are ready-made instances, while RunReason is a type.
static const qv_rom_map_elem_t supervisor_module_globals_table[] = {
    {QV_ROM_QSTR(QV_QSTR___name__), QV_ROM_QSTR(QV_QSTR_supervisor)},
    {QV_ROM_QSTR(QV_QSTR_runtime), QV_ROM_PTR(&supervisor_runtime_obj)},
    {QV_ROM_QSTR(QV_QSTR_reload), QV_ROM_PTR(&supervisor_reload_obj)},
    {QV_ROM_QSTR(QV_QSTR_RunReason), QV_ROM_PTR(&supervisor_run_reason_type)},
    {QV_ROM_QSTR(QV_QSTR_SafeModeReason), QV_ROM_NONE},
    {QV_ROM_QSTR(QV_QSTR_set_next_code_file), QV_ROM_PTR(&supervisor_set_next_code_file_obj)},
    {QV_ROM_QSTR(QV_QSTR_ticks_ms), QV_ROM_PTR(&supervisor_ticks_ms_obj)},
    {QV_ROM_QSTR(QV_QSTR_get_previous_traceback), QV_ROM_PTR(&supervisor_get_previous_traceback_obj)},
    {QV_ROM_QSTR(QV_QSTR_get_setting), QV_ROM_PTR(&supervisor_get_setting_obj)},
    {QV_ROM_QSTR(QV_QSTR_reset_terminal), QV_ROM_PTR(&supervisor_reset_terminal_obj)},
    {QV_ROM_QSTR(QV_QSTR_set_usb_identification), QV_ROM_PTR(&supervisor_set_usb_identification_obj)},
    {QV_ROM_QSTR(QV_QSTR_status_bar), QV_ROM_PTR(&supervisor_status_bar_obj)},
};
static QV_DEFINE_CONST_DICT(supervisor_module_globals, supervisor_module_globals_table);

QV_DEFINE_CONST_MODULE(supervisor_module, supervisor_module_globals);
