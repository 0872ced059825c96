// list (see py/objlist.h for the storage invariants).
#include <string.h>

#include "py/argcheck.h"
#include "py/objexcept.h"
#include "py/objlist.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/sequence.h"
#include "py/stackctrl.h"

// From the class machinery, declared here until its header is in the tree.
qv_obj_t qv_obj_cast_to_native_base(qv_obj_t self_in, const qv_obj_type_t *native_type);

// New and cleared lists get this many slots. Starting above zero matters because append makes room
// by doubling. Shrinking can go below it: an array of 5 slots halves to 2, but not to 0.
#define LIST_MIN_ALLOC (4)

// The list record of o: o itself, or the native part of an instance of a
// Python subclass of list (only the subscr slot is handed such instances).
static qv_obj_list_t *list_native(qv_obj_t o) {
    if (qv_obj_is_type(o, &qv_type_list)) {
        return QV_OBJ_TO_PTR(o);
    }
    qv_obj_t native = qv_obj_cast_to_native_base(o, &qv_type_list);
    // The caller must pass a list or an instance of a subclass; another object is a programming
    // error, not a Python exception.
    QV_ASSERT(native != QV_OBJ_NULL);
    return QV_OBJ_TO_PTR(native);
}

// Reallocates the item array to new_alloc slots and clears the slots from len
// on. On failure MemoryError is raised and the list is unchanged.
static void list_resize(qv_obj_list_t *self, size_t new_alloc) {
    QV_ASSERT(new_alloc >= self->len);
    // The record is updated only after the allocation has succeeded, which is what keeps the list
    // unchanged on failure.
    qv_obj_t *items = m_renew(qv_obj_t, self->items, self->alloc, new_alloc);
    if (new_alloc > self->alloc) {
        // Only the added slots are cleared. Those between len and the old alloc are zero already,
        // because each operation that removes items clears what it vacates.
        memset(items + self->alloc, 0, (new_alloc - self->alloc) * sizeof(qv_obj_t));
    }
    self->items = items;
    self->alloc = new_alloc;
}

// After removing items: give back half of a sparsely used array. Failing to
// shrink is harmless, so it never raises.
static void list_maybe_shrink(qv_obj_list_t *self) {
    // With 2 * len < alloc, half the array still holds every item: 3 items in 8 slots leave 4
    // slots, and 4 items in 9 slots exactly fill the new 4.
    if (self->alloc > LIST_MIN_ALLOC && 2 * self->len < self->alloc) {
        size_t new_alloc = self->alloc / 2;
        qv_obj_t *items = m_renew_maybe(qv_obj_t, self->items, self->alloc, new_alloc, true);
        // Null means the allocator could not comply; the old array is still valid and stays in
        // use.
        if (items != nullptr) {
            self->items = items;
            self->alloc = new_alloc;
        }
    }
}

// ---- native interface -----------------------------------------------------------------

void qv_obj_list_init(qv_obj_list_t *list, size_t n) {
    // Works on a record the caller has already allocated. All n slots count as items at once but
    // hold null, so the caller must fill them before Python code can see the list.
    list->base.type = &qv_type_list;
    list->alloc = n < LIST_MIN_ALLOC ? LIST_MIN_ALLOC : n;
    list->len = n;
    list->items = m_new0(qv_obj_t, list->alloc);
}

// The position of index in the list: converted first, then checked against
// the length as it is after (an __index__ may change the list).
static size_t list_position(const qv_obj_list_t *self, qv_obj_t index, bool is_slice) {
    qv_int_t i = qv_get_index_value(self->base.type, index);
    return qv_index_in_range(self->len, i, is_slice);
}

qv_obj_t qv_obj_new_list(size_t n, const qv_obj_t *items) {
    qv_obj_list_t *list = qv_obj_malloc(qv_obj_list_t, &qv_type_list);
    qv_obj_list_init(list, n);
    // A null items asks for n empty slots, which list addition and repetition fill themselves.
    if (items != nullptr && n != 0) {
        memcpy(list->items, items, n * sizeof(qv_obj_t));
    }
    return QV_OBJ_FROM_PTR(list);
}

qv_obj_t qv_obj_list_append(qv_obj_t self_in, qv_obj_t item) {
    qv_obj_list_t *self = QV_OBJ_TO_PTR(self_in);
    // The array is reallocated only when full, and doubling keeps the average cost of an append
    // constant. list_resize may move the array, so self->items is read after it.
    if (QV_UNLIKELY(self->len >= self->alloc)) {
        list_resize(self, self->alloc * 2);
    }
    self->items[self->len++] = item;
    return qv_const_none;
}

// The array is lent, not copied: the pointer holds only until an operation on the list reallocates
// it.
void qv_obj_list_get(qv_obj_t self_in, size_t *len, qv_obj_t **items) {
    qv_obj_list_t *self = QV_OBJ_TO_PTR(self_in);
    *len = self->len;
    *items = self->items;
}

