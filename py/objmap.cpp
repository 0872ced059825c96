// map(function, iterable, ...): function applied to one item from each.
#include "py/argcheck.h"
#include "py/objiter.h"
#include "py/runtime.h"

// The iterator object. Nothing is computed when it is made: each step takes one item from each of
// iters, in argument order, and passes them together to fun. iters is a trailing array, so n_iters
// must equal the count it was allocated with.
struct map_t {
    qv_obj_base_t base;
    size_t n_iters;
    qv_obj_t fun;
    qv_obj_t iters[];
};

// Most maps take one or two iterables; their items go in a frame array.
#define MAP_FRAME_ITEMS (4)

static qv_obj_t map_make_new(const qv_obj_type_t *type, size_t n_args, size_t n_kw, const qv_obj_t *args) {
    (void)type;
    qv_arg_check_num_sig(n_args, n_kw, QV_OBJ_FUN_MAKE_SIG(2, QV_OBJ_FUN_ARGS_MAX, false));
    // args[0] is the function, so map(f, a, b) has n_args 3 and gets room for two iterators.
    map_t *self = qv_obj_malloc_var(map_t, qv_obj_t, n_args - 1, &qv_type_map);
    self->n_iters = n_args - 1;
    self->fun = args[0];
    for (size_t i = 0; i < n_args - 1; ++i) {
        self->iters[i] = qv_getiter(args[i + 1], nullptr);
    }
    return QV_OBJ_FROM_PTR(self);
}

static qv_obj_t map_iternext(qv_obj_t self_in) {
    map_t *self = QV_OBJ_TO_PTR(self_in);
    qv_obj_t frame_items[MAP_FRAME_ITEMS] = {}; // zeroed: the compiler cannot see n_iters >= 1
    // With five iterables the frame array is too small, so a heap array is used and freed at both
    // returns below.
    qv_obj_t *items = self->n_iters <= MAP_FRAME_ITEMS ? frame_items : m_new(qv_obj_t, self->n_iters);
    for (size_t i = 0; i < self->n_iters; ++i) {
        qv_obj_t item = qv_iternext(self->iters[i]);
        // The shortest iterable ends the map. Items already taken in this step are dropped: map(f,
        // [1, 2], [5]) has consumed the 2 when the second iterator ends.
        if (item == QV_OBJ_NULL) {
            if (items != frame_items) {
                m_del(qv_obj_t, items, self->n_iters);
            }
            return QV_OBJ_NULL;
        }
        items[i] = item;
    }
    qv_obj_t result = qv_call_function_n_kw(self->fun, self->n_iters, 0, items);
    if (items != frame_items) {
        m_del(qv_obj_t, items, self->n_iters);
    }
    return result;
}

QV_DEFINE_CONST_OBJ_TYPE(qv_type_map, QV_QSTR_map, QV_TYPE_FLAG_ITER_IS_NEXT, make_new, map_make_new, iter,
                         map_iternext);
