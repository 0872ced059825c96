// compile(), eval() and exec(), and the code objects compile() returns.
#include "py/builtin.h"
#include "py/lexer.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/runtime.h"

// Turns Python source text into running code, either at once or through a code object that can be
// run again later. The three builtins describe their source in a code_source_t and pass it with
// lexer_for_source to qv_parse_compile_execute. compile() passes null namespaces and wraps the
// function it gets back, while eval() and exec() share eval_exec, which first settles the globals
// and locals. Given a code object instead of text, eval_exec swaps the thread's current namespaces
// around the call, and a jump callback puts them back.
struct qv_obj_code_t {
    qv_obj_base_t base;
    qv_obj_t module_fun;
};

// No print slot: a code object prints as its type name in angle brackets.
QV_DEFINE_CONST_OBJ_TYPE(qv_type_code, QV_QSTR_code, QV_TYPE_FLAG_NONE);

// What compile(), eval() and exec() make their lexer of.
struct code_source_t {
    qv_obj_t text; // str or a buffer
    qstr name;
    bool strip_indent;
};

static qv_lexer_t *lexer_for_source(const void *source_in) {
    const code_source_t *source = (const code_source_t *)source_in;
    qv_buffer_info_t bufinfo;
    size_t len;
    const char *text;
    if (qv_obj_is_str(source->text)) {
        text = qv_obj_str_get_data(source->text, &len);
    } else {
        qv_get_buffer_raise(source->text, &bufinfo, QV_BUFFER_READ);
        text = (const char *)bufinfo.buf;
        len = bufinfo.len;
    }
    // As CPython does, eval() ignores the indentation of its expression.
    while (source->strip_indent && len > 0 && (*text == ' ' || *text == '\t')) {
        // Only the pointer and length move, nothing is copied: two spaces before "1+2" take len
        // from 5 to 3. A leading newline stops the loop.
        ++text;
        --len;
    }
    return qv_lexer_new_from_str_len(source->name, text, len, 0);
}

static qv_obj_t builtin_compile(size_t n_args, const qv_obj_t *args) {
    static const struct {
        uint16_t mode;
        qv_parse_input_kind_t kind;
    } modes[] = {
        {QV_QSTR_exec, QV_PARSE_FILE_INPUT},
        {QV_QSTR_eval, QV_PARSE_EVAL_INPUT},
        {QV_QSTR_single, QV_PARSE_SINGLE_INPUT},
    };
    size_t len;
    const char *name = qv_obj_str_get_data(args[1], &len);
    qstr source_name = qstr_from_strn(name, len);
    const char *mode_str = qv_obj_str_get_data(args[2], &len);
    qstr mode = qstr_find_strn(mode_str, len);
    for (const auto &m : modes) {
        if (m.mode == mode) {
            const code_source_t source = {args[0], source_name, false};
            // With both namespaces null the result is kept as the module function to call later,
            // not as the value of a run.
            qv_obj_t module_fun = qv_parse_compile_execute(lexer_for_source, &source, m.kind, nullptr, nullptr);
            qv_obj_code_t *code = qv_obj_malloc(qv_obj_code_t, &qv_type_code);
            code->module_fun = module_fun;
            return QV_OBJ_FROM_PTR(code);
        }
    }
    // Reached only when no row of modes matched; the raise does not return, so the function needs
    // no value here.
    qv_raise_ValueError(QV_ERROR_TEXT("compile() mode must be 'exec', 'eval' or 'single'"));
}
QV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(qv_builtin_compile_obj, 3, 3, builtin_compile);

// Restores the namespaces when a code object's function returns or raises.
struct namespaces_t {
    nlr_jump_callback_node_t node;
    qv_obj_dict_t *globals;
    qv_obj_dict_t *locals;
};

static void restore_namespaces(void *ctx) {
    namespaces_t *saved = (namespaces_t *)ctx;
    QV_STATE_THREAD(dict_globals) = saved->globals;
    QV_STATE_THREAD(dict_locals) = saved->locals;
}

// Resolves one optional namespace argument. A missing argument and None both mean current, so
// exec(src, None, d) keeps the caller's globals and uses d as locals.
static qv_obj_dict_t *namespace_arg(size_t n_args, const qv_obj_t *args, size_t index, qv_obj_dict_t *current) {
    if (n_args <= index || args[index] == qv_const_none) {
        return current;
    }
    if (!qv_obj_is_dict_or_ordereddict(args[index])) {
        qv_raise_TypeError(QV_ERROR_TEXT("globals and locals must be dicts"));
    }
    return (qv_obj_dict_t *)QV_OBJ_TO_PTR(args[index]);
}

static qv_obj_t eval_exec(size_t n_args, const qv_obj_t *args, qv_parse_input_kind_t kind) {
    qv_obj_dict_t *globals = namespace_arg(n_args, args, 1, QV_STATE_THREAD(dict_globals));
    // Locals default to the globals when only globals are given.
    qv_obj_dict_t *locals =
        namespace_arg(n_args, args, 2, n_args > 1 && args[1] != qv_const_none ? globals : QV_STATE_THREAD(dict_locals));

    if (qv_obj_is_type(args[0], &qv_type_code)) {
        qv_obj_code_t *code = QV_OBJ_TO_PTR(args[0]);
        qv_obj_fun_bc_t *fun = QV_OBJ_TO_PTR(code->module_fun);
        // The function finds its globals through its module context, so the dict chosen for this
        // call is set there before each run of the code object.
        const_cast<qv_module_context_t *>(fun->context)->module->globals = globals;
        namespaces_t saved;
        saved.globals = QV_STATE_THREAD(dict_globals);
        saved.locals = QV_STATE_THREAD(dict_locals);
        // Both old pointers must be stored before this, because an exception in the call skips the
        // lines below and leaves the restoring to the callback.
        nlr_push_jump_callback(&saved.node, restore_namespaces);
        QV_STATE_THREAD(dict_globals) = globals;
        QV_STATE_THREAD(dict_locals) = locals;
        qv_obj_t result = qv_call_function_0(code->module_fun);
        // Passing true also runs the callback on a normal return, so both ways out restore the
        // namespaces.
        nlr_pop_jump_callback(true);
        return result;
    }
    // Indentation is stripped for eval() alone; for exec() it is part of the program's syntax.
    const code_source_t source = {args[0], QV_QSTR__lt_string_gt_, kind == QV_PARSE_EVAL_INPUT};
    return qv_parse_compile_execute(lexer_for_source, &source, kind, globals, locals);
}

static qv_obj_t builtin_eval(size_t n_args, const qv_obj_t *args) {
    return eval_exec(n_args, args, QV_PARSE_EVAL_INPUT);
}
QV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(qv_builtin_eval_obj, 1, 3, builtin_eval);

static qv_obj_t builtin_exec(size_t n_args, const qv_obj_t *args) {
    eval_exec(n_args, args, QV_PARSE_FILE_INPUT);
    return qv_const_none;
}
QV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(qv_builtin_exec_obj, 1, 3, builtin_exec);