void qv_obj_list_set_len(qv_obj_t self_in, size_t new_len) {
    qv_obj_list_t *self = QV_OBJ_TO_PTR(self_in);
    // This function does not allocate, so the caller must have made room. Growing exposes null
    // slots that must be filled; shrinking clears the dropped ones, so that the slots past len
    // stay zero.
    QV_ASSERT(new_len <= self->alloc);
    if (new_len < self->len) {
        memset(self->items + new_len, 0, (self->len - new_len) * sizeof(qv_obj_t));
    }
    self->len = new_len;
}

void qv_obj_list_store(qv_obj_t self_in, qv_obj_t index, qv_obj_t value) {
    qv_obj_list_t *self = QV_OBJ_TO_PTR(self_in);
    size_t i = list_position(self, index, false);
    self->items[i] = value;
}

void qv_obj_list_insert(qv_obj_t self_in, size_t index, qv_obj_t value) {
    qv_obj_list_t *self = QV_OBJ_TO_PTR(self_in);
    QV_ASSERT(index <= self->len);
    // Appending a filler item makes room and raises len; it may also move the array, so the
    // pointers below are formed afterwards.
    qv_obj_list_append(self_in, qv_const_none);
    // In a list of 3 with index 1, len is now 4 and 4 - 1 - 1 = 2 items move up. At the end of the
    // list nothing moves.
    memmove(self->items + index + 1, self->items + index, (self->len - 1 - index) * sizeof(qv_obj_t));
    self->items[index] = value;
}

qv_obj_t qv_obj_list_pop(qv_obj_t self_in, size_t index) {
    qv_obj_list_t *self = QV_OBJ_TO_PTR(self_in);
    QV_ASSERT(index < self->len);
    // The item is saved first, because the move overwrites its slot.
    qv_obj_t item = self->items[index];
    self->len -= 1;
    // len is already reduced, so len - index is the number of items behind the gap: popping index
    // 0 of 3 moves 2.
    memmove(self->items + index, self->items + index + 1, (self->len - index) * sizeof(qv_obj_t));
    // The last slot would otherwise keep a second reference to the moved item, or to the removed
    // one.
    self->items[self->len] = QV_OBJ_NULL;
    list_maybe_shrink(self);
    return item;
}

// Declared ahead because remove needs it; the definition sits with the other searching code.
static size_t list_find(qv_obj_list_t *self, qv_obj_t value, size_t start, size_t stop);

void qv_obj_list_remove(qv_obj_t self_in, qv_obj_t value) {
    qv_obj_list_t *self = QV_OBJ_TO_PTR(self_in);
    // When the value is absent, list_find raises ValueError and the pop is not reached.
    qv_obj_list_pop(self_in, list_find(self, value, 0, self->len));
}

// Appends every item of iterable; an exact list is copied in one step.
static void list_extend(qv_obj_list_t *self, qv_obj_t iterable) {
    if (qv_obj_is_type(iterable, &qv_type_list)) {
        qv_obj_list_t *other = QV_OBJ_TO_PTR(iterable);
        size_t other_len = other->len; // other may be self: read before growing
        if (self->len + other_len > self->alloc) {
            // Some spare slots are added so that a following append need not reallocate: extending
            // 3 items in 4 slots by 3 gives 3 + 3 + 4 = 10 slots.
            list_resize(self, self->len + other_len + LIST_MIN_ALLOC);
        }
        if (other_len != 0) {
            // other->items is read after the resize. When a list extends itself the array may just
            // have moved, and an earlier pointer would be stale. The two ranges do not overlap,
            // since the copy starts at the old length.
            memcpy(self->items + self->len, other->items, other_len * sizeof(qv_obj_t));
        }
        self->len += other_len;
        return;
    }
    qv_obj_iter_buf_t iter_buf;
    qv_obj_t iter = qv_getiter(iterable, &iter_buf);
    qv_obj_t item;
    // Items are appended one at a time, so those taken before the iterator raises stay in the
    // list.
    while ((item = qv_iternext(iter)) != QV_OBJ_NULL) {
        qv_obj_list_append(QV_OBJ_FROM_PTR(self), item);
    }
}

// ---- searching and comparing ----------------------------------------------------------
// An item's == may run Python code that changes the list, so these loops read
// the array and the length afresh at every step instead of using
// the qv_seq_* helpers over a fixed array.

static size_t list_find(qv_obj_list_t *self, qv_obj_t value, size_t start, size_t stop) {
    // stop is fixed by the caller, but the test against len keeps the loop inside the array if a
    // comparison shortens the list.
    for (size_t i = start; i < stop && i < self->len; ++i) {
        if (qv_obj_equal(self->items[i], value)) {
            return i;
        }
    }
    qv_raise_ValueError(QV_ERROR_TEXT("object not in sequence"));
}

// The start and stop of index(): negative counts from the end, then clamped
// to [0, len].
static size_t list_bound(qv_obj_list_t *self, qv_obj_t index) {
    return list_position(self, index, true);
}

