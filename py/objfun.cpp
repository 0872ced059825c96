// Bytecode functions, the built-in function types and checked functions.
#include "py/objfun.h"

#include "py/runtime.h"

// ---- built-in functions ------------------------------------------------------

static qv_obj_t fun_builtin_0_call(qv_obj_t self_in, size_t n_args, size_t n_kw, const qv_obj_t *args) {
    // The count check comes first in each fixed-arity wrapper, because the C function is then
    // called with exactly that many arguments. Here the minimum and maximum are both 0 and
    // keywords are refused.
    qv_arg_check_num_sig(n_args, n_kw, QV_OBJ_FUN_MAKE_SIG(0, 0, false));
    const qv_obj_fun_builtin_fixed_t *self = QV_OBJ_TO_PTR(self_in);
    return self->fun._0();
}

static qv_obj_t fun_builtin_1_call(qv_obj_t self_in, size_t n_args, size_t n_kw, const qv_obj_t *args) {
    qv_arg_check_num_sig(n_args, n_kw, QV_OBJ_FUN_MAKE_SIG(1, 1, false));
    const qv_obj_fun_builtin_fixed_t *self = QV_OBJ_TO_PTR(self_in);
    // Reading args[0] is valid only because the check above has already rejected a call with no
    // positional argument.
    return self->fun._1(args[0]);
}

static qv_obj_t fun_builtin_2_call(qv_obj_t self_in, size_t n_args, size_t n_kw, const qv_obj_t *args) {
    qv_arg_check_num_sig(n_args, n_kw, QV_OBJ_FUN_MAKE_SIG(2, 2, false));
    const qv_obj_fun_builtin_fixed_t *self = QV_OBJ_TO_PTR(self_in);
    return self->fun._2(args[0], args[1]);
}

static qv_obj_t fun_builtin_3_call(qv_obj_t self_in, size_t n_args, size_t n_kw, const qv_obj_t *args) {
    qv_arg_check_num_sig(n_args, n_kw, QV_OBJ_FUN_MAKE_SIG(3, 3, false));
    const qv_obj_fun_builtin_fixed_t *self = QV_OBJ_TO_PTR(self_in);
    return self->fun._3(args[0], args[1], args[2]);
}

static qv_obj_t fun_builtin_var_call(qv_obj_t self_in, size_t n_args, size_t n_kw, const qv_obj_t *args) {
    const qv_obj_fun_builtin_var_t *self = QV_OBJ_TO_PTR(self_in);
    qv_arg_check_num_sig(n_args, n_kw, self->sig);
    // The lowest bit of the signature word selects the C prototype: set, the function takes a
    // keyword map as a third parameter; clear, it takes just the count and the array.
    if (self->sig & 1) {
        // The keywords reach the function as a fixed map over the caller's pairs.
        qv_map_t kw_args;
        // The pairs start right after the positional words, so with n_args 2 the first name is
        // args[2] and its value args[3]. Nothing is copied, so the map is usable only while this
        // call and the caller's array last.
        qv_map_init_fixed_table(&kw_args, n_kw, (const qv_map_elem_t *)(args + n_args));
        return self->fun.kw(n_args, args, &kw_args);
    }
    return self->fun.var(n_args, args);
}

#define BUILTIN_FUN_FLAGS (QV_TYPE_FLAG_BIND_SELF | QV_TYPE_FLAG_NATIVE_FUN)
QV_DEFINE_CONST_OBJ_TYPE(qv_type_fun_builtin_0, QV_QSTR_function, BUILTIN_FUN_FLAGS, call, fun_builtin_0_call);
QV_DEFINE_CONST_OBJ_TYPE(qv_type_fun_builtin_1, QV_QSTR_function, BUILTIN_FUN_FLAGS, call, fun_builtin_1_call);
QV_DEFINE_CONST_OBJ_TYPE(qv_type_fun_builtin_2, QV_QSTR_function, BUILTIN_FUN_FLAGS, call, fun_builtin_2_call);
QV_DEFINE_CONST_OBJ_TYPE(qv_type_fun_builtin_3, QV_QSTR_function, BUILTIN_FUN_FLAGS, call, fun_builtin_3_call);
QV_DEFINE_CONST_OBJ_TYPE(qv_type_fun_builtin_var, QV_QSTR_function, BUILTIN_FUN_FLAGS, call, fun_builtin_var_call);

