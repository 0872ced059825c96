// deque: a bounded ring of maxlen + 1 slots (one always stays free, so
// i_get == i_put means empty). A full ring drops the item at the far end,
// or raises IndexError when flag bit 0 asks for it.
#include "py/argcheck.h"
#include "py/modcollections.h"
#include "py/objexcept.h"
#include "py/objtype.h"
#include "py/objlist.h"
#include "py/runtime.h"

#define DEQUE_FLAG_RAISE_ON_OVERFLOW (1)

// Live items run from i_get up to but not including i_put, wrapping at alloc. The slots outside
// that run hold null: the array starts zeroed, and each pop or overflow clears the slot it gives
// up.
struct deque_t {
    qv_obj_base_t base;
    size_t alloc; // maxlen + 1
    size_t i_get; // the oldest item
    size_t i_put; // the next free slot
    qv_obj_t *items;
    uint32_t flags;
    // Counts the appends and pops, so that an iteration can tell that the
    // ring moved under it (a full ring appended to in the loop over it
    // would otherwise be followed for ever).
    uint32_t changes;
};

// Adding alloc before subtracting keeps the unsigned sum from going below zero once the ring has
// wrapped: with alloc 4, i_get 3 and i_put 1 it gives (1 + 4 - 3) % 4 = 2.
static size_t deque_len(const deque_t *self) {
    return (self->i_put + self->alloc - self->i_get) % self->alloc;
}

static size_t deque_next(const deque_t *self, size_t i) {
    return i + 1 == self->alloc ? 0 : i + 1;
}

static size_t deque_prev(const deque_t *self, size_t i) {
    return i == 0 ? self->alloc - 1 : i - 1;
}

[[noreturn]] static void deque_raise_full() {
    qv_raise_IndexError(QV_ERROR_TEXT("full"));
}

[[noreturn]] static void deque_raise_empty() {
    qv_raise_IndexError(QV_ERROR_TEXT("empty"));
}

// With alloc 4, i_get 0 and i_put 3 the ring is full. The item goes into slot 3, i_put wraps to 0
// and meets i_get, so i_get moves to 1 and slot 0 is cleared. With maxlen 0 the only slot is
// written and cleared again, so nothing is kept.
static qv_obj_t deque_append(qv_obj_t self_in, qv_obj_t item) {
    deque_t *self = QV_OBJ_TO_PTR(self_in);
    self->changes++;
    size_t next = deque_next(self, self->i_put);
    // Tested before the store, so a refused append leaves the items and both indices as they were.
    if ((self->flags & DEQUE_FLAG_RAISE_ON_OVERFLOW) && next == self->i_get) {
        deque_raise_full();
    }
    self->items[self->i_put] = item;
    self->i_put = next;
    if (self->i_put == self->i_get) {
        // Full: the oldest item goes, and its slot becomes the free one.
        self->i_get = deque_next(self, self->i_get);
        self->items[self->i_put] = QV_OBJ_NULL;
    }
    return qv_const_none;
}
static QV_DEFINE_CONST_FUN_OBJ_2(deque_append_obj, deque_append);

// The mirror of deque_append: i_get steps back before the store because it names an occupied slot,
// whereas i_put names a free one. With alloc 4, i_get 0 and i_put 3, the item lands in slot 3 and
// i_put falls back to 2, dropping the newest.
static qv_obj_t deque_appendleft(qv_obj_t self_in, qv_obj_t item) {
    deque_t *self = QV_OBJ_TO_PTR(self_in);
    self->changes++;
    size_t new_get = deque_prev(self, self->i_get);
    if ((self->flags & DEQUE_FLAG_RAISE_ON_OVERFLOW) && self->i_put == new_get) {
        deque_raise_full();
    }
    self->items[new_get] = item;
    self->i_get = new_get;
    if (self->i_put == self->i_get) {
        // Full: the newest item goes, and its slot becomes the free one.
        self->i_put = deque_prev(self, self->i_put);
        self->items[self->i_put] = QV_OBJ_NULL;
    }
    return qv_const_none;
}
static QV_DEFINE_CONST_FUN_OBJ_2(deque_appendleft_obj, deque_appendleft);

