#include "shared/runtime/run_script.h"

#include <string.h>

#include "py/compile.h"
#include "py/gc.h"
#include "py/persistentcode.h"
#include "py/runtime.h"
#include "py/showbc.h"
#include "supervisor/port.h"
#include "supervisor/port_heap.h"

namespace {

void set_sys_argv(const run_script_t *script) {
    qv_obj_t argv_list = QV_OBJ_FROM_PTR(&QV_STATE_VM(qv_sys_argv_obj));
    for (int i = 0; i < script->argc; ++i) {
        if (script->code != nullptr && !script->code_from_stdin && i == 1) {
            continue; // the code itself
        }
        qv_obj_list_append(argv_list, QV_OBJ_NEW_QSTR(qstr_from_str(script->argv[i])));
    }
}

bool is_system_exit(qv_obj_t exc) {
    return qv_obj_exception_match(exc, &qv_type_SystemExit);
}

// Exit status of an uncaught exception: SystemExit gives its code, anything
// else is printed with its traceback.
int report_exception_unprotected(const run_script_t *script, qv_obj_t exc) {
    if (is_system_exit(exc)) {
        qv_obj_t code = qv_obj_exception_get_value(exc);
        if (code == qv_const_none) {
            return 0;
        }
        if (qv_obj_is_int(code) || qv_obj_is_bool(code)) {
            return (int)(qv_obj_get_int_truncated(code) & 0xFF);
        }
        qv_obj_print_helper(script->err, code, PRINT_STR);
        qv_print_str(script->err, "\n");
        return 1;
    }
    qv_obj_print_exception(script->err, exc);
    return 1;
}

// Printing runs Python code (__repr__, __str__), which may raise again; then
// only the type name is printed.
int report_exception(const run_script_t *script, qv_obj_t exc) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        int status = report_exception_unprotected(script, exc);
        nlr_pop();
        return status;
    }
    qv_printf(script->err, "\n%s (exception while printing the exception)\n", qv_obj_get_type_str(exc));
    return 1;
}

// The program's lexer: the code, or the file, which also names __file__.
qv_lexer_t *open_program(const void *script_in) {
    const run_script_t *script = static_cast<const run_script_t *>(script_in);
    if (script->code != nullptr) {
        qstr name = script->code_from_stdin ? QV_QSTR__lt_stdin_gt_ : QV_QSTR__lt_string_gt_;
        return qv_lexer_new_from_str_len(name, script->code, strlen(script->code), 0);
    }
    qstr file = qstr_from_str(script->file);
    qv_lexer_t *lex = qv_lexer_new_from_file(file);
    qv_store_global(QV_QSTR___file__, QV_OBJ_NEW_QSTR(file));
    return lex;
}

bool is_compiled_module(const run_script_t *script) {
    size_t len = script->file != nullptr ? strlen(script->file) : 0;
    return len > 4 && strcmp(script->file + len - 4, ".qvy") == 0;
}

// Compiles the program and hands the result to script->compiled.
int compile_only(const run_script_t *script) {
    qv_lexer_t *lex = open_program(script);
    qstr source_name = lex->source_name;
    qv_parse_tree_t parse_tree = qv_parse(lex, QV_PARSE_FILE_INPUT);
    qv_module_context_t context = {};
    qv_raw_code_t *rc = qv_compile_to_raw_code(&parse_tree, source_name, false, &context);
    return script->compiled(rc, &context);
}

// The program's exit status; *exited tells whether SystemExit ended it.
int execute(const run_script_t *script, bool *exited) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        qv_obj_dict_t *globals = QV_STATE_THREAD(dict_globals);
        if (script->compiled != nullptr) {
            int status = compile_only(script);
            nlr_pop();
            return status;
        }
        if (is_compiled_module(script)) {
            qstr file = qstr_from_str(script->file);
            qv_obj_t module_fun = qv_persistent_load_module_fun(file, globals);
            qv_store_global(QV_QSTR___file__, QV_OBJ_NEW_QSTR(file));
            if (script->disassemble) {
                qv_showbc_function(script->out, module_fun);
            } else {
                qv_execute_module_fun(module_fun, globals);
                qv_handle_pending(QV_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
            }
        } else if (script->disassemble) {
            qv_obj_t module_fun = qv_parse_compile_execute(open_program, script, QV_PARSE_FILE_INPUT, nullptr, nullptr);
            qv_showbc_function(script->out, module_fun);
        } else {
            qv_parse_compile_execute(open_program, script, QV_PARSE_FILE_INPUT, globals, globals);
            // An interrupt that arrived at the very end is raised now.
            qv_handle_pending(QV_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
        }
        nlr_pop();
        return 0;
    }
    qv_handle_pending(QV_HANDLE_PENDING_CALLBACKS_AND_CLEAR_EXCEPTIONS);
    qv_obj_t exc = (qv_obj_t)(uintptr_t)nlr.ret_val;
    *exited = is_system_exit(exc);
    return report_exception(script, exc);
}

} // namespace

int run_script(const run_script_t *script) {
    char *stack_top = (char *)port_stack_get_top();
    size_t stack_size = (size_t)(stack_top - (char *)port_stack_get_limit());
    qv_stack_set_top(stack_top);
    qv_stack_set_limit(stack_size - QV_STACK_MARGIN);

    // The Python stack and the first heap area, sized as the board's defaults.
    byte *pystack = (byte *)port_malloc(QV_PYSTACK_SIZE_DEFAULT, false);
    byte *heap = (byte *)port_malloc(QV_HEAP_START_SIZE_DEFAULT, false);
    if (pystack == nullptr || heap == nullptr) {
        port_free(heap);
        port_free(pystack);
        qv_print_str(script->err, "quorrel: the heap is too small for the interpreter\n");
        return 1;
    }
    qv_pystack_init(pystack, pystack + QV_PYSTACK_SIZE_DEFAULT);
    gc_init(heap, heap + QV_HEAP_START_SIZE_DEFAULT);
    qv_init();
#if QV_DEBUG
    gc_fail_allocation(script->fail_allocation);
#endif

    int status;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        set_sys_argv(script);
        nlr_pop();
        bool exited = false;
        status = script->file != nullptr || script->code != nullptr ? execute(script, &exited) : 0;
        if (script->interactive != nullptr && !exited) {
            status = script->interactive();
        }
    } else {
        status = report_exception(script, (qv_obj_t)(uintptr_t)nlr.ret_val);
    }

    if (script->stats) {
        // The heap gives areas back only when they are empty, so its size at
        // the end is the most it grew to.
        gc_info_t info;
        gc_info(&info);
        qv_printf(script->err, "gc peak: %u\ngc used: %u\n", (unsigned)info.total, (unsigned)info.used);
    }
    gc_deinit();
    port_free(heap);
    port_free(pystack);
    return status;
}