// ---- checked functions -----------------------------------------------------

static qv_obj_t checked_fun_call(qv_obj_t self_in, size_t n_args, size_t n_kw, const qv_obj_t *args) {
    const qv_obj_checked_fun_t *self = QV_OBJ_TO_PTR(self_in);
    // The comparison is on the exact type word, so an instance of a subclass is refused too. A
    // call without positional arguments skips the test and leaves it to the wrapped function to
    // deal with the missing argument.
    if (n_args > 0 && qv_obj_get_type(args[0]) != self->type) {
        qv_raise_TypeError_varg(QV_ERROR_TEXT("argument '%q' must be '%q', not '%q'"), (qstr)QV_QSTR_self,
                                (qstr)self->type->name, qv_obj_get_type_qstr(args[0]));
    }
    return qv_call_function_n_kw(self->fun, n_args, n_kw, args);
}

QV_DEFINE_CONST_OBJ_TYPE(qv_type_checked_fun, QV_QSTR_function, QV_TYPE_FLAG_BIND_SELF, call, checked_fun_call);

qv_obj_t qv_obj_new_checked_fun(const qv_obj_type_t *type, qv_obj_t fun) {
    qv_obj_checked_fun_t *o = qv_obj_malloc(qv_obj_checked_fun_t, &qv_type_checked_fun);
    o->type = type;
    o->fun = fun;
    return QV_OBJ_FROM_PTR(o);
}

// ---- bytecode functions ----------------------------------------------------

qstr qv_obj_fun_get_name(qv_obj_t fun) {
    const qv_obj_fun_bc_t *self = QV_OBJ_TO_PTR(fun);
    const uint8_t *ip = self->bytecode;
    qv_bytecode_signature_t sig;
    // The prelude can only be read in order: signature, then sizes, then the name. Each decoder
    // advances ip, so both must run even though their results are not used here.
    qv_bytecode_decode_signature(&ip, &sig);
    size_t n_info;
    size_t n_cell;
    qv_bytecode_decode_size(&ip, &n_info, &n_cell);
    // The prelude stores an index, not the name itself; the index is resolved through the string
    // table of the module the function belongs to.
    return self->context->constants.qstr_table[qv_decode_uint(&ip)];
}

static void fun_bc_print(const qv_print_t *print, qv_obj_t o, qv_print_kind_t kind) {
    qv_printf(print, "<function %q at %p>", qv_obj_fun_get_name(o), (void *)o);
}

static void fun_bc_attr(qv_obj_t self_in, qstr attr, qv_obj_t *dest) {
    // A load arrives with dest[0] null and is answered by filling it in. For any attribute other
    // than the two below, dest[0] stays null.
    if (dest[0] != QV_OBJ_NULL) {
        return; // stores are not supported
    }
    const qv_obj_fun_bc_t *self = QV_OBJ_TO_PTR(self_in);
    if (attr == QV_QSTR___name__) {
        dest[0] = QV_OBJ_NEW_QSTR(qv_obj_fun_get_name(self_in));
    } else if (attr == QV_QSTR___globals__) {
        dest[0] = QV_OBJ_FROM_PTR(self->context->module->globals);
    }
}

