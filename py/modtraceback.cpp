// The `traceback` module: print_exception and format_exception over the
// exception report of py/objexcept.cpp.
#include "py/argcheck.h"
#include "py/map.h"
#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "py/vstr.h"

namespace {

// Both functions parse the same argument table into an array indexed by this enum, whose order
// must therefore follow allowed_args, and then meet in print_with_args. They differ in where the
// text goes: to stdout or a given stream, or into a string buffer returned in a list.
// print_with_args applies the options by changing the exception object itself, which the program
// still holds, so a jump callback puts the old fields back afterwards.
enum { ARG_exc, ARG_value, ARG_tb, ARG_limit, ARG_file, ARG_chain };
// value and tb default to null so that "not given" differs from None.
const qv_arg_t allowed_args[] = {
    {QV_QSTR_exc, QV_ARG_REQUIRED | QV_ARG_OBJ, {.u_obj = QV_OBJ_NULL}},
    {QV_QSTR_value, QV_ARG_OBJ, {.u_obj = QV_OBJ_NULL}},
    {QV_QSTR_tb, QV_ARG_OBJ, {.u_obj = QV_OBJ_NULL}},
    {QV_QSTR_limit, QV_ARG_OBJ, {.u_rom_obj = QV_ROM_NONE}},
    {QV_QSTR_file, QV_ARG_OBJ, {.u_rom_obj = QV_ROM_NONE}},
    {QV_QSTR_chain, QV_ARG_BOOL, {.u_bool = true}},
};

// What printing temporarily changes on the exception, to be put back on every
// exit, also when printing raises.
struct saved_state_t {
    nlr_jump_callback_node_t node; // first, so the node's address is the record's
    qv_obj_exception_t *exc;
    qv_obj_traceback_t *traceback;
    qv_obj_t cause;
    qv_obj_t context;
};

// Puts back all three fields whether or not they were changed, so print_with_args need not record
// which options applied.
void restore_state(void *ctx) {
    saved_state_t *saved = static_cast<saved_state_t *>(ctx);
    saved->exc->traceback = saved->traceback;
    saved->exc->cause = saved->cause;
    saved->exc->context = saved->context;
}

void print_with_args(const qv_print_t *print, const qv_arg_val_t *args) {
    // A given value wins over exc, so a call with a type, a value and a traceback prints the
    // value. Only the chosen object is checked, and an explicit None for value is refused because
    // it is not null.
    qv_obj_t exc = args[ARG_value].u_obj != QV_OBJ_NULL ? args[ARG_value].u_obj : args[ARG_exc].u_obj;
    if (!qv_obj_is_exception_instance(exc)) {
        qv_raise_TypeError_varg(QV_ERROR_TEXT("%q must be an exception"), (qstr)QV_QSTR_exc);
    }
    qv_int_t limit = 0;
    // A limit of None and a limit of 0 both reach the printer as 0; this flag tells them apart,
    // and an explicit 0 selects the empty traceback below.
    bool limit_zero = false;
    if (args[ARG_limit].u_obj != qv_const_none) {
        limit = qv_obj_get_int(args[ARG_limit].u_obj);
        limit_zero = limit == 0;
    }
    qv_obj_t tb = args[ARG_tb].u_obj;
    // With a limit of 0 the tb argument goes unused, so its type is not checked.
    if (tb != QV_OBJ_NULL && tb != qv_const_none && !limit_zero && !qv_obj_is_type(tb, &qv_type_traceback)) {
        qv_raise_TypeError_varg(QV_ERROR_TEXT("%q must be a traceback"), (qstr)QV_QSTR_tb);
    }

    // The traceback, cause and context are fields of the native exception record, so that is what
    // gets saved and changed, while exc itself is still what is printed.
    qv_obj_exception_t *native = qv_obj_exception_get_native(exc);
    saved_state_t saved = {{}, native, native->traceback, native->cause, native->context};
    // The callback must be in place before the first field changes, or an error while printing
    // would leave the exception altered. The argument checks above come earlier, when there is
    // nothing to restore yet.
    nlr_push_jump_callback(&saved.node, restore_state);
    if (!args[ARG_chain].u_bool) {
        // Clearing both links keeps the exceptions chained to this one out of the report.
        native->cause = QV_OBJ_NULL;
        native->context = QV_OBJ_NULL;
    }
    // An explicit None for tb prints no traceback entries, a given tb replaces the exception's
    // own, and an omitted one leaves it in place.
    if (limit_zero || tb == qv_const_none) {
        native->traceback = (qv_obj_traceback_t *)&qv_const_empty_traceback_obj;
    } else if (tb != QV_OBJ_NULL) {
        native->traceback = QV_OBJ_TO_PTR(tb);
    }
    qv_obj_print_exception_with_limit(print, exc, limit);
    // Passing true runs the callback while removing it, so a normal return restores the fields
    // too. It has to go before this function returns, because saved lives in this stack frame.
    nlr_pop_jump_callback(true);
}

qv_obj_t traceback_print_exception(size_t n_args, const qv_obj_t *pos_args, qv_map_t *kw_args) {
    qv_arg_val_t args[QV_ARRAY_SIZE(allowed_args)];
    qv_arg_parse_all(n_args, pos_args, kw_args, QV_ARRAY_SIZE(allowed_args), allowed_args, args);
    qv_obj_t file = args[ARG_file].u_obj;
    if (file == qv_const_none) {
        print_with_args(&qv_sys_stdout_print, args);
    } else {
        // An object that cannot be written to raises here, before any part of the report is
        // printed.
        qv_get_stream_raise(file, QV_STREAM_NEEDS_WRITE);
        qv_print_t print = {(void *)file, qv_stream_write_adaptor};
        print_with_args(&print, args);
    }
    return qv_const_none;
}
QV_DEFINE_CONST_FUN_OBJ_KW(traceback_print_exception_obj, 1, traceback_print_exception);

qv_obj_t traceback_format_exception(size_t n_args, const qv_obj_t *pos_args, qv_map_t *kw_args) {
    qv_arg_val_t args[QV_ARRAY_SIZE(allowed_args)];
    qv_arg_parse_all(n_args, pos_args, kw_args, QV_ARRAY_SIZE(allowed_args), allowed_args, args);
    // The shared table lets file through the parser, but the text is returned and not written, so
    // anything except None is refused.
    if (args[ARG_file].u_obj != qv_const_none) {
        qv_raise_TypeError_varg(QV_ERROR_TEXT("%q must be None"), (qstr)QV_QSTR_file);
    }
    vstr_t vstr;
    qv_print_t print;
    // 64 is only the starting capacity; the buffer grows with the report.
    vstr_init_print(&vstr, 64, &print);
    print_with_args(&print, args);
    qv_obj_t text = qv_obj_new_str_from_vstr(&vstr);
    // The whole report is one string in a one-item list, not one string per line; joining the list
    // still gives the full text.
    return qv_obj_new_list(1, &text);
}
QV_DEFINE_CONST_FUN_OBJ_KW(traceback_format_exception_obj, 1, traceback_format_exception);

const qv_rom_map_elem_t traceback_module_globals_table[] = {
    {QV_ROM_QSTR(QV_QSTR___name__), QV_ROM_QSTR(QV_QSTR_traceback)},
    {QV_ROM_QSTR(QV_QSTR_format_exception), QV_ROM_PTR(&traceback_format_exception_obj)},
    {QV_ROM_QSTR(QV_QSTR_print_exception), QV_ROM_PTR(&traceback_print_exception_obj)},
};
QV_DEFINE_CONST_DICT(traceback_module_globals, traceback_module_globals_table);

} // namespace

QV_DEFINE_CONST_MODULE(qv_module_traceback, traceback_module_globals);