static bool list_compare(qv_binary_op_t op, qv_obj_list_t *a, qv_obj_list_t *b) {
    // Items that are lists compare through here again, as deep as they nest.
    qv_cstack_check();
    if (op == QV_BINARY_OP_EQUAL && a->len != b->len) {
        return false;
    }
    if (op == QV_BINARY_OP_LESS || op == QV_BINARY_OP_LESS_EQUAL) {
        qv_obj_list_t *t = a;
        a = b;
        b = t;
        op = op == QV_BINARY_OP_LESS ? QV_BINARY_OP_MORE : QV_BINARY_OP_MORE_EQUAL;
    }
    for (size_t i = 0; i < a->len && i < b->len; ++i) {
        qv_obj_t x = a->items[i];
        qv_obj_t y = b->items[i];
        if (qv_obj_equal(x, y)) {
            continue;
        }
        return op != QV_BINARY_OP_EQUAL && qv_binary_op(op, x, y) == qv_const_true;
    }
    if (a->len != b->len) {
        return a->len > b->len;
    }
    return op != QV_BINARY_OP_MORE;
}

// ---- slots ----------------------------------------------------------------------------

static void list_print(const qv_print_t *print, qv_obj_t o, qv_print_kind_t kind) {
    qv_obj_list_t *self = list_native(o);
    const char *separator = ", ";
    // For JSON, print is the start of a larger record that carries the separator; the cast is
    // valid only for this kind.
    if (kind == PRINT_JSON) {
        separator = ((const qv_print_ext_t *)print)->item_separator;
    } else {
        // Items are shown by their repr even when the list itself is printed as str, so strings
        // inside it keep their quotes.
        kind = PRINT_REPR;
    }
    qv_print_str(print, "[");
    // The length is read at every step: printing an item may run Python code.
    for (size_t i = 0; i < self->len; ++i) {
        if (i > 0) {
            qv_print_str(print, separator);
        }
        qv_obj_print_helper(print, self->items[i], kind);
    }
    qv_print_str(print, "]");
}

static qv_obj_t list_make_new(const qv_obj_type_t *type, size_t n_args, size_t n_kw, const qv_obj_t *args) {
    (void)type;
    qv_arg_check_num_sig(n_args, n_kw, QV_OBJ_FUN_MAKE_SIG(0, 1, false));
    qv_obj_t list = qv_obj_new_list(0, nullptr);
    if (n_args == 1) {
        // Filling goes through list_extend, so list(x) copies an exact list in one step and
        // iterates over anything else.
        list_extend(QV_OBJ_TO_PTR(list), args[0]);
    }
    return list;
}

static qv_obj_t list_unary_op(qv_unary_op_t op, qv_obj_t self_in) {
    qv_obj_list_t *self = list_native(self_in);
    switch (op) {
        case QV_UNARY_OP_BOOL:
            return qv_obj_new_bool(self->len != 0);
        case QV_UNARY_OP_LEN:
            return QV_OBJ_NEW_SMALL_INT(self->len);
        default:
            return QV_OBJ_NULL; // hash included: lists are unhashable
    }
}

static qv_obj_t list_binary_op(qv_binary_op_t op, qv_obj_t lhs, qv_obj_t rhs) {
    qv_obj_list_t *self = list_native(lhs);
    switch (op) {
        case QV_BINARY_OP_ADD: {
            // Plain + accepts only an exact list on the right; null leaves other types to the
            // caller.
            if (!qv_obj_is_type(rhs, &qv_type_list)) {
                return QV_OBJ_NULL;
            }
            qv_obj_list_t *other = QV_OBJ_TO_PTR(rhs);
            qv_obj_list_t *sum = QV_OBJ_TO_PTR(qv_obj_new_list(self->len + other->len, nullptr));
            if (self->len != 0) {
                memcpy(sum->items, self->items, self->len * sizeof(qv_obj_t));
            }
            if (other->len != 0) {
                memcpy(sum->items + self->len, other->items, other->len * sizeof(qv_obj_t));
            }
            return QV_OBJ_FROM_PTR(sum);
        }
        case QV_BINARY_OP_INPLACE_ADD:
            // Unlike +, this accepts any iterable. It returns lhs rather than self, so an instance
            // of a subclass stays that instance.
            list_extend(self, rhs);
            return lhs;
        case QV_BINARY_OP_MULTIPLY:
        case QV_BINARY_OP_REVERSE_MULTIPLY: {
            qv_int_t times;
            if (!qv_obj_get_int_maybe(rhs, &times)) {
                return QV_OBJ_NULL;
            }
            // A negative count acts as zero and gives an empty list; it must be cut off before the
            // cast to size_t.
            if (times < 0) {
                times = 0;
            }
            size_t len = qv_seq_multiply_len(self->len, (size_t)times);
            qv_obj_list_t *product = QV_OBJ_TO_PTR(qv_obj_new_list(len, nullptr));
            qv_seq_multiply(self->items, sizeof(qv_obj_t), self->len, (size_t)times, product->items);
            return QV_OBJ_FROM_PTR(product);
        }
        case QV_BINARY_OP_EQUAL:
        case QV_BINARY_OP_LESS:
        case QV_BINARY_OP_LESS_EQUAL:
        case QV_BINARY_OP_MORE:
        case QV_BINARY_OP_MORE_EQUAL: {
            // A list is simply unequal to another type, but ordering them is unsupported, so only
            // equality gets an answer here.
            if (!qv_obj_is_type(rhs, &qv_type_list)) {
                return op == QV_BINARY_OP_EQUAL ? qv_const_false : QV_OBJ_NULL;
            }
            return qv_obj_new_bool(list_compare(op, self, QV_OBJ_TO_PTR(rhs)));
        }
        default:
            return QV_OBJ_NULL;
    }
}

