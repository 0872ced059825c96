// Closures: a bytecode function together with the cells it closes over.
#include <string.h>

#include "py/objfun.h"
#include "py/runtime.h"

// Few arguments (the common case) are combined in the frame, more on the heap.
#define CLOSURE_STACK_ARGS (5)

static qv_obj_t closure_call(qv_obj_t self_in, size_t n_args, size_t n_kw, const qv_obj_t *args) {
    const qv_obj_closure_t *self = QV_OBJ_TO_PTR(self_in);
    // The cells go in front of the caller's positional arguments.
    size_t n_words = self->n_closed + n_args + 2 * n_kw;
    qv_obj_t stack_args[CLOSURE_STACK_ARGS];
    qv_obj_t *all_args = n_words <= CLOSURE_STACK_ARGS ? stack_args : m_new(qv_obj_t, n_words);
    memcpy(all_args, self->closed, self->n_closed * sizeof(qv_obj_t));
    if (n_args + n_kw != 0) { // a call with no arguments may pass no array
        memcpy(all_args + self->n_closed, args, (n_args + 2 * n_kw) * sizeof(qv_obj_t));
    }
    qv_obj_t result = qv_call_function_n_kw(self->fun, self->n_closed + n_args, n_kw, all_args);
    if (all_args != stack_args) {
        m_del(qv_obj_t, all_args, n_words);
    }
    return result;
}

static void closure_attr(qv_obj_t self_in, qstr attr, qv_obj_t *dest) {
    const qv_obj_closure_t *self = QV_OBJ_TO_PTR(self_in);
    const qv_obj_type_t *fun_type = qv_obj_get_type(self->fun);
    if (QV_OBJ_TYPE_HAS_SLOT(fun_type, attr)) {
        QV_OBJ_TYPE_GET_SLOT(fun_type, attr)(self->fun, attr, dest);
    }
}

QV_DEFINE_CONST_OBJ_TYPE(qv_type_closure, QV_QSTR_closure, QV_TYPE_FLAG_BIND_SELF, call, closure_call, attr,
                         closure_attr);

qv_obj_t qv_obj_new_closure(qv_obj_t fun, size_t n_closed, const qv_obj_t *closed) {
    qv_obj_closure_t *o = qv_obj_malloc_var(qv_obj_closure_t, qv_obj_t, n_closed, &qv_type_closure);
    o->fun = fun;
    o->n_closed = n_closed;
    memcpy(o->closed, closed, n_closed * sizeof(qv_obj_t));
    return QV_OBJ_FROM_PTR(o);
}
