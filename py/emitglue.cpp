// Raw-code records and the function objects made from them.
#include "py/emitglue.h"

#include "py/objfun.h"
#include "py/runtime.h"

qv_raw_code_t *qv_emit_glue_new_raw_code() {
    qv_raw_code_t *rc = m_new0(qv_raw_code_t, 1);
    rc->kind = QV_CODE_RESERVED;
    return rc;
}

void qv_emit_glue_assign_bytecode(qv_raw_code_t *rc, const uint8_t *code, size_t len, qv_raw_code_t **children,
                                  size_t n_children, uint16_t scope_flags) {
    rc->kind = QV_CODE_BYTECODE;
    rc->is_generator = (scope_flags & QV_SCOPE_FLAG_GENERATOR) != 0;
    rc->is_async = (scope_flags & QV_SCOPE_FLAG_ASYNC) != 0;
    rc->fun_data = code;
    rc->fun_data_len = (uint32_t)len;
    rc->children = children;
    rc->n_children = (uint16_t)n_children;
}

qv_obj_t qv_make_function_from_proto_fun(const void *proto, const qv_module_context_t *context,
                                         const qv_obj_t *def_args) {
    QV_ASSERT(proto != nullptr);
    // Only the compiler's and the loader's records exist as proto functions.
    QV_ASSERT(qv_proto_fun_is_raw_code(proto));
    const qv_raw_code_t *rc = (const qv_raw_code_t *)proto;
    QV_ASSERT(rc->kind == QV_CODE_BYTECODE);
    // The defaults must be exactly a tuple and a dict, or absent. Compiled
    // code always gets this right; loaded code is checked all the same.
    if (def_args != nullptr) {
        bool pos_ok = def_args[0] == QV_OBJ_NULL || qv_obj_is_type(def_args[0], &qv_type_tuple);
        bool kw_ok = def_args[1] == QV_OBJ_NULL || qv_obj_is_type(def_args[1], &qv_type_dict);
        if (!pos_ok || !kw_ok) {
            qv_raise_TypeError(QV_ERROR_TEXT("function defaults must be a tuple and a dict"));
        }
    }

    // Calls read as many defaults as the signature promises. The compiler
    // always passes exactly those; code loaded from a file must as well.
    const uint8_t *ip = rc->fun_data;
    qv_bytecode_signature_t sig;
    qv_bytecode_decode_signature(&ip, &sig);
    size_t n_pos_defaults = 0;
    bool has_kw_defaults = false;
    if (def_args != nullptr) {
        n_pos_defaults = def_args[0] == QV_OBJ_NULL ? 0 : ((const qv_obj_tuple_t *)QV_OBJ_TO_PTR(def_args[0]))->len;
        has_kw_defaults = def_args[1] != QV_OBJ_NULL;
    }
    if (n_pos_defaults != sig.n_def_pos_args || has_kw_defaults != ((sig.scope_flags & QV_SCOPE_FLAG_DEFKWARGS) != 0)) {
        qv_raise_TypeError(QV_ERROR_TEXT("function defaults do not match its parameters"));
    }

    qv_obj_t fun = qv_obj_new_fun_bc(def_args, rc->fun_data, context, rc->children);
    // A generator or async function is the same record behind a wrapper type
    // whose call builds the generator instead of running the body.
    if (rc->is_async) {
        ((qv_obj_base_t *)QV_OBJ_TO_PTR(fun))->type = &qv_type_coro_wrap;
    } else if (rc->is_generator) {
        ((qv_obj_base_t *)QV_OBJ_TO_PTR(fun))->type = &qv_type_gen_wrap;
    }
    return fun;
}

qv_obj_t qv_make_closure_from_proto_fun(const void *proto, const qv_module_context_t *context,
                                        size_t n_closed_over, const qv_obj_t *args) {
    qv_obj_t fun;
    if ((n_closed_over & 0x100) == 0) {
        fun = qv_make_function_from_proto_fun(proto, context, nullptr);
    } else {
        fun = qv_make_function_from_proto_fun(proto, context, args);
        args += 2;
    }
    return qv_obj_new_closure(fun, n_closed_over & 0xFF, args);
}