// Replaces items [slice.start, slice.stop) by n new items.
static void list_assign_slice(qv_obj_list_t *self, const qv_bound_slice_t *slice, size_t n,
                              const qv_obj_t *new_items) {
    // start must not exceed stop and stop must not exceed len: the unsigned differences below
    // would wrap otherwise.
    const size_t start = (size_t)slice->start;
    const size_t stop = (size_t)slice->stop;
    if (n == 0 && start == stop) {
        return;
    }
    if (n <= stop - start) {
        // For [0, 1, 2, 3, 4] with [1:4] replaced by one item, removed is 2: slot 1 is written,
        // the last item moves from 4 to 2, len becomes 3 and two slots are cleared.
        size_t removed = stop - start - n;
        if (n != 0) {
            memmove(self->items + start, new_items, n * sizeof(qv_obj_t));
        }
        memmove(self->items + start + n, self->items + stop, (self->len - stop) * sizeof(qv_obj_t));
        self->len -= removed;
        memset(self->items + self->len, 0, removed * sizeof(qv_obj_t));
    } else {
        // For [0, 1, 2] with [1:2] replaced by three items, added is 2: the last item moves from
        // slot 2 to 4, slots 1 to 3 are written and len becomes 5.
        size_t added = n - (stop - start);
        if (self->len + added > self->alloc) {
            list_resize(self, self->len + added);
        }
        // The tail has to move before the new items are written, or they would overwrite it.
        memmove(self->items + start + n, self->items + stop, (self->len - stop) * sizeof(qv_obj_t));
        memcpy(self->items + start, new_items, n * sizeof(qv_obj_t)); // n > 0 here
        self->len += added;
    }
}

static qv_obj_t list_subscr(qv_obj_t self_in, qv_obj_t index, qv_obj_t value) {
    qv_obj_list_t *self = list_native(self_in);
    if (!qv_obj_is_type(index, &qv_type_slice)) {
        if (value == QV_OBJ_SENTINEL) {
            return self->items[list_position(self, index, false)];
        }
        if (value == QV_OBJ_NULL) {
            qv_obj_list_pop(QV_OBJ_FROM_PTR(self), list_position(self, index, false));
        } else {
            qv_obj_list_store(QV_OBJ_FROM_PTR(self), index, value);
        }
        return qv_const_none;
    }
    qv_bound_slice_t slice;
    index = qv_obj_slice_as_ints(index); // before the length is read
    bool step_is_one = qv_seq_get_fast_slice_indexes(self->len, index, &slice);
    if (value == QV_OBJ_SENTINEL) {
        if (!step_is_one) {
            return qv_seq_extract_slice(self->items, &slice);
        }
        return qv_obj_new_list((size_t)(slice.stop - slice.start), self->items + slice.start);
    }
    if (!step_is_one) {
        qv_raise_NotImplementedError(nullptr);
    }
    size_t n = 0;
    qv_obj_t *new_items = nullptr;
    if (value != QV_OBJ_NULL) {
        qv_obj_get_array(value, &n, &new_items);
        if (value == QV_OBJ_FROM_PTR(self) && n != 0) {
            // l[a:b] = l: the source array would move or be overwritten.
            qv_obj_t copy = qv_obj_new_list(n, new_items);
            new_items = ((qv_obj_list_t *)QV_OBJ_TO_PTR(copy))->items;
        }
    }
    list_assign_slice(self, &slice, n, new_items);
    return qv_const_none;
}

// ---- iteration --------------------------------------------------------------------------

struct list_it_t {
    // qv_type_polymorph_iter is shared by container iterators, so the record itself carries the
    // function that steps it, right after the base.
    qv_obj_base_t base;
    qv_iternext_fun_t iternext;
    qv_obj_list_t *list;
    // Index of the next item to hand out.
    size_t cur;
};
// list_getiter builds the iterator in the caller's buffer, so a larger record would overwrite what
// lies behind it.
static_assert(sizeof(list_it_t) <= sizeof(qv_obj_iter_buf_t), "fits the caller's iteration buffer");

