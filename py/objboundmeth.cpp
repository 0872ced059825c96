// Bound methods: a function together with the object it was loaded from.
#include "py/objfun.h"
#include "py/runtime.h"

// Keeps a function and its receiver as a pair and puts the receiver in front of the arguments on a
// call, so m(1, 2) runs meth(self, 1, 2). Hashing and equality both look at the identity of the
// two stored words, and attribute reads are passed to the function.
static qv_obj_t bound_meth_call(qv_obj_t self_in, size_t n_args, size_t n_kw, const qv_obj_t *args) {
    const qv_obj_bound_meth_t *self = QV_OBJ_TO_PTR(self_in);
    return qv_call_method_self_n_kw(self->meth, self->self, n_args, n_kw, args);
}

static qv_obj_t bound_meth_unary_op(qv_unary_op_t op, qv_obj_t self_in) {
    const qv_obj_bound_meth_t *self = QV_OBJ_TO_PTR(self_in);
    if (op == QV_UNARY_OP_HASH) {
        // Uses the words themselves, so a method of an unhashable object can still be hashed, and
        // pairs that compare equal get equal hashes.
        return QV_OBJ_NEW_SMALL_INT((qv_uint_t)self->self ^ (qv_uint_t)self->meth);
    }
    return QV_OBJ_NULL;
}

// Two bound methods are equal when they bind the same function to the same object.
static qv_obj_t bound_meth_binary_op(qv_binary_op_t op, qv_obj_t lhs_in, qv_obj_t rhs_in) {
    if (op != QV_BINARY_OP_EQUAL || !qv_obj_is_type(rhs_in, &qv_type_bound_meth)) {
        return QV_OBJ_NULL;
    }
    const qv_obj_bound_meth_t *lhs = QV_OBJ_TO_PTR(lhs_in);
    const qv_obj_bound_meth_t *rhs = QV_OBJ_TO_PTR(rhs_in);
    return qv_obj_new_bool(lhs->meth == rhs->meth && lhs->self == rhs->self);
}

static void bound_meth_attr(qv_obj_t self_in, qstr attr, qv_obj_t *dest) {
    if (dest[0] != QV_OBJ_NULL) {
        return; // stores are not supported
    }
    const qv_obj_bound_meth_t *self = QV_OBJ_TO_PTR(self_in);
    qv_load_method_maybe(self->meth, attr, dest);
}

QV_DEFINE_CONST_OBJ_TYPE(qv_type_bound_meth, QV_QSTR_bound_method, QV_TYPE_FLAG_NONE, call, bound_meth_call,
                         unary_op, bound_meth_unary_op, binary_op, bound_meth_binary_op, attr, bound_meth_attr);

// Each call allocates, so two loads of one method give distinct objects that still compare equal.
qv_obj_t qv_obj_new_bound_meth(qv_obj_t meth, qv_obj_t self) {
    qv_obj_bound_meth_t *o = qv_obj_malloc(qv_obj_bound_meth_t, &qv_type_bound_meth);
    o->meth = meth;
    o->self = self;
    return QV_OBJ_FROM_PTR(o);
}
