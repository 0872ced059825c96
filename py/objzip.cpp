// zip(*iterables): tuples of one item from each, until the shortest ends.
#include "py/argcheck.h"
#include "py/objiter.h"
#include "py/objtuple.h"
#include "py/runtime.h"

// Holds one iterator per argument, made once at construction; each step pulls from them in
// argument order into a fresh tuple, and the iterators themselves are the only record of progress.
struct zip_t {
    qv_obj_base_t base;
    size_t n_iters;
    qv_obj_t iters[];
};

static qv_obj_t zip_make_new(const qv_obj_type_t *type, size_t n_args, size_t n_kw, const qv_obj_t *args) {
    (void)type;
    qv_arg_check_num_sig(n_args, n_kw, QV_OBJ_FUN_MAKE_SIG(0, QV_OBJ_FUN_ARGS_MAX, false));
    zip_t *self = qv_obj_malloc_var(zip_t, qv_obj_t, n_args, &qv_type_zip);
    self->n_iters = n_args;
    for (size_t i = 0; i < n_args; ++i) {
        self->iters[i] = qv_getiter(args[i], nullptr);
    }
    return QV_OBJ_FROM_PTR(self);
}

static qv_obj_t zip_iternext(qv_obj_t self_in) {
    zip_t *self = QV_OBJ_TO_PTR(self_in);
    // With no iterators the loop below would never meet an end, and zip() would yield empty tuples
    // forever.
    if (self->n_iters == 0) {
        return QV_OBJ_NULL;
    }
    qv_obj_t tuple_obj = qv_obj_new_tuple(self->n_iters, nullptr);
    qv_obj_tuple_t *tuple = QV_OBJ_TO_PTR(tuple_obj);
    for (size_t i = 0; i < self->n_iters; ++i) {
        qv_obj_t item = qv_iternext(self->iters[i]);
        // Items already taken in this step are lost: for zip([1, 2, 3], [4]) the second call takes
        // 2, then finds the other list ended.
        if (item == QV_OBJ_NULL) {
            qv_obj_tuple_del(tuple_obj); // nobody has seen it
            return QV_OBJ_NULL;
        }
        tuple->items[i] = item;
    }
    return tuple_obj;
}

QV_DEFINE_CONST_OBJ_TYPE(qv_type_zip, QV_QSTR_zip, QV_TYPE_FLAG_ITER_IS_NEXT, make_new, zip_make_new, iter,
                         zip_iternext);