static qv_obj_t list_it_iternext(qv_obj_t self_in) {
    list_it_t *it = QV_OBJ_TO_PTR(self_in);
    // The length is read afresh: items appended during the loop are seen.
    if (it->cur >= it->list->len) {
        // cur is not changed at the end, so if the list grows later, another call continues with
        // the new items.
        return QV_OBJ_NULL;
    }
    return it->list->items[it->cur++];
}

static qv_obj_t list_getiter(qv_obj_t o, qv_obj_iter_buf_t *iter_buf) {
    // A caller's buffer avoids an allocation, but the iterator must not outlive it; without a
    // buffer it goes on the heap.
    list_it_t *it = iter_buf != nullptr ? (list_it_t *)iter_buf : m_new_obj(list_it_t);
    it->base.type = &qv_type_polymorph_iter;
    it->iternext = list_it_iternext;
    it->list = list_native(o);
    it->cur = 0;
    return QV_OBJ_FROM_PTR(it);
}

// ---- sorting ----------------------------------------------------------------------------

// A stable merge sort. The items are detached from the list while the
// comparisons and key calls run Python code: the list holds a fresh empty
// array meanwhile, so that code sees an empty list and cannot move the array
// under the sort, and a jump callback puts the items back when an exception
// passes.
//
// Elements are `width` words: the item alone, or (key, item) pairs when a
// key function is given, so each key is computed once. A merge copies the
// shorter run to a scratch array; while it runs, the scratch elements not yet
// merged are missing from the array, and the callback copies them back into
// the gap (which is exactly their size), so an exception never loses an item.
struct list_sort_t {
    nlr_jump_callback_node_t node; // first: the callback receives this record
    qv_obj_list_t *list;
    // Without a key this array is sorted directly. With a key it keeps its original order until
    // the sorted pairs are copied back, so a failing key call or comparison leaves the list as it
    // was.
    qv_obj_t *items; // the detached array
    size_t len;
    size_t alloc;
    // Kept so that the end of the sort can tell whether the list still holds this very array.
    qv_obj_t *placeholder; // what the list holds meanwhile
    bool reverse;
    size_t width;
    // The merge in progress: scratch elements [pending_from, pending_to)
    // belong at gap.
    qv_obj_t *scratch;
    // Equal bounds mean that no merge is in progress and that there is nothing to copy back.
    size_t pending_from;
    size_t pending_to;
    // Moved along with the merge so that each comparison, which may raise, starts with gap and
    // pending range in agreement.
    qv_obj_t *gap;
};

static void list_sort_reattach(list_sort_t *sort) {
    qv_obj_list_t *list = sort->list;
    // Frees whatever the list holds now, be it the placeholder or an array that Python code put
    // there; items added during the sort are dropped.
    m_free(list->items);
    list->items = sort->items;
    list->len = sort->len;
    list->alloc = sort->alloc;
}

static void list_sort_unwind(void *ctx) {
    list_sort_t *sort = (list_sort_t *)ctx;
    // The gap is filled before the array is given back, so the list does not reappear with
    // duplicated or missing items.
    if (sort->pending_from < sort->pending_to) {
        memcpy(sort->gap, sort->scratch + sort->pending_from * sort->width,
               (sort->pending_to - sort->pending_from) * sort->width * sizeof(qv_obj_t));
    }
    list_sort_reattach(sort);
}

// True when `later` must move before `earlier`: its key is strictly smaller
// (strictly larger when reversed). Equal keys keep their order.
static bool list_sort_precedes(const list_sort_t *sort, qv_obj_t later, qv_obj_t earlier) {
    // Reversing swaps the operands instead of negating the result. Negation would make equal keys
    // count as out of order and break the stability.
    qv_obj_t a = sort->reverse ? earlier : later;
    qv_obj_t b = sort->reverse ? later : earlier;
    // Two small integers are compared in place, which runs no Python code and saves the call into
    // the runtime.
    if (qv_obj_is_small_int(a) && qv_obj_is_small_int(b)) {
        return QV_OBJ_SMALL_INT_VALUE(a) < QV_OBJ_SMALL_INT_VALUE(b);
    }
    return qv_obj_is_true(qv_binary_op(QV_BINARY_OP_LESS, a, b));
}

static void list_sort_swap(qv_obj_t *a, qv_obj_t *b, size_t width) {
    // No Python code runs within the swap, so a comparison cannot see or interrupt a
    // half-exchanged pair.
    for (size_t w = 0; w < width; ++w) {
        qv_obj_t t = a[w];
        a[w] = b[w];
        b[w] = t;
    }
}

// Runs of this many elements are sorted by insertion before merging starts.
#define SORT_RUN (8)

// Insertion sort of elements [lo, hi) by swaps, so the array always holds
// every element.
static void list_sort_insertion(list_sort_t *sort, qv_obj_t *array, size_t lo, size_t hi) {
    const size_t w = sort->width;
    for (size_t i = lo + 1; i < hi; ++i) {
        // The element moves down until its neighbour need not follow it. Stopping at an equal key
        // keeps the original order. With pairs, j * w is the position of the key.
        for (size_t j = i; j > lo && list_sort_precedes(sort, array[j * w], array[(j - 1) * w]); --j) {
            list_sort_swap(array + j * w, array + (j - 1) * w, w);
        }
    }
}

