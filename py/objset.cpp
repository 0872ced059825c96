// set and frozenset (see py/objset.h).
#include <string.h>

#include "py/argcheck.h"
#include "py/map.h"
#include "py/objexcept.h"
#include "py/objset.h"
#include "py/runtime.h"
#include "py/stackctrl.h"

// Implements set and frozenset as two types over one hash-table record, sharing nearly all of
// their code. Arguments that are not sets are either walked with qv_getiter and qv_iternext or
// first gathered into a temporary by set_of, while internal walks over a table use set_next.
// Methods and operators meet in the same building blocks, but methods take iterables where the set
// operators insist on a set or frozenset. Operations that return a new object work on a copy or a
// fresh set; updating forms change the receiver. A frozenset stays fixed because its method table
// is shorter and in-place operators test the type.
static bool is_set_or_frozenset(qv_obj_t o) {
    return qv_obj_is_type(o, &qv_type_set) || qv_obj_is_type(o, &qv_type_frozenset);
}

static qv_obj_set_t *set_new(const qv_obj_type_t *type, size_t n) {
    // n is the starting capacity of the table, not a limit: callers that cannot tell the size pass
    // 0 and let the additions grow it.
    qv_obj_set_t *set = qv_obj_malloc(qv_obj_set_t, type);
    qv_set_init(&set->set, n);
    return set;
}

