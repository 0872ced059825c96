// Generator and coroutine instances.
//
// The suspended frame lives inside the instance. Life cycle: created (bound,
// not started: empty value stack) -> running (pend_exc null) -> suspended
// (after a yield) -> ... -> finished (ip null; resuming gives None at once).
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/runtime.h"

qv_vm_return_kind_t qv_obj_gen_resume(qv_obj_t self_in, qv_obj_t send, qv_obj_t throw_value, qv_obj_t *ret_val) {
    qv_cstack_check();
    qv_obj_gen_instance_t *self = QV_OBJ_TO_PTR(self_in);
    qv_code_state_t *code_state = &self->code_state;
    if (code_state->ip == nullptr) {
        *ret_val = qv_const_none;
        return QV_VM_RETURN_NORMAL;
    }
    if (self->pend_exc == QV_OBJ_NULL) {
        qv_raise_ValueError(QV_ERROR_TEXT("generator already executing"));
    }
    if (send == QV_OBJ_NULL) {
        send = qv_const_none;
    }
    if (code_state->sp == &code_state->state[0] - 1) {
        if (send != qv_const_none) {
            qv_raise_TypeError(QV_ERROR_TEXT("can't send non-None value to a just-started generator"));
        }
    } else {
        // The sent value replaces the last yielded one as the yield's result.
        *code_state->sp = send;
    }

    qv_obj_t pending = self->pend_exc;
    qv_obj_t inject = pending != qv_const_none ? pending : throw_value;
    self->pend_exc = QV_OBJ_NULL;
    code_state->old_globals = QV_STATE_THREAD(dict_globals);
    QV_STATE_THREAD(dict_globals) = code_state->fun_bc->context->module->globals;
    qv_vm_return_kind_t kind = qv_execute_bytecode(code_state, inject);
    QV_STATE_THREAD(dict_globals) = code_state->old_globals;
    self->pend_exc = qv_const_none;

    switch (kind) {
        case QV_VM_RETURN_YIELD:
            *ret_val = *code_state->sp;
            // The suspended frame must not keep the yielded object alive.
            *code_state->sp = qv_const_none;
            break;
        case QV_VM_RETURN_NORMAL:
            code_state->ip = nullptr;
            *ret_val = *code_state->sp;
            break;
        case QV_VM_RETURN_EXCEPTION: {
            code_state->ip = nullptr;
            qv_obj_t exc = code_state->state[0];
            if (qv_obj_exception_match(exc, &qv_type_StopIteration)) {
                exc = qv_obj_new_exception_msg(&qv_type_RuntimeError, QV_ERROR_TEXT("generator raised StopIteration"));
            }
            *ret_val = exc;
            break;
        }
    }
    return kind;
}

// Resumes and turns the outcome into a value or an exception. A return ends
// with StopIteration(value) for send and throw; the iternext slot instead
// leaves the value in stop_iteration_arg and returns the end marker, so that
// a for loop over a generator creates no exception object.
static qv_obj_t gen_resume_and_raise(qv_obj_t self_in, qv_obj_t send, qv_obj_t throw_value, bool raise_stop) {
    qv_obj_t ret;
    switch (qv_obj_gen_resume(self_in, send, throw_value, &ret)) {
        case QV_VM_RETURN_YIELD:
            return ret;
        case QV_VM_RETURN_NORMAL: {
            qv_obj_t value = ret == qv_const_none ? QV_OBJ_NULL : ret;
            if (raise_stop) {
                qv_raise_StopIteration(value);
            }
            QV_STATE_THREAD(stop_iteration_arg) = value;
            return QV_OBJ_NULL;
        }
        default:
            nlr_raise(ret);
    }
}

static qv_obj_t gen_instance_iternext(qv_obj_t self_in) {
    return gen_resume_and_raise(self_in, qv_const_none, QV_OBJ_NULL, false);
}

static qv_obj_t gen_instance_send(qv_obj_t self_in, qv_obj_t value) {
    return gen_resume_and_raise(self_in, value, QV_OBJ_NULL, true);
}
static QV_DEFINE_CONST_FUN_OBJ_2(gen_instance_send_obj, gen_instance_send);

static qv_obj_t gen_instance_throw(size_t n_args, const qv_obj_t *args) {
    qv_obj_t exc = n_args > 2 && args[2] != qv_const_none ? args[2] : args[1];
    if (!qv_obj_is_exception_type(exc) && !qv_obj_is_exception_instance(exc)) {
        // Refused before the generator runs, finished or not.
        qv_raise_TypeError(QV_ERROR_TEXT("exceptions must derive from BaseException"));
    }
    return gen_resume_and_raise(args[0], qv_const_none, exc, true);
}
static QV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(gen_instance_throw_obj, 2, 3, gen_instance_throw);