// Merges the sorted runs [lo, mid) and [mid, hi), copying the shorter one out.
static void list_sort_merge(list_sort_t *sort, qv_obj_t *array, size_t lo, size_t mid, size_t hi) {
    const size_t w = sort->width;
    const size_t bytes = w * sizeof(qv_obj_t);
    // If the first of the right run need not come before the last of the left, the whole range is
    // sorted, and one comparison saves the copying.
    if (!list_sort_precedes(sort, array[mid * w], array[(mid - 1) * w])) {
        return; // already in order
    }
    qv_obj_t *scratch = sort->scratch;
    if (mid - lo <= hi - mid) {
        // Forwards: the left run goes out; the gap is [out, right).
        size_t n = mid - lo;
        memcpy(scratch, array + lo * w, n * bytes);
        size_t right = mid;
        size_t out = lo;
        // From here the saved run counts as pending. Nothing between the copy and these two
        // assignments can raise, and pending_from is still 0 from the previous merge.
        sort->pending_to = n;
        sort->gap = array + out * w;
        // Merging 3 5 with 1 4 saves 3 5, then writes 1, 3 and 4. The right run is then used up,
        // and the 5 still pending goes into the one-element gap.
        while (sort->pending_from < n && right < hi) {
            // On equal keys the saved element is written, because it comes from the left run and
            // must stay first.
            if (list_sort_precedes(sort, array[right * w], scratch[sort->pending_from * w])) {
                // The source lies ahead of out by the number of pending elements, at least one
                // here, so the two elements do not overlap.
                memcpy(array + out * w, array + right * w, bytes);
                right += 1;
            } else {
                memcpy(array + out * w, scratch + sort->pending_from * w, bytes);
                sort->pending_from += 1;
            }
            out += 1;
            sort->gap = array + out * w;
        }
    } else {
        // Backwards: the right run goes out; the gap is [left, out).
        size_t n = hi - mid;
        memcpy(scratch, array + mid * w, n * bytes);
        size_t left = mid;
        size_t out = hi;
        // The pending range shrinks from its upper end here, because the largest elements are
        // placed first.
        sort->pending_to = n;
        sort->gap = array + left * w;
        while (sort->pending_to > 0 && left > lo) {
            out -= 1;
            // The left element goes to the end only if the right one strictly precedes it; on
            // equal keys the right one is placed last, which is again its original order.
            if (list_sort_precedes(sort, scratch[(sort->pending_to - 1) * w], array[(left - 1) * w])) {
                left -= 1;
                memcpy(array + out * w, array + left * w, bytes);
                sort->gap = array + left * w;
            } else {
                memcpy(array + out * w, scratch + (sort->pending_to - 1) * w, bytes);
                // The gap keeps its start and loses its last element, so only the count changes.
                sort->pending_to -= 1;
            }
        }
    }
    // Saved elements still left over go into the gap. If the other run was the one left over, it
    // is already in place and this copies nothing.
    memcpy(sort->gap, scratch + sort->pending_from * w, (sort->pending_to - sort->pending_from) * bytes);
    // Both bounds return to zero, so an exception before the next merge copies nothing back and
    // that merge starts at the first scratch element.
    sort->pending_from = sort->pending_to = 0;
}

static void list_sort_array(list_sort_t *sort, qv_obj_t *array, size_t n) {
    // The last run may be shorter than the others.
    for (size_t lo = 0; lo < n; lo += SORT_RUN) {
        list_sort_insertion(sort, array, lo, lo + SORT_RUN < n ? lo + SORT_RUN : n);
    }
    if (n <= SORT_RUN) {
        return;
    }
    // Two neighbouring runs cover at most n elements, so the shorter one, the only one copied out,
    // needs at most n / 2.
    sort->scratch = m_new(qv_obj_t, qv_mul_size_checked(sort->width, n / 2));
    // With 20 elements the runs are 8, 8 and 4. The first pass merges the two eights, the second
    // merges 16 with 4, and at 32 the loop ends.
    for (size_t run = SORT_RUN; run < n; run *= 2) {
        // A run with no right neighbour is skipped; it is sorted already and waits for a wider
        // pass.
        for (size_t lo = 0; lo + run < n; lo += 2 * run) {
            size_t hi = lo + 2 * run < n ? lo + 2 * run : n;
            list_sort_merge(sort, array, lo, lo + run, hi);
        }
    }
    m_free(sort->scratch);
    sort->scratch = nullptr;
}