static qv_obj_t fun_bc_call(qv_obj_t self_in, size_t n_args, size_t n_kw, const qv_obj_t *args) {
    qv_cstack_check();
    qv_obj_fun_bc_t *self = QV_OBJ_TO_PTR(self_in);
    // The frame lives on the Python stack for the duration of the call.
    qv_code_state_t *code_state = qv_fun_bc_push_frame(self, nullptr, 0, n_args, n_kw, args);

    // The switch happens only after the frame has been pushed, so an argument error raised while
    // binding leaves the caller's globals in place. The old value is kept in the frame itself,
    // which must therefore stay allocated until the restore.
    code_state->old_globals = QV_STATE_THREAD(dict_globals);
    QV_STATE_THREAD(dict_globals) = self->context->module->globals;
    // An exception that ends the body comes back as a return kind, not as a jump past this point,
    // so the next line restores the globals on that path as well.
    qv_vm_return_kind_t kind = qv_execute_bytecode(code_state, QV_OBJ_NULL);
    QV_STATE_THREAD(dict_globals) = code_state->old_globals;

    QV_ASSERT(kind != QV_VM_RETURN_YIELD);
    // The result must be copied out before the frame is freed. A returned value is on top of the
    // value stack, while an exception is left in state[0].
    qv_obj_t result = kind == QV_VM_RETURN_NORMAL ? *code_state->sp : code_state->state[0];
    QV_ASSERT((byte *)code_state >= QV_STATE_THREAD(pystack_start) &&
              (byte *)code_state < QV_STATE_THREAD(pystack_end));
    qv_pystack_free(code_state);
    // Raising does not return here, so it has to come after the globals are restored and the frame
    // is released.
    if (kind == QV_VM_RETURN_EXCEPTION) {
        nlr_raise(result);
    }
    return result;
}

QV_DEFINE_CONST_OBJ_TYPE(qv_type_fun_bc, QV_QSTR_function, QV_TYPE_FLAG_BIND_SELF, print, fun_bc_print, call,
                         fun_bc_call, attr, fun_bc_attr);

// ---- generator and coroutine functions ---------------------------------------

// Calling one binds the arguments at once (so argument errors come from the
// call, not the first next) and returns the suspended, unstarted instance.
static qv_obj_t gen_wrap_call(qv_obj_t self_in, size_t n_args, size_t n_kw, const qv_obj_t *args) {
    qv_obj_fun_bc_t *self = QV_OBJ_TO_PTR(self_in);
    const uint8_t *ip = self->bytecode;
    qv_bytecode_signature_t sig;
    qv_bytecode_decode_signature(&ip, &sig);
    // Both wrapper types share this call slot; the type word of the callee decides which kind of
    // instance is made.
    const qv_obj_type_t *instance_type =
        qv_obj_get_type(self_in) == &qv_type_coro_wrap ? &qv_type_coro_instance : &qv_type_gen_instance;
    // The frame's variable part is allocated in the same block as the instance: n_state object
    // words followed by the exception-stack entries. It cannot go on the Python stack, since it
    // has to survive between resumptions.
    size_t frame_extra = sig.n_state * sizeof(qv_obj_t) + sig.n_exc_stack * sizeof(qv_exc_stack_t);
    qv_obj_gen_instance_t *o = (qv_obj_gen_instance_t *)qv_obj_malloc_helper(
        sizeof(qv_obj_gen_instance_t) + frame_extra, instance_type);
    // None marks the instance as idle. A null here would make the first resume fail with
    // "generator already executing".
    o->pend_exc = qv_const_none;
    o->code_state.fun_bc = self;
    o->code_state.n_state = (uint16_t)sig.n_state;
    // Only binding happens here, so the globals are not switched; qv_obj_gen_resume does that each
    // time the body runs.
    qv_setup_code_state_from_sig(&o->code_state, &sig, ip, n_args, n_kw, args);
    return QV_OBJ_FROM_PTR(o);
}

QV_DEFINE_CONST_OBJ_TYPE(qv_type_gen_wrap, QV_QSTR_generator, QV_TYPE_FLAG_BIND_SELF, call, gen_wrap_call, attr,
                         fun_bc_attr);
QV_DEFINE_CONST_OBJ_TYPE(qv_type_coro_wrap, QV_QSTR_coroutine, QV_TYPE_FLAG_BIND_SELF, call, gen_wrap_call, attr,
                         fun_bc_attr);

