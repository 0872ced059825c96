// bool: the immediate words False and True, which behave as the integers 0
// and 1 in every operation except len().
#include "py/argcheck.h"
#include "py/print.h"
#include "py/runtime.h"

// Turns a bool into small int 0 or 1 and sends the operator back through the general dispatcher,
// which then finds an integer and does not return here. Any word other than True becomes 0, so the
// conversion is meant for bools alone.
static inline qv_obj_t as_small_int(qv_obj_t b) {
    return QV_OBJ_NEW_SMALL_INT(b == qv_const_true ? 1 : 0);
}

static void bool_print(const qv_print_t *print, qv_obj_t self_in, qv_print_kind_t kind) {
    bool value = self_in == qv_const_true;
    if (kind == PRINT_JSON) {
        qv_print_str(print, value ? "true" : "false");
    } else {
        qv_print_str(print, value ? "True" : "False");
    }
}

static qv_obj_t bool_make_new(const qv_obj_type_t *type, size_t n_args, size_t n_kw, const qv_obj_t *args) {
    qv_arg_check_num_sig(n_args, n_kw, QV_OBJ_FUN_MAKE_SIG(0, 1, false));
    // With no argument the result is False; otherwise the argument's truth value picks one of the
    // two immediates, so nothing is allocated.
    return n_args == 0 ? qv_const_false : qv_obj_new_bool(qv_obj_is_true(args[0]));
}

static qv_obj_t bool_unary_op(qv_unary_op_t op, qv_obj_t o_in) {
    if (op == QV_UNARY_OP_LEN) {
        return QV_OBJ_NULL; // a bool has no length
    }
    return qv_unary_op(op, as_small_int(o_in));
}

static qv_obj_t bool_binary_op(qv_binary_op_t op, qv_obj_t lhs_in, qv_obj_t rhs_in) {
    // Only the left side is converted; the dispatcher deals with the right operand's type.
    return qv_binary_op(op, as_small_int(lhs_in), rhs_in);
}

QV_DEFINE_CONST_OBJ_TYPE(qv_type_bool, QV_QSTR_bool, QV_TYPE_FLAG_EQ_ANY_TYPE | QV_TYPE_FLAG_JSON_PRINTABLE,
                         make_new, bool_make_new, print, bool_print, unary_op, bool_unary_op, binary_op,
                         bool_binary_op, parent, &qv_type_int);