qv_obj_t qv_obj_list_sort(size_t n_args, const qv_obj_t *args, qv_map_t *kw_args) {
    enum { ARG_key, ARG_reverse };
    static const qv_arg_t allowed_args[] = {
        {QV_QSTR_key, QV_ARG_KW_ONLY | QV_ARG_OBJ, {.u_rom_obj = QV_ROM_NONE}},
        {QV_QSTR_reverse, QV_ARG_KW_ONLY | QV_ARG_BOOL, {.u_bool = false}},
    };
    qv_arg_val_t vals[QV_ARRAY_SIZE(allowed_args)];
    qv_arg_parse_all(n_args - 1, args + 1, kw_args, QV_ARRAY_SIZE(allowed_args), allowed_args, vals);
    qv_obj_list_t *self = list_native(args[0]);
    const qv_obj_t key = vals[ARG_key].u_obj;
    // A single item needs no ordering, but with a key function it still goes on, so the key is
    // called once for it as for longer lists.
    if (self->len == 0 || (self->len == 1 && key == qv_const_none)) {
        return qv_const_none;
    }
    // Comparisons and key functions may sort in turn, so the stack is checked while the list is
    // still untouched.
    qv_cstack_check();

    list_sort_t sort = {};
    sort.list = self;
    sort.items = self->items;
    sort.len = self->len;
    sort.alloc = self->alloc;
    sort.reverse = vals[ARG_reverse].u_bool;
    sort.width = key == qv_const_none ? 1 : 2;
    // Allocated before the list is changed, so a failure here leaves the list as it was.
    sort.placeholder = m_new0(qv_obj_t, LIST_MIN_ALLOC);
    self->items = sort.placeholder;
    self->len = 0;
    self->alloc = LIST_MIN_ALLOC;
    // From this point an exception restores the list. The steps since the allocation cannot raise,
    // so the list is not left detached without the callback.
    nlr_push_jump_callback(&sort.node, list_sort_unwind);

    if (key == qv_const_none) {
        list_sort_array(&sort, sort.items, sort.len);
    } else {
        // A failed allocation here is covered by the callback. Pairs take two words for each item,
        // and the product is checked for overflow.
        qv_obj_t *pairs = m_new(qv_obj_t, qv_mul_size_checked(2, sort.len));
        // The count comes from the record, since the list itself looks empty to the key function.
        for (size_t i = 0; i < sort.len; ++i) {
            pairs[2 * i] = qv_call_function_1(key, sort.items[i]);
            pairs[2 * i + 1] = sort.items[i];
        }
        list_sort_array(&sort, pairs, sort.len);
        // The order reaches the detached array only now that nothing more can raise.
        for (size_t i = 0; i < sort.len; ++i) {
            sort.items[i] = pairs[2 * i + 1];
        }
        m_free(pairs);
    }

    // The callback is removed without being run, because the same restoring is done below; doing
    // both would free the array twice.
    nlr_pop_jump_callback(false);
    // This must be tested before the reattachment overwrites the evidence. An added item shows in
    // len, and a clear() shows in the new array.
    bool modified = self->items != sort.placeholder || self->len != 0;
    list_sort_reattach(&sort);
    if (modified) {
        // Raised last, so the caller finds the list complete and sorted despite the error.
        qv_raise_ValueError(QV_ERROR_TEXT("list modified during sort"));
    }
    return qv_const_none;
}

// ---- methods --------------------------------------------------------------------------

static qv_obj_t list_append(qv_obj_t self_in, qv_obj_t item) {
    return qv_obj_list_append(self_in, item);
}
static QV_DEFINE_CONST_FUN_OBJ_2(list_append_obj, list_append);

static qv_obj_t list_clear(qv_obj_t self_in) {
    qv_obj_list_t *self = QV_OBJ_TO_PTR(self_in);
    // The new array is allocated before the old one is freed, so a failure leaves the list intact.
    qv_obj_t *items = m_new0(qv_obj_t, LIST_MIN_ALLOC);
    m_free(self->items);
    self->items = items;
    self->len = 0;
    self->alloc = LIST_MIN_ALLOC;
    return qv_const_none;
}
static QV_DEFINE_CONST_FUN_OBJ_1(list_clear_obj, list_clear);

static qv_obj_t list_copy(qv_obj_t self_in) {
    qv_obj_list_t *self = QV_OBJ_TO_PTR(self_in);
    // The copy is shallow: both lists refer to the same items.
    return qv_obj_new_list(self->len, self->items);
}
static QV_DEFINE_CONST_FUN_OBJ_1(list_copy_obj, list_copy);

static qv_obj_t list_count(qv_obj_t self_in, qv_obj_t value) {
    qv_obj_list_t *self = QV_OBJ_TO_PTR(self_in);
    size_t count = 0;
    // Counting compares by value and reads the length at each step, since a comparison may change
    // the list.
    for (size_t i = 0; i < self->len; ++i) {
        if (qv_obj_equal(self->items[i], value)) {
            count += 1;
        }
    }
    return QV_OBJ_NEW_SMALL_INT(count);
}
static QV_DEFINE_CONST_FUN_OBJ_2(list_count_obj, list_count);

static qv_obj_t list_extend_method(qv_obj_t self_in, qv_obj_t iterable) {
    list_extend(QV_OBJ_TO_PTR(self_in), iterable);
    return qv_const_none;
}
static QV_DEFINE_CONST_FUN_OBJ_2(list_extend_obj, list_extend_method);