static void set_add_all(qv_obj_set_t *self, qv_obj_t iterable) {
    // The iterator may live in this stack buffer, so it must not outlive the call. If the iterable
    // raises halfway, the items added so far stay in self.
    qv_obj_iter_buf_t iter_buf;
    qv_obj_t iter = qv_getiter(iterable, &iter_buf);
    qv_obj_t item;
    while ((item = qv_iternext(iter)) != QV_OBJ_NULL) {
        qv_set_lookup(&self->set, item, QV_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    }
}

// ---- native interface -----------------------------------------------------------------

qv_obj_t qv_obj_new_set(size_t n, const qv_obj_t *items) {
    qv_obj_set_t *set = set_new(&qv_type_set, n);
    // The lookup drops repeats, so the finished set may hold fewer than n items.
    for (size_t i = 0; i < n; ++i) {
        qv_set_lookup(&set->set, items[i], QV_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    }
    return QV_OBJ_FROM_PTR(set);
}

void qv_obj_set_store(qv_obj_t self_in, qv_obj_t item) {
    // The cast is unchecked and the type is not examined, so the caller must know that self_in is
    // a set record that may be changed.
    qv_obj_set_t *self = QV_OBJ_TO_PTR(self_in);
    qv_set_lookup(&self->set, item, QV_MAP_LOOKUP_ADD_IF_NOT_FOUND);
}

// ---- building blocks of the methods ------------------------------------------------------

// A new object of self's type with a slot-for-slot copy of its table.
static qv_obj_set_t *set_copy_native(const qv_obj_set_t *self) {
    // The copy needs the same alloc as the original, because an item's slot in an open-addressing
    // table depends on the table's size. That is what allows a raw copy without hashing any item
    // again. Removal markers are copied too, which keeps probe sequences intact.
    qv_obj_set_t *other = set_new(self->base.type, self->set.alloc);
    other->set.used = self->set.used;
    // An empty table may have no storage, and memcpy must not be given a null pointer even for
    // zero bytes.
    if (self->set.alloc != 0) {
        memcpy(other->set.table, self->set.table, self->set.alloc * sizeof(qv_obj_t));
    }
    return other;
}

// The next filled slot from *cur; the table is read afresh each time
// because the caller's loop body may rehash it.
static qv_obj_t set_next(const qv_obj_set_t *self, size_t *cur) {
    // Start with *cur at 0 and pass the same variable back each time. For a table holding a,
    // SENTINEL, NULL, b, the first call returns a and leaves 1, the second returns b and leaves 4,
    // and the third returns QV_OBJ_NULL.
    for (size_t i = *cur; i < self->set.alloc; ++i) {
        qv_obj_t item = self->set.table[i];
        if (item != QV_OBJ_NULL && item != QV_OBJ_SENTINEL) {
            *cur = i + 1;
            return item;
        }
    }
    *cur = self->set.alloc;
    return QV_OBJ_NULL;
}

static bool set_contains(qv_obj_set_t *self, qv_obj_t item) {
    return qv_set_lookup(&self->set, item, QV_MAP_LOOKUP) != QV_OBJ_NULL;
}

// other as an exact set or frozenset: itself, or a new temporary set of its
// items.
static qv_obj_set_t *set_of(qv_obj_t other) {
    // An existing set is returned as is, so callers must not modify the result: it may be the
    // user's own object. A subclass instance does not match the exact types and is gathered
    // through its iterator.
    if (is_set_or_frozenset(other)) {
        return QV_OBJ_TO_PTR(other);
    }
    qv_obj_set_t *set = set_new(&qv_type_set, 0);
    set_add_all(set, other);
    return set;
}

// Drops a temporary made by set_of (not the caller's own object).
static void set_drop_temporary(qv_obj_set_t *set, qv_obj_t original) {
    // Identity tells the two cases apart: set_of returned either the original object or one that
    // nobody else refers to.
    if (QV_OBJ_FROM_PTR(set) != original) {
        qv_set_clear(&set->set);
    }
}

// Every item of self is in other; a proper test also needs the sizes to
// differ. Arguments need not be sets.
static bool set_issubset_internal(qv_obj_t self_in, qv_obj_t other_in, bool proper) {
    // Both sides become sets first, because the size test needs counts without repeats and the
    // loop needs lookups in other.
    qv_obj_set_t *self = set_of(self_in);
    qv_obj_set_t *other = set_of(other_in);
    bool result = true;
    // Equal sizes rule out a proper subset at once. With different sizes the loop decides alone:
    // if self is the larger one, some item of it must be missing from other.
    if (proper && self->set.used == other->set.used) {
        result = false;
    } else {
        size_t cur = 0;
        qv_obj_t item;
        while ((item = set_next(self, &cur)) != QV_OBJ_NULL) {
            if (!set_contains(other, item)) {
                result = false;
                break;
            }
        }
    }
    set_drop_temporary(self, self_in);
    set_drop_temporary(other, other_in);
    return result;
}

static void set_difference_update_internal(qv_obj_set_t *self, size_t n_others, const qv_obj_t *others) {
    for (size_t i = 0; i < n_others; ++i) {
        // Subtracting a set from itself leaves nothing. Walking it instead would remove items
        // during its own iteration, and set_it_iternext raises when the size changes.
        if (others[i] == QV_OBJ_FROM_PTR(self)) {
            qv_set_clear(&self->set);
            continue;
        }
        qv_obj_iter_buf_t iter_buf;
        qv_obj_t iter = qv_getiter(others[i], &iter_buf);
        qv_obj_t item;
        while ((item = qv_iternext(iter)) != QV_OBJ_NULL) {
            // Items that are not in self are ignored, as are repeats after the first removal.
            qv_set_lookup(&self->set, item, QV_MAP_LOOKUP_REMOVE_IF_FOUND);
        }
    }
}

// The items of other that are in self, in other's order, as a new set.
static qv_obj_set_t *set_intersect(qv_obj_set_t *self, qv_obj_t other) {
    // A set intersected with itself is all of its items, so the table is copied without a single
    // lookup.
    if (other == QV_OBJ_FROM_PTR(self)) {
        return set_copy_native(self);
    }
    qv_obj_set_t *result = set_new(&qv_type_set, 0);
    qv_obj_iter_buf_t iter_buf;
    qv_obj_t iter = qv_getiter(other, &iter_buf);
    qv_obj_t item;
    while ((item = qv_iternext(iter)) != QV_OBJ_NULL) {
        // Walking other and probing self lets other be a one-shot iterator. For self {1, 2, 3} and
        // other [3, 3, 1], 3 is added once, then 1, and self is left untouched.
        if (set_contains(self, item)) {
            qv_set_lookup(&result->set, item, QV_MAP_LOOKUP_ADD_IF_NOT_FOUND);
        }
    }
    return result;
}

// Toggles every distinct item of other. A non-set is made a set first, so an
// item repeated in it toggles once.
static void set_symmetric_difference_update_internal(qv_obj_set_t *self, qv_obj_t other_in) {
    qv_obj_set_t *other = set_of(other_in);
    size_t cur = 0;
    qv_obj_t item;
    // With self {1, 2} and other [2, 2, 3], the temporary is {2, 3}: 2 is removed and 3 added,
    // giving {1, 3}. Toggling the list directly would remove 2 and then put it back. When other is
    // self, each item met is removed and the set ends up empty.
    while ((item = set_next(other, &cur)) != QV_OBJ_NULL) {
        qv_set_lookup(&self->set, item, QV_MAP_LOOKUP_ADD_IF_NOT_FOUND_OR_REMOVE_IF_FOUND);
    }
    set_drop_temporary(other, other_in);
}

// ---- methods --------------------------------------------------------------------------

static qv_obj_t set_add(qv_obj_t self_in, qv_obj_t item) {
    qv_obj_set_store(self_in, item);
    return qv_const_none;
}
static QV_DEFINE_CONST_FUN_OBJ_2(set_add_obj, set_add);

static qv_obj_t set_clear(qv_obj_t self_in) {
    qv_obj_set_t *self = QV_OBJ_TO_PTR(self_in);
    qv_set_clear(&self->set);
    return qv_const_none;
}
static QV_DEFINE_CONST_FUN_OBJ_1(set_clear_obj, set_clear);

static qv_obj_t set_copy(qv_obj_t self_in) {
    // The copy keeps the receiver's type, and a frozenset is copied too instead of being returned
    // as itself.
    return QV_OBJ_FROM_PTR(set_copy_native(QV_OBJ_TO_PTR(self_in)));
}
static QV_DEFINE_CONST_FUN_OBJ_1(set_copy_obj, set_copy);

static qv_obj_t set_discard(qv_obj_t self_in, qv_obj_t item) {
    qv_obj_set_t *self = QV_OBJ_TO_PTR(self_in);
    // The lookup's result is ignored, so a missing item is no error; set_remove is the variant
    // that raises.
    qv_set_lookup(&self->set, item, QV_MAP_LOOKUP_REMOVE_IF_FOUND);
    return qv_const_none;
}
static QV_DEFINE_CONST_FUN_OBJ_2(set_discard_obj, set_discard);

static qv_obj_t set_difference(size_t n_args, const qv_obj_t *args) {
    qv_obj_set_t *self = QV_OBJ_TO_PTR(args[0]);
    // Working on a copy leaves the receiver unchanged. With no further arguments the result is
    // simply that copy.
    qv_obj_set_t *result = set_copy_native(self);
    // "Is it self" is asked of the original, not of the copy.
    for (size_t i = 1; i < n_args; ++i) {
        // Clearing does not end the loop: later arguments are still iterated, so one that is not
        // iterable still raises.
        if (args[i] == args[0]) {
            qv_set_clear(&result->set);
        } else {
            set_difference_update_internal(result, 1, args + i);
        }
    }
    return QV_OBJ_FROM_PTR(result);
}
static QV_DEFINE_CONST_FUN_OBJ_VAR(set_difference_obj, 1, set_difference);

static qv_obj_t set_difference_update(size_t n_args, const qv_obj_t *args) {
    // args[0] is the receiver, and the function object demands at least that one argument, so
    // n_args - 1 cannot wrap below zero.
    set_difference_update_internal(QV_OBJ_TO_PTR(args[0]), n_args - 1, args + 1);
    return qv_const_none;
}
static QV_DEFINE_CONST_FUN_OBJ_VAR(set_difference_update_obj, 1, set_difference_update);

static qv_obj_t set_intersection(qv_obj_t self_in, qv_obj_t other) {
    return QV_OBJ_FROM_PTR(set_intersect(QV_OBJ_TO_PTR(self_in), other));
}
static QV_DEFINE_CONST_FUN_OBJ_2(set_intersection_obj, set_intersection);

static qv_obj_t set_intersection_update(qv_obj_t self_in, qv_obj_t other) {
    qv_obj_set_t *self = QV_OBJ_TO_PTR(self_in);
    // The result is complete before self is touched, because other may be self or an iterator that
    // reads it. An error during iteration therefore leaves self as it was.
    qv_obj_set_t *result = set_intersect(self, other);
    // Only the table is replaced. The object and its type word stay, so other references to this
    // set see the new contents.
    m_free(self->set.table);
    self->set = result->set;
    result->set.table = nullptr; // the table now belongs to self
    result->set.alloc = 0;
    result->set.used = 0;
    return qv_const_none;
}
static QV_DEFINE_CONST_FUN_OBJ_2(set_intersection_update_obj, set_intersection_update);

static qv_obj_t set_isdisjoint(qv_obj_t self_in, qv_obj_t other) {
    qv_obj_set_t *self = QV_OBJ_TO_PTR(self_in);
    qv_obj_iter_buf_t iter_buf;
    qv_obj_t iter = qv_getiter(other, &iter_buf);
    qv_obj_t item;
    while ((item = qv_iternext(iter)) != QV_OBJ_NULL) {
        // The first shared item settles the answer and the rest of other is not consumed. An empty
        // other is disjoint from everything.
        if (set_contains(self, item)) {
            return qv_const_false;
        }
    }
    return qv_const_true;
}
static QV_DEFINE_CONST_FUN_OBJ_2(set_isdisjoint_obj, set_isdisjoint);

static qv_obj_t set_issubset(qv_obj_t self_in, qv_obj_t other) {
    return qv_obj_new_bool(set_issubset_internal(self_in, other, false));
}
static QV_DEFINE_CONST_FUN_OBJ_2(set_issubset_obj, set_issubset);

static qv_obj_t set_issuperset(qv_obj_t self_in, qv_obj_t other) {
    // A superset test is the subset test with the sides swapped, so here it is the argument that
    // may need a temporary set.
    return qv_obj_new_bool(set_issubset_internal(other, self_in, false));
}
static QV_DEFINE_CONST_FUN_OBJ_2(set_issuperset_obj, set_issuperset);

static qv_obj_t set_pop(qv_obj_t self_in) {
    qv_obj_set_t *self = QV_OBJ_TO_PTR(self_in);
    qv_obj_t item = qv_set_remove_first(&self->set);
    // QV_OBJ_NULL is never a stored item, so it can stand for an empty set. Which item is taken
    // depends on the table's layout, not on insertion order.
    if (item == QV_OBJ_NULL) {
        qv_raise_msg_varg(&qv_type_KeyError, QV_ERROR_TEXT("pop from empty %q"), (qstr)QV_QSTR_set);
    }
    return item;
}
static QV_DEFINE_CONST_FUN_OBJ_1(set_pop_obj, set_pop);

static qv_obj_t set_remove(qv_obj_t self_in, qv_obj_t item) {
    qv_obj_set_t *self = QV_OBJ_TO_PTR(self_in);
    // Removal and the presence test are one lookup; QV_OBJ_NULL means that nothing was removed,
    // and the KeyError carries the item itself.
    if (qv_set_lookup(&self->set, item, QV_MAP_LOOKUP_REMOVE_IF_FOUND) == QV_OBJ_NULL) {
        qv_raise_type_arg(&qv_type_KeyError, item);
    }
    return qv_const_none;
}
static QV_DEFINE_CONST_FUN_OBJ_2(set_remove_obj, set_remove);

static qv_obj_t set_symmetric_difference(qv_obj_t self_in, qv_obj_t other) {
    // Toggling happens in the copy, so other may be the receiver: its table is then walked
    // unchanged while the copy is emptied.
    qv_obj_set_t *result = set_copy_native(QV_OBJ_TO_PTR(self_in));
    set_symmetric_difference_update_internal(result, other);
    return QV_OBJ_FROM_PTR(result);
}
static QV_DEFINE_CONST_FUN_OBJ_2(set_symmetric_difference_obj, set_symmetric_difference);

static qv_obj_t set_symmetric_difference_update(qv_obj_t self_in, qv_obj_t other) {
    set_symmetric_difference_update_internal(QV_OBJ_TO_PTR(self_in), other);
    return qv_const_none;
}
static QV_DEFINE_CONST_FUN_OBJ_2(set_symmetric_difference_update_obj, set_symmetric_difference_update);

static qv_obj_t set_union(qv_obj_t self_in, qv_obj_t other) {
    qv_obj_set_t *result = set_copy_native(QV_OBJ_TO_PTR(self_in));
    // Only the copy grows, and it has the receiver's type, so a frozenset united with a list is
    // again a frozenset.
    set_add_all(result, other);
    return QV_OBJ_FROM_PTR(result);
}
static QV_DEFINE_CONST_FUN_OBJ_2(set_union_obj, set_union);

static qv_obj_t set_update(size_t n_args, const qv_obj_t *args) {
    qv_obj_set_t *self = QV_OBJ_TO_PTR(args[0]);
    // Arguments are added in turn, not as one unit: if a later one raises, the items of the
    // earlier ones remain.
    for (size_t i = 1; i < n_args; ++i) {
        set_add_all(self, args[i]);
    }
    return qv_const_none;
}
static QV_DEFINE_CONST_FUN_OBJ_VAR(set_update_obj, 1, set_update);

// ---- slots ----------------------------------------------------------------------------

static void set_print(const qv_print_t *print, qv_obj_t o, qv_print_kind_t kind) {
    (void)kind;
    qv_obj_set_t *self = QV_OBJ_TO_PTR(o);
    bool frozen = self->base.type == &qv_type_frozenset;
    // An empty set needs its own form, because {} would read as an empty dict.
    if (self->set.used == 0) {
        qv_print_str(print, frozen ? "frozenset()" : "set()");
        return;
    }
    qv_print_str(print, frozen ? "frozenset({" : "{");
    size_t cur = 0;
    qv_obj_t item;
    bool first = true;
    while ((item = set_next(self, &cur)) != QV_OBJ_NULL) {
        if (!first) {
            qv_print_str(print, ", ");
        }
        first = false;
        // Items print in repr form, so a string keeps its quotes and '1' can be told from 1.
        qv_obj_print_helper(print, item, PRINT_REPR);
    }
    qv_print_str(print, frozen ? "})" : "}");
}

static qv_obj_t set_make_new(const qv_obj_type_t *type, size_t n_args, size_t n_kw, const qv_obj_t *args) {
    qv_arg_check_num_sig(n_args, n_kw, QV_OBJ_FUN_MAKE_SIG(0, 1, false));
    // A Python subclass's native part is a plain set or frozenset.
    if (type != &qv_type_set && type != &qv_type_frozenset) {
        // Testing against frozenset first matters: a subclass of frozenset must not receive a
        // native part of the mutable type. Anything else becomes a plain set.
        type = qv_obj_is_subclass_fast(QV_OBJ_FROM_PTR(type), QV_OBJ_FROM_PTR(&qv_type_frozenset)) ? &qv_type_frozenset
                                                                                                   : &qv_type_set;
    }
    qv_obj_set_t *set = set_new(type, 0);
    if (n_args == 1) {
        set_add_all(set, args[0]);
    }
    return QV_OBJ_FROM_PTR(set);
}

static qv_obj_t set_unary_op(qv_unary_op_t op, qv_obj_t self_in) {
    qv_obj_set_t *self = QV_OBJ_TO_PTR(self_in);
    switch (op) {
        case QV_UNARY_OP_BOOL:
            return qv_obj_new_bool(self->set.used != 0);
        case QV_UNARY_OP_LEN:
            // used counts filled slots only, so neither empty slots nor removal markers affect the
            // length.
            return QV_OBJ_NEW_SMALL_INT(self->set.used);
        case QV_UNARY_OP_HASH: {
            if (self->base.type != &qv_type_frozenset) {
                return QV_OBJ_NULL; // a mutable set is unhashable
            }
            qv_cstack_check(); // nested frozensets hash through here again
            // An order-independent sum, seeded so that frozenset() does not hash to 0.
            qv_uint_t hash = (qv_uint_t)&qv_type_frozenset;
            size_t cur = 0;
            qv_obj_t item;
            while ((item = set_next(self, &cur)) != QV_OBJ_NULL) {
                // Addition gives the same total in whatever order the slots are visited, so equal
                // frozensets with differently laid out tables hash alike. The sum is unsigned, so
                // it wraps with defined behaviour.
                hash += (qv_uint_t)QV_OBJ_SMALL_INT_VALUE(qv_unary_op(QV_UNARY_OP_HASH, item));
            }
            return QV_OBJ_NEW_SMALL_INT(hash);
        }
        default:
            return QV_OBJ_NULL;
    }
}

static qv_obj_t set_binary_op(qv_binary_op_t op, qv_obj_t lhs, qv_obj_t rhs) {
    qv_obj_set_t *self = QV_OBJ_TO_PTR(lhs);
    // Membership comes before the type test because rhs is the item sought here and may be of
    // another type.
    if (op == QV_BINARY_OP_CONTAINS) {
        return qv_obj_new_bool(set_contains(self, rhs));
    }
    // Operators take only sets and frozensets: {1} | [2] is refused here, while {1}.union([2])
    // works.
    if (!is_set_or_frozenset(rhs)) {
        return QV_OBJ_NULL;
    }
    const bool mutable_self = self->base.type == &qv_type_set;
    switch (op) {
        case QV_BINARY_OP_LESS:
            // Less-than means proper subset, so two sets can be neither less, equal nor greater:
            // {1} and {2} fail all three tests. These operators do not give a total order for
            // sorting.
            return qv_obj_new_bool(set_issubset_internal(lhs, rhs, true));
        case QV_BINARY_OP_MORE:
            return qv_obj_new_bool(set_issubset_internal(rhs, lhs, true));
        case QV_BINARY_OP_EQUAL: {
            qv_obj_set_t *other = QV_OBJ_TO_PTR(rhs);
            // With equal sizes one subset test is enough, since there is no room for an extra item
            // in other. The size test comes first because it is cheap and spares the lookups for
            // most unequal pairs. Set and frozenset compare by contents alone.
            return qv_obj_new_bool(self->set.used == other->set.used && set_issubset_internal(lhs, rhs, false));
        }
        case QV_BINARY_OP_LESS_EQUAL:
            return qv_obj_new_bool(set_issubset_internal(lhs, rhs, false));
        case QV_BINARY_OP_MORE_EQUAL:
            return qv_obj_new_bool(set_issubset_internal(rhs, lhs, false));
        case QV_BINARY_OP_OR:
            return set_union(lhs, rhs);
        case QV_BINARY_OP_XOR:
            return set_symmetric_difference(lhs, rhs);
        case QV_BINARY_OP_AND:
            return set_intersection(lhs, rhs);
        case QV_BINARY_OP_SUBTRACT: {
            // set_difference takes its operands as an argument array with the receiver first.
            qv_obj_t args[2] = {lhs, rhs};
            return set_difference(2, args);
        }
        // In place only on a mutable set; a frozenset falls back to the plain
        // operator and gets a new object.
        case QV_BINARY_OP_INPLACE_OR:
            if (!mutable_self) {
                return QV_OBJ_NULL;
            }
            // For s |= s each item is already present, so the size does not change under the
            // running iterator.
            set_add_all(self, rhs);
            return lhs;
        case QV_BINARY_OP_INPLACE_XOR:
            if (!mutable_self) {
                return QV_OBJ_NULL;
            }
            set_symmetric_difference_update_internal(self, rhs);
            return lhs;
        case QV_BINARY_OP_INPLACE_AND:
            if (!mutable_self) {
                return QV_OBJ_NULL;
            }
            // The method returns None, but an in-place operator must return the object to bind to
            // the name, hence the separate return of lhs.
            set_intersection_update(lhs, rhs);
            return lhs;
        case QV_BINARY_OP_INPLACE_SUBTRACT:
            if (!mutable_self) {
                return QV_OBJ_NULL;
            }
            // rhs is passed as an array of one. For s -= s its address still leads to the identity
            // test, which clears the set.
            set_difference_update_internal(self, 1, &rhs);
            return lhs;
        default:
            return QV_OBJ_NULL;
    }
}

// ---- iteration --------------------------------------------------------------------------

// used is the size the set had when the iteration began: a loop whose body
// adds or removes items is told so at its next step.
struct set_it_t {
    qv_obj_base_t base;
    // This refers to the live set, not to a snapshot, which is why the size has to be checked.
    qv_obj_set_t *set;
    // Slot number at which set_next resumes, not a count of items delivered.
    size_t cur;
    size_t used;
};
// set_getiter builds the record inside the caller's buffer, so adding a field must not make it
// larger than that buffer.
static_assert(sizeof(set_it_t) <= sizeof(qv_obj_iter_buf_t), "fits the caller's iteration buffer");

static qv_obj_t set_it_iternext(qv_obj_t self_in) {
    set_it_t *it = QV_OBJ_TO_PTR(self_in);
    // The check comes before the table is read, because an insertion may have rehashed it, after
    // which cur no longer separates visited items from unvisited ones.
    if (QV_UNLIKELY(it->set->set.used != it->used)) {
        qv_raise_RuntimeError(QV_ERROR_TEXT("Set changed size during iteration"));
    }
    return set_next(it->set, &it->cur);
}

static QV_DEFINE_CONST_OBJ_TYPE(set_it_type, QV_QSTR_iterator, QV_TYPE_FLAG_ITER_IS_NEXT, iter, set_it_iternext);

static qv_obj_t set_getiter(qv_obj_t o, qv_obj_iter_buf_t *iter_buf) {
    // The caller's buffer avoids an allocation per loop; an iterator built there is valid only as
    // long as that buffer.
    set_it_t *it = iter_buf != nullptr ? (set_it_t *)iter_buf : m_new_obj(set_it_t);
    it->base.type = &set_it_type;
    it->set = QV_OBJ_TO_PTR(o);
    it->cur = 0;
    it->used = it->set->set.used;
    return QV_OBJ_FROM_PTR(it);
}

// ---- the types --------------------------------------------------------------------------

static const qv_rom_map_elem_t set_locals_table[] = {
    {QV_ROM_QSTR(QV_QSTR_add), QV_ROM_PTR(&set_add_obj)},
    {QV_ROM_QSTR(QV_QSTR_clear), QV_ROM_PTR(&set_clear_obj)},
    {QV_ROM_QSTR(QV_QSTR_copy), QV_ROM_PTR(&set_copy_obj)},
    {QV_ROM_QSTR(QV_QSTR_discard), QV_ROM_PTR(&set_discard_obj)},
    {QV_ROM_QSTR(QV_QSTR_difference), QV_ROM_PTR(&set_difference_obj)},
    {QV_ROM_QSTR(QV_QSTR_difference_update), QV_ROM_PTR(&set_difference_update_obj)},
    {QV_ROM_QSTR(QV_QSTR_intersection), QV_ROM_PTR(&set_intersection_obj)},
    {QV_ROM_QSTR(QV_QSTR_intersection_update), QV_ROM_PTR(&set_intersection_update_obj)},
    {QV_ROM_QSTR(QV_QSTR_isdisjoint), QV_ROM_PTR(&set_isdisjoint_obj)},
    {QV_ROM_QSTR(QV_QSTR_issubset), QV_ROM_PTR(&set_issubset_obj)},
    {QV_ROM_QSTR(QV_QSTR_issuperset), QV_ROM_PTR(&set_issuperset_obj)},
    {QV_ROM_QSTR(QV_QSTR_pop), QV_ROM_PTR(&set_pop_obj)},
    {QV_ROM_QSTR(QV_QSTR_remove), QV_ROM_PTR(&set_remove_obj)},
    {QV_ROM_QSTR(QV_QSTR_symmetric_difference), QV_ROM_PTR(&set_symmetric_difference_obj)},
    {QV_ROM_QSTR(QV_QSTR_symmetric_difference_update), QV_ROM_PTR(&set_symmetric_difference_update_obj)},
    {QV_ROM_QSTR(QV_QSTR_union), QV_ROM_PTR(&set_union_obj)},
    {QV_ROM_QSTR(QV_QSTR_update), QV_ROM_PTR(&set_update_obj)},
    {QV_ROM_QSTR(QV_QSTR___contains__), QV_ROM_PTR(&qv_op_contains_obj)},
};
static QV_DEFINE_CONST_DICT(set_locals_dict, set_locals_table);

// Only methods that leave the receiver alone are listed, so add, pop, update and the like do not
// exist on a frozenset. Its hash relies on this: a frozenset used as a key must not change. A new
// mutating method belongs in the set table alone.
static const qv_rom_map_elem_t frozenset_locals_table[] = {
    {QV_ROM_QSTR(QV_QSTR_copy), QV_ROM_PTR(&set_copy_obj)},
    {QV_ROM_QSTR(QV_QSTR_difference), QV_ROM_PTR(&set_difference_obj)},
    {QV_ROM_QSTR(QV_QSTR_intersection), QV_ROM_PTR(&set_intersection_obj)},
    {QV_ROM_QSTR(QV_QSTR_isdisjoint), QV_ROM_PTR(&set_isdisjoint_obj)},
    {QV_ROM_QSTR(QV_QSTR_issubset), QV_ROM_PTR(&set_issubset_obj)},
    {QV_ROM_QSTR(QV_QSTR_issuperset), QV_ROM_PTR(&set_issuperset_obj)},
    {QV_ROM_QSTR(QV_QSTR_symmetric_difference), QV_ROM_PTR(&set_symmetric_difference_obj)},
    {QV_ROM_QSTR(QV_QSTR_union), QV_ROM_PTR(&set_union_obj)},
    {QV_ROM_QSTR(QV_QSTR___contains__), QV_ROM_PTR(&qv_op_contains_obj)},
};
static QV_DEFINE_CONST_DICT(frozenset_locals_dict, frozenset_locals_table);

QV_DEFINE_CONST_OBJ_TYPE(qv_type_set, QV_QSTR_set, QV_TYPE_FLAG_NONE, make_new, set_make_new, print, set_print,
                         unary_op, set_unary_op, binary_op, set_binary_op, iter, set_getiter, locals_dict,
                         &set_locals_dict);

// The slots are the same functions as for set; where behaviour must differ, they look at the
// object's type word.
QV_DEFINE_CONST_OBJ_TYPE(qv_type_frozenset, QV_QSTR_frozenset, QV_TYPE_FLAG_EQ_ANY_TYPE, make_new, set_make_new,
                         print, set_print, unary_op, set_unary_op, binary_op, set_binary_op, iter, set_getiter,
                         locals_dict, &frozenset_locals_dict);