// The call info of a function's prelude (see qv_fun_bc_call_info_t). A
// non-zero word always has n_state at least 1, so no eligible function gets 0.
static uint32_t fun_bc_call_info(const uint8_t *fun_data) {
    using info = qv_fun_bc_call_info_t;
    const uint8_t *p = fun_data;
    qv_bytecode_signature_t sig;
    qv_bytecode_decode_signature(&p, &sig);
    size_t n_info;
    size_t n_cell;
    qv_bytecode_decode_size(&p, &n_info, &n_cell);
    // p now stands just after the sizes, and n_info more bytes precede the first instruction. If
    // signature and sizes took 3 bytes and n_info is 6, the offset is 9.
    size_t code_offset = (size_t)(p - fun_data) + n_info;
    // Every count must fit its bit field, or it would spill into the next one: at most 255
    // positional parameters, 15 exception entries, and 1023 for both the state size and the code
    // offset. The last condition keeps the count of unbound slots in qv_fun_bc_push_frame from
    // wrapping below zero. Defaults do not rule a function out; a call that relies on them fails
    // the count comparison there and decodes the prelude.
    if (!qv_bytecode_binds_exactly(&sig, sig.n_pos_args) || n_cell != 0 || sig.n_pos_args >= (1u << info::POS_BITS) ||
        sig.n_exc_stack >= (1u << info::EXC_BITS) || sig.n_state >= (1u << info::STATE_BITS) ||
        code_offset >= (1u << info::CODE_BITS) || sig.n_state < sig.n_pos_args) {
        return 0;
    }
    // The shifts must match the accessors of qv_fun_bc_call_info_t. For 2 parameters, 1 exception
    // entry, 6 state slots and offset 9 the word is 2 + (1 << 8) + (6 << 12) + (9 << 22) =
    // 37773570.
    return (uint32_t)sig.n_pos_args | ((uint32_t)sig.n_exc_stack << info::POS_BITS) |
           ((uint32_t)sig.n_state << (info::POS_BITS + info::EXC_BITS)) |
           ((uint32_t)code_offset << (info::POS_BITS + info::EXC_BITS + info::STATE_BITS));
}

qv_obj_t qv_obj_new_fun_bc(const qv_obj_t *def_args, const uint8_t *fun_data, const qv_module_context_t *context,
                           qv_raw_code_t *const *child_table) {
    qv_obj_t pos_defaults = def_args != nullptr ? def_args[0] : QV_OBJ_NULL;
    qv_obj_t kw_defaults = def_args != nullptr ? def_args[1] : QV_OBJ_NULL;
    QV_ASSERT(pos_defaults == QV_OBJ_NULL || qv_obj_is_type(pos_defaults, &qv_type_tuple));
    QV_ASSERT(kw_defaults == QV_OBJ_NULL || qv_obj_is_type(kw_defaults, &qv_type_dict));
    size_t n_pos_defaults = 0;
    if (pos_defaults != QV_OBJ_NULL) {
        n_pos_defaults = ((const qv_obj_tuple_t *)QV_OBJ_TO_PTR(pos_defaults))->len;
    }
    // The dict takes one slot however many entries it has: two positional defaults plus a dict
    // give 3 extra words.
    size_t n_extra = n_pos_defaults + (kw_defaults != QV_OBJ_NULL ? 1 : 0);
    qv_obj_fun_bc_t *o = qv_obj_malloc_var(qv_obj_fun_bc_t, qv_obj_t, n_extra, &qv_type_fun_bc);
    o->context = context;
    o->child_table = child_table;
    // The bytecode is referenced, not copied, so it must outlive the function object.
    o->bytecode = fun_data;
    o->call_info = fun_bc_call_info(fun_data);
    if (n_pos_defaults != 0) {
        const qv_obj_tuple_t *tuple = QV_OBJ_TO_PTR(pos_defaults);
        for (size_t i = 0; i < n_pos_defaults; ++i) {
            // The values are copied out of the tuple, so calls do not need the tuple itself.
            o->extra_args[i] = tuple->items[i];
        }
    }
    if (kw_defaults != QV_OBJ_NULL) {
        // The dict is stored by reference right behind the positional defaults, which is slot 0
        // when there are none.
        o->extra_args[n_pos_defaults] = kw_defaults;
    }
    return QV_OBJ_FROM_PTR(o);
}