static qv_obj_t list_index(size_t n_args, const qv_obj_t *args) {
    qv_obj_list_t *self = QV_OBJ_TO_PTR(args[0]);
    // n_args counts the list itself, so start is the third argument and stop the fourth. Without
    // them the search covers the whole list.
    size_t start = n_args >= 3 ? list_bound(self, args[2]) : 0;
    size_t stop = n_args >= 4 ? list_bound(self, args[3]) : self->len;
    return QV_OBJ_NEW_SMALL_INT(list_find(self, args[1], start, stop));
}
static QV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(list_index_obj, 2, 4, list_index);

static qv_obj_t list_insert(qv_obj_t self_in, qv_obj_t index_in, qv_obj_t value) {
    qv_obj_list_t *self = QV_OBJ_TO_PTR(self_in);
    qv_int_t index = qv_get_index_value(self->base.type, index_in);
    qv_int_t len = (qv_int_t)self->len;
    if (index < 0) {
        index += len;
        if (index < 0) {
            index = 0;
        }
    } else if (index > len) {
        index = len;
    }
    qv_obj_list_insert(self_in, (size_t)index, value);
    return qv_const_none;
}
static QV_DEFINE_CONST_FUN_OBJ_3(list_insert_obj, list_insert);

static qv_obj_t list_pop(size_t n_args, const qv_obj_t *args) {
    qv_obj_list_t *self = QV_OBJ_TO_PTR(args[0]);
    if (self->len == 0) {
        qv_raise_IndexError_varg(QV_ERROR_TEXT("pop from empty %q"), (qstr)QV_QSTR_list);
    }
    qv_obj_t index = n_args == 2 ? args[1] : QV_OBJ_NEW_SMALL_INT(-1);
    return qv_obj_list_pop(args[0], list_position(self, index, false));
}
static QV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(list_pop_obj, 1, 2, list_pop);

static qv_obj_t list_remove(qv_obj_t self_in, qv_obj_t value) {
    qv_obj_list_remove(self_in, value);
    return qv_const_none;
}
static QV_DEFINE_CONST_FUN_OBJ_2(list_remove_obj, list_remove);

static qv_obj_t list_reverse(qv_obj_t self_in) {
    qv_obj_list_t *self = QV_OBJ_TO_PTR(self_in);
    // For an empty list, len - 1 would wrap to a huge index; a single item needs no exchange.
    if (self->len < 2) {
        return qv_const_none;
    }
    // The indexes meet in the middle, so with an odd length the middle item stays where it is.
    for (size_t i = 0, j = self->len - 1; i < j; ++i, --j) {
        qv_obj_t t = self->items[i];
        self->items[i] = self->items[j];
        self->items[j] = t;
    }
    return qv_const_none;
}
static QV_DEFINE_CONST_FUN_OBJ_1(list_reverse_obj, list_reverse);

// The native sort already has the signature of a keyword method, so it is registered directly,
// without a wrapper like the others have.
static QV_DEFINE_CONST_FUN_OBJ_KW(list_sort_obj, 1, qv_obj_list_sort);

static const qv_rom_map_elem_t list_locals_table[] = {
    {QV_ROM_QSTR(QV_QSTR_append), QV_ROM_PTR(&list_append_obj)},
    {QV_ROM_QSTR(QV_QSTR_clear), QV_ROM_PTR(&list_clear_obj)},
    {QV_ROM_QSTR(QV_QSTR_copy), QV_ROM_PTR(&list_copy_obj)},
    {QV_ROM_QSTR(QV_QSTR_count), QV_ROM_PTR(&list_count_obj)},
    {QV_ROM_QSTR(QV_QSTR_extend), QV_ROM_PTR(&list_extend_obj)},
    {QV_ROM_QSTR(QV_QSTR_index), QV_ROM_PTR(&list_index_obj)},
    {QV_ROM_QSTR(QV_QSTR_insert), QV_ROM_PTR(&list_insert_obj)},
    {QV_ROM_QSTR(QV_QSTR_pop), QV_ROM_PTR(&list_pop_obj)},
    {QV_ROM_QSTR(QV_QSTR_remove), QV_ROM_PTR(&list_remove_obj)},
    {QV_ROM_QSTR(QV_QSTR_reverse), QV_ROM_PTR(&list_reverse_obj)},
    {QV_ROM_QSTR(QV_QSTR_sort), QV_ROM_PTR(&list_sort_obj)},
};
static QV_DEFINE_CONST_DICT(list_locals_dict, list_locals_table);

QV_DEFINE_CONST_OBJ_TYPE(qv_type_list, QV_QSTR_list, QV_TYPE_FLAG_JSON_PRINTABLE, make_new, list_make_new, print,
                         list_print, unary_op, list_unary_op, binary_op, list_binary_op, subscr, list_subscr, iter,
                         list_getiter, locals_dict, &list_locals_dict);