static qv_obj_t deque_extend(qv_obj_t self_in, qv_obj_t iterable) {
    if (iterable == self_in) {
        // Iterating the ring while appending to it would chase its own end.
        qv_obj_t list = qv_obj_new_list(0, nullptr);
        deque_t *self = QV_OBJ_TO_PTR(self_in);
        // The snapshot is complete before the first append, so items that a full ring drops along
        // the way are still appended from the list.
        for (size_t i = self->i_get; i != self->i_put; i = deque_next(self, i)) {
            qv_obj_list_append(list, self->items[i]);
        }
        iterable = list;
    }
    qv_obj_iter_buf_t iter_buf;
    qv_obj_t iter = qv_getiter(iterable, &iter_buf);
    qv_obj_t item;
    // Items go in one at a time, so those added before an error stay. An iterator over this same
    // deque gets past the identity test above, but the first append changes the count and the next
    // step raises RuntimeError.
    while ((item = qv_iternext(iter)) != QV_OBJ_NULL) {
        deque_append(self_in, item);
    }
    return qv_const_none;
}
static QV_DEFINE_CONST_FUN_OBJ_2(deque_extend_obj, deque_extend);

static qv_obj_t deque_pop(qv_obj_t self_in) {
    deque_t *self = QV_OBJ_TO_PTR(self_in);
    if (self->i_get == self->i_put) {
        deque_raise_empty();
    }
    // Counted only after the empty test, so a pop that fails does not disturb a running iteration.
    self->changes++;
    // i_put is one past the newest item, so it steps back first and then names the slot to empty.
    self->i_put = deque_prev(self, self->i_put);
    qv_obj_t item = self->items[self->i_put];
    self->items[self->i_put] = QV_OBJ_NULL;
    return item;
}
static QV_DEFINE_CONST_FUN_OBJ_1(deque_pop_obj, deque_pop);

static qv_obj_t deque_popleft(qv_obj_t self_in) {
    deque_t *self = QV_OBJ_TO_PTR(self_in);
    if (self->i_get == self->i_put) {
        deque_raise_empty();
    }
    self->changes++;
    qv_obj_t item = self->items[self->i_get];
    // Clearing the slot stops the ring from keeping a removed item reachable.
    self->items[self->i_get] = QV_OBJ_NULL;
    self->i_get = deque_next(self, self->i_get);
    return item;
}
static QV_DEFINE_CONST_FUN_OBJ_1(deque_popleft_obj, deque_popleft);

// ---- slots ----------------------------------------------------------------------------

static qv_obj_t deque_make_new(const qv_obj_type_t *type, size_t n_args, size_t n_kw, const qv_obj_t *args) {
    (void)type;
    qv_arg_check_num_sig(n_args, n_kw, QV_OBJ_FUN_MAKE_SIG(2, 3, false));
    qv_int_t maxlen = qv_obj_get_int(args[1]);
    if (maxlen < 0) {
        qv_raise_ValueError(nullptr);
    }
    deque_t *self = qv_obj_malloc(deque_t, &qv_type_deque);
    self->alloc = (size_t)maxlen + 1;
    self->items = m_new0(qv_obj_t, self->alloc);
    // Must be set before deque_extend, whose appends read it. When the initial items outnumber
    // maxlen, bit 0 makes construction raise; without it only the last maxlen items remain.
    self->flags = n_args == 3 ? (uint32_t)qv_obj_get_int(args[2]) : 0;
    self->changes = 0;
    deque_extend(QV_OBJ_FROM_PTR(self), args[0]);
    return QV_OBJ_FROM_PTR(self);
}

static qv_obj_t deque_unary_op(qv_unary_op_t op, qv_obj_t self_in) {
    deque_t *self = QV_OBJ_TO_PTR(self_in);
    switch (op) {
        case QV_UNARY_OP_BOOL:
            return qv_obj_new_bool(self->i_get != self->i_put);
        case QV_UNARY_OP_LEN:
            return QV_OBJ_NEW_SMALL_INT(deque_len(self));
        default:
            return QV_OBJ_NULL; // hash included: a deque is unhashable
    }
}