// GeneratorExit is thrown as the class: the frame makes the instance only
// when there is a suspended frame to raise it in, and a heap instance stays
// reachable while its traceback grows.
static qv_obj_t gen_instance_close(qv_obj_t self_in) {
    qv_obj_t ret;
    switch (qv_obj_gen_resume(self_in, qv_const_none, QV_OBJ_FROM_PTR(&qv_type_GeneratorExit), &ret)) {
        case QV_VM_RETURN_YIELD:
            qv_raise_RuntimeError(QV_ERROR_TEXT("generator ignored GeneratorExit"));
        case QV_VM_RETURN_EXCEPTION:
            if (qv_obj_exception_match(ret, &qv_type_GeneratorExit)) {
                return qv_const_none;
            }
            nlr_raise(ret);
        default:
            return qv_const_none;
    }
}
static QV_DEFINE_CONST_FUN_OBJ_1(gen_instance_close_obj, gen_instance_close);

static qv_obj_t gen_instance_pend_throw(qv_obj_t self_in, qv_obj_t exc) {
    qv_obj_gen_instance_t *self = QV_OBJ_TO_PTR(self_in);
    if (self->pend_exc == QV_OBJ_NULL) {
        qv_raise_ValueError(QV_ERROR_TEXT("generator already executing"));
    }
    qv_obj_t prev = self->pend_exc;
    self->pend_exc = exc;
    return prev;
}
static QV_DEFINE_CONST_FUN_OBJ_2(gen_instance_pend_throw_obj, gen_instance_pend_throw);

static qv_obj_t coro_instance_await(qv_obj_t self_in) {
    return self_in;
}
static QV_DEFINE_CONST_FUN_OBJ_1(coro_instance_await_obj, coro_instance_await);

static void gen_instance_print(const qv_print_t *print, qv_obj_t self_in, qv_print_kind_t kind) {
    const qv_obj_gen_instance_t *self = QV_OBJ_TO_PTR(self_in);
    qstr name = qv_obj_fun_get_name(QV_OBJ_FROM_PTR(self->code_state.fun_bc));
    if (qv_obj_is_type(self_in, &qv_type_coro_instance)) {
        qv_printf(print, "<coroutine object '%q' at %p>", name, (void *)self_in);
    } else {
        qv_printf(print, "<generator object '%q' at %p>", name, (void *)self_in);
    }
}

static const qv_rom_map_elem_t gen_instance_locals_table[] = {
    {QV_ROM_QSTR(QV_QSTR_close), QV_ROM_PTR(&gen_instance_close_obj)},
    {QV_ROM_QSTR(QV_QSTR_send), QV_ROM_PTR(&gen_instance_send_obj)},
    {QV_ROM_QSTR(QV_QSTR_throw), QV_ROM_PTR(&gen_instance_throw_obj)},
    {QV_ROM_QSTR(QV_QSTR_pend_throw), QV_ROM_PTR(&gen_instance_pend_throw_obj)},
};
static QV_DEFINE_CONST_DICT(gen_instance_locals_dict, gen_instance_locals_table);

static const qv_rom_map_elem_t coro_instance_locals_table[] = {
    {QV_ROM_QSTR(QV_QSTR_close), QV_ROM_PTR(&gen_instance_close_obj)},
    {QV_ROM_QSTR(QV_QSTR_send), QV_ROM_PTR(&gen_instance_send_obj)},
    {QV_ROM_QSTR(QV_QSTR_throw), QV_ROM_PTR(&gen_instance_throw_obj)},
    {QV_ROM_QSTR(QV_QSTR_pend_throw), QV_ROM_PTR(&gen_instance_pend_throw_obj)},
    {QV_ROM_QSTR(QV_QSTR___await__), QV_ROM_PTR(&coro_instance_await_obj)},
};
static QV_DEFINE_CONST_DICT(coro_instance_locals_dict, coro_instance_locals_table);

QV_DEFINE_CONST_OBJ_TYPE(qv_type_gen_instance, QV_QSTR_generator, QV_TYPE_FLAG_ITER_IS_NEXT, print,
                         gen_instance_print, iter, gen_instance_iternext, locals_dict, &gen_instance_locals_dict);
QV_DEFINE_CONST_OBJ_TYPE(qv_type_coro_instance, QV_QSTR_coroutine, QV_TYPE_FLAG_ITER_IS_NEXT, print,
                         gen_instance_print, iter, gen_instance_iternext, locals_dict, &coro_instance_locals_dict);