// The value selects the operation: null deletes, the sentinel loads, and anything else is stored.
static qv_obj_t deque_subscr(qv_obj_t self_in, qv_obj_t index, qv_obj_t value) {
    if (value == QV_OBJ_NULL) {
        return QV_OBJ_NULL; // deletion is not supported
    }
    deque_t *self = QV_OBJ_TO_PTR(qv_obj_cast_to_native_base(self_in, &qv_type_deque));
    qv_int_t position = qv_get_index_value(self->base.type, index); // may change the deque
    size_t slot = self->i_get + qv_index_in_range(deque_len(self), position, false);
    // i_get and the index are both below alloc, so one subtraction is enough to wrap: with alloc 4
    // and i_get 3, index 1 gives 4, which becomes slot 0.
    if (slot >= self->alloc) {
        slot -= self->alloc;
    }
    if (value == QV_OBJ_SENTINEL) {
        return self->items[slot];
    }
    // A store moves neither index and leaves the change count alone, so a loop over the deque may
    // replace items as it goes.
    self->items[slot] = value;
    return qv_const_none;
}

// ---- iteration --------------------------------------------------------------------------

struct deque_it_t {
    qv_obj_base_t base;
    deque_t *deque;
    size_t cur;
    uint32_t changes; // the deque's count when the iteration began
};
static_assert(sizeof(deque_it_t) <= sizeof(qv_obj_iter_buf_t), "fits the caller's iteration buffer");

static qv_obj_t deque_it_iternext(qv_obj_t self_in) {
    deque_it_t *it = QV_OBJ_TO_PTR(self_in);
    // Checked before cur is used, since after an append or pop cur may name a cleared slot or
    // never meet i_put.
    if (it->changes != it->deque->changes) {
        qv_raise_RuntimeError(QV_ERROR_TEXT("deque mutated during iteration"));
    }
    if (it->cur == it->deque->i_put) {
        return QV_OBJ_NULL;
    }
    qv_obj_t item = it->deque->items[it->cur];
    it->cur = deque_next(it->deque, it->cur);
    return item;
}

static QV_DEFINE_CONST_OBJ_TYPE(deque_it_type, QV_QSTR_iterator, QV_TYPE_FLAG_ITER_IS_NEXT, iter, deque_it_iternext);

static qv_obj_t deque_getiter(qv_obj_t o, qv_obj_iter_buf_t *iter_buf) {
    // The caller's buffer spares a heap allocation; without one the iterator gets its own object.
    deque_it_t *it = iter_buf != nullptr ? (deque_it_t *)iter_buf : m_new_obj(deque_it_t);
    it->base.type = &deque_it_type;
    it->deque = QV_OBJ_TO_PTR(o);
    it->cur = it->deque->i_get;
    it->changes = it->deque->changes;
    return QV_OBJ_FROM_PTR(it);
}

static const qv_rom_map_elem_t deque_locals_table[] = {
    {QV_ROM_QSTR(QV_QSTR_append), QV_ROM_PTR(&deque_append_obj)},
    {QV_ROM_QSTR(QV_QSTR_appendleft), QV_ROM_PTR(&deque_appendleft_obj)},
    {QV_ROM_QSTR(QV_QSTR_extend), QV_ROM_PTR(&deque_extend_obj)},
    {QV_ROM_QSTR(QV_QSTR_pop), QV_ROM_PTR(&deque_pop_obj)},
    {QV_ROM_QSTR(QV_QSTR_popleft), QV_ROM_PTR(&deque_popleft_obj)},
};
static QV_DEFINE_CONST_DICT(deque_locals_dict, deque_locals_table);

QV_DEFINE_CONST_OBJ_TYPE(qv_type_deque, QV_QSTR_deque, QV_TYPE_FLAG_NONE, make_new, deque_make_new, unary_op,
                         deque_unary_op, subscr, deque_subscr, iter, deque_getiter, locals_dict, &deque_locals_dict);
