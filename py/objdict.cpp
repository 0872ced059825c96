// dict, OrderedDict and the dictionary views (see py/map.h).
#include <string.h>

#include "py/argcheck.h"
#include "py/map.h"
#include "py/objexcept.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "py/stackctrl.h"

// Implements Python's dict and OrderedDict on top of qv_map_t, along with the view objects and the
// iterator that walk them. Methods first reduce their argument to a native record, which may
// belong to a Python subclass instance, and then work on its map; those that modify it pass
// qv_ensure_not_fixed before touching the table. Ordered maps keep their entries packed from slot
// 0, while hashed maps have gaps, so iteration and printing go through a slot walker that skips
// unfilled slots. Views refer to the dictionary instead of copying it, so they show later changes.
// The constructor doubles as the mark of a native dictionary, so it is declared ahead of its first
// use.
static qv_obj_t dict_make_new(const qv_obj_type_t *type, size_t n_args, size_t n_kw, const qv_obj_t *args);

// ---- finding the native dictionary ------------------------------------------------------

bool qv_obj_is_dict_or_ordereddict(qv_obj_t o) {
    // Values that are not pointers to objects are turned away before the type slots are examined.
    if (!qv_obj_is_obj(o)) {
        return false;
    }
    const qv_obj_type_t *type = qv_obj_get_type(o);
    // Both native types put dict_make_new in their constructor slot, so one comparison accepts
    // either of them. Instances of Python subclasses are left to dict_native_or_null.
    return QV_OBJ_TYPE_HAS_SLOT(type, make_new) && QV_OBJ_TYPE_GET_SLOT(type, make_new) == dict_make_new;
}

// The dict record of o (itself, or the native base of a Python subclass
// instance), or null when o is no dictionary.
static qv_obj_dict_t *dict_native_or_null(qv_obj_t o) {
    if (qv_obj_is_dict_or_ordereddict(o)) {
        return QV_OBJ_TO_PTR(o);
    }
    if (qv_obj_is_obj(o) && (qv_obj_get_type(o)->flags & QV_TYPE_FLAG_USER_CLASS)) {
        qv_obj_t native = qv_obj_cast_to_native_base(o, &qv_type_dict);
        // A user class that does not derive from dict has no such native part, and then the result
        // is null as for any other object.
        if (native != QV_OBJ_NULL) {
            return QV_OBJ_TO_PTR(native);
        }
    }
    return nullptr;
}

// For callers that cannot go on without a dictionary: where dict_native_or_null would return null,
// this one raises.
static qv_obj_dict_t *dict_native(qv_obj_t o) {
    qv_obj_dict_t *dict = dict_native_or_null(o);
    if (dict == nullptr) {
        // The validation has to raise here, since the callers dereference the result without
        // testing it for null.
        qv_arg_validate_type(o, &qv_type_dict, QV_QSTR_self);
    }
    return dict;
}

// Call this before the first change to the table: a constant dictionary is then refused while it
// is still untouched, and code that writes slots itself has the change recorded.
void qv_ensure_not_fixed(const qv_obj_dict_t *dict) {
    if (dict->map.is_fixed) {
        qv_raise_TypeError(QV_ERROR_TEXT("a constant dict cannot be modified"));
    }
    // Every modifying method passes here, so this covers the changes made
    // by writing the table directly (popitem).
    qv_map_note_change(&dict->map);
}

// ---- native interface -----------------------------------------------------------------

void qv_obj_dict_init(qv_obj_dict_t *dict, size_t n_args) {
    // The record gets the plain dict type. Callers that want an OrderedDict overwrite base.type
    // and set is_ordered afterwards, before the first entry goes in.
    dict->base.type = &qv_type_dict;
    qv_map_init(&dict->map, n_args);
}

// n_args is the initial size handed to the map, not a count of Python arguments; a caller that
// knows how many entries will follow can pass that number.
qv_obj_t qv_obj_new_dict(size_t n_args) {
    qv_obj_dict_t *dict = qv_obj_malloc(qv_obj_dict_t, &qv_type_dict);
    qv_obj_dict_init(dict, n_args);
    return QV_OBJ_FROM_PTR(dict);
}

// used counts entries. It differs from alloc, the number of slots, which also includes the
// unfilled ones.
size_t qv_obj_dict_len(qv_obj_t self_in) {
    return dict_native(self_in)->map.used;
}

qv_obj_t qv_obj_dict_get(qv_obj_t self_in, qv_obj_t index) {
    qv_map_elem_t *elem = qv_map_lookup(&dict_native(self_in)->map, index, QV_MAP_LOOKUP);
    if (elem == nullptr) {
        // The missing key itself becomes the argument of the KeyError. dict_get is the variant
        // that returns a default instead.
        qv_raise_type_arg(&qv_type_KeyError, index);
    }
    return elem->value;
}

qv_obj_t qv_obj_dict_store(qv_obj_t self_in, qv_obj_t key, qv_obj_t value) {
    qv_obj_dict_t *self = dict_native(self_in);
    qv_ensure_not_fixed(self);
    // The lookup yields the present slot of a known key or a new slot for an unknown one, so a
    // single assignment serves both overwriting and inserting.
    qv_map_lookup(&self->map, key, QV_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
    return self_in;
}

// Removes key and returns its value; QV_OBJ_NULL when absent.
static qv_obj_t dict_remove(qv_obj_dict_t *self, qv_obj_t key) {
    // This has to precede the lookup, because the lookup itself takes the entry out.
    qv_ensure_not_fixed(self);
    qv_map_elem_t *elem = qv_map_lookup(&self->map, key, QV_MAP_LOOKUP_REMOVE_IF_FOUND);
    if (elem == nullptr) {
        return QV_OBJ_NULL;
    }
    // The entry is already removed, but the returned slot still holds the old value. It must be
    // read before the slot is cleared or used again.
    qv_obj_t value = elem->value;
    elem->value = QV_OBJ_NULL; // so that the collector does not keep it
    return value;
}

qv_obj_t qv_obj_dict_delete(qv_obj_t self_in, qv_obj_t key) {
    // Null can stand for an absent key because it is not a Python value; an entry whose value is
    // None is deleted normally.
    if (dict_remove(dict_native(self_in), key) == QV_OBJ_NULL) {
        qv_raise_type_arg(&qv_type_KeyError, key);
    }
    return self_in;
}

// Start with *cur at 0 and pass the same variable on each call; it holds the slot to resume at,
// not a count of entries. With slots 0 and 3 of 4 filled, the calls return slot 0 (cur 1), slot 3
// (cur 4) and then null.
qv_map_elem_t *dict_iter_next(qv_obj_dict_t *dict, size_t *cur) {
    // alloc and table are read afresh each time: the loop body may have
    // grown the table.
    for (size_t i = *cur; i < dict->map.alloc; ++i) {
        if (qv_map_slot_is_filled(&dict->map, i)) {
            *cur = i + 1;
            // The pointer leads into the live table, so it is valid only until the table is
            // changed or reallocated.
            return &dict->map.table[i];
        }
    }
    *cur = dict->map.alloc;
    return nullptr;
}

// A dictionary of the same native type with the same table, slot for slot.
static qv_obj_t dict_copy_native(const qv_obj_dict_t *self) {
    // Sized by alloc and not by used: the position of a key in a hashed table depends on the
    // table's size, so a slot-for-slot copy needs the same number of slots.
    qv_obj_dict_t *other = QV_OBJ_TO_PTR(qv_obj_new_dict(self->map.alloc));
    other->base.type = self->base.type;
    other->map.used = self->map.used;
    // These flags describe the keys and the layout of the table copied below and must agree with
    // it. is_fixed is not carried over, so copying a constant dictionary does not mark the copy as
    // constant.
    other->map.all_keys_are_qstrs = self->map.all_keys_are_qstrs;
    other->map.is_ordered = self->map.is_ordered;
    // An empty dictionary may have no table, and memcpy must not be given a null pointer even for
    // zero bytes.
    if (self->map.alloc != 0) {
        memcpy(other->map.table, self->map.table, self->map.alloc * sizeof(qv_map_elem_t));
    }
    return QV_OBJ_FROM_PTR(other);
}

// For a Python subclass instance only the native part is copied: the result has the type of that
// native record and carries no attributes of the instance.
qv_obj_t qv_obj_dict_copy(qv_obj_t self_in) {
    return dict_copy_native(dict_native(self_in));
}

// This allocates and can therefore raise when memory runs out; dict_popitem orders its steps
// around that.
static qv_obj_t new_pair(qv_obj_t first, qv_obj_t second) {
    qv_obj_t items[2] = {first, second};
    return qv_obj_new_tuple(2, items);
}

// ---- update ----------------------------------------------------------------------------

// Stores the entries of other (a dictionary, or an iterable of key/value
// pairs) into self, then the keyword arguments (a map of qstr keys; may be
// null).
static void dict_update_from(qv_obj_dict_t *self, qv_obj_t other, qv_map_t *kw_args) {
    // Checked even when nothing will be stored, so update() without arguments still raises on a
    // constant dictionary.
    qv_ensure_not_fixed(self);
    if (other != QV_OBJ_NULL) {
        // Subclass instances count as dictionaries here too: their native table is read directly,
        // without calling iteration methods the subclass may define.
        qv_obj_dict_t *other_dict = dict_native_or_null(other);
        if (other_dict == self) {
            // d.update(d) changes nothing.
        } else if (other_dict != nullptr) {
            size_t cur = 0;
            qv_map_elem_t *elem;
            while ((elem = dict_iter_next(other_dict, &cur)) != nullptr) {
                qv_map_lookup(&self->map, elem->key, QV_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = elem->value;
            }
        } else {
            // Both iteration buffers are stack storage for the iterators and have to stay in scope
            // as long as these are in use.
            qv_obj_iter_buf_t iter_buf;
            qv_obj_t iterable = qv_getiter(other, &iter_buf);
            qv_obj_t item;
            while ((item = qv_iternext(iterable)) != QV_OBJ_NULL) {
                qv_obj_iter_buf_t item_buf;
                qv_obj_t item_iter = qv_getiter(item, &item_buf);
                qv_obj_t key = qv_iternext(item_iter);
                // An iterator that has ended with the key is not asked for another item.
                qv_obj_t value = key == QV_OBJ_NULL ? QV_OBJ_NULL : qv_iternext(item_iter);
                // An item has to yield exactly two objects, whatever its type: the string "ab"
                // stores 'a': 'b'. Fewer or more raise ValueError, and pairs stored before the bad
                // one remain, so [("a", 1), ("b",)] leaves a in the dictionary.
                if (value == QV_OBJ_NULL || qv_iternext(item_iter) != QV_OBJ_NULL) {
                    qv_raise_ValueError(QV_ERROR_TEXT("dict update sequence element must have length 2"));
                }
                qv_map_lookup(&self->map, key, QV_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
            }
        }
    }
    // Keywords are stored last and so win over the same key in other: dict({"a": 1}, a=2) gives a
    // the value 2.
    if (kw_args != nullptr) {
        for (size_t i = 0; i < kw_args->alloc; ++i) {
            if (qv_map_slot_is_filled(kw_args, i)) {
                qv_map_lookup(&self->map, kw_args->table[i].key, QV_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value =
                    kw_args->table[i].value;
            }
        }
    }
}

static qv_obj_t dict_update(size_t n_args, const qv_obj_t *args, qv_map_t *kw_args) {
    // n_args includes self, so the range 1 to 2 means at most one source. The keyword count is
    // passed as 0 because keywords are collected in kw_args and need no check here.
    qv_arg_check_num_sig(n_args, 0, QV_OBJ_FUN_MAKE_SIG(1, 2, false));
    dict_update_from(dict_native(args[0]), n_args == 2 ? args[1] : QV_OBJ_NULL, kw_args);
    return qv_const_none;
}
static QV_DEFINE_CONST_FUN_OBJ_KW(dict_update_obj, 1, dict_update);

// ---- the type slots --------------------------------------------------------------------

static qv_obj_t dict_make_new(const qv_obj_type_t *type, size_t n_args, size_t n_kw, const qv_obj_t *args) {
    qv_arg_check_num_sig(n_args, n_kw, QV_OBJ_FUN_MAKE_SIG(0, 1, true));
    qv_obj_dict_t *self = QV_OBJ_TO_PTR(qv_obj_new_dict(0));
    self->base.type = type;
    // Set while the map is still empty, so that the very first entry already goes into an ordered
    // layout.
    if (type == &qv_type_ordereddict) {
        self->map.is_ordered = 1;
    }
    if (n_args + n_kw != 0) {
        qv_map_t kw_args;
        // Keywords follow the positional arguments as alternating keys and values, which is the
        // layout of a map table, so they are viewed as a map without copying. For dict(x, a=1),
        // args holds x, a, 1 and the table starts at args + 1.
        qv_map_init_fixed_table(&kw_args, n_kw, (const qv_map_elem_t *)(args + n_args));
        dict_update_from(self, n_args == 1 ? args[0] : QV_OBJ_NULL, &kw_args);
    }
    return QV_OBJ_FROM_PTR(self);
}

static void dict_print(const qv_print_t *print, qv_obj_t self_in, qv_print_kind_t kind) {
    qv_obj_dict_t *self = dict_native(self_in);
    const char *item_separator = ", ";
    const char *key_separator = ": ";
    bool named = false;
    if (kind == PRINT_JSON) {
        // Only JSON printing may make this cast: its caller has to pass a record that really is a
        // qv_print_ext_t, since the separators are read from beyond the plain print record.
        const qv_print_ext_t *ext = (const qv_print_ext_t *)print;
        item_separator = ext->item_separator;
        key_separator = ext->key_separator;
    } else {
        // Anything but a plain dict is wrapped in its type name, as in OrderedDict({'a': 1}).
        named = self->base.type != &qv_type_dict;
        if (named) {
            qv_printf(print, "%q(", (qstr)self->base.type->name);
        }
        // str() also shows keys and values in their repr form, so strings inside a dictionary keep
        // their quotes.
        kind = PRINT_REPR;
    }
    qv_print_str(print, "{");
    size_t cur = 0;
    qv_map_elem_t *elem;
    bool first = true;
    while ((elem = dict_iter_next(self, &cur)) != nullptr) {
        if (!first) {
            qv_print_str(print, item_separator);
        }
        first = false;
        // JSON keys are strings: any other key is printed between quotes.
        bool quote = kind == PRINT_JSON && !qv_obj_is_str(elem->key) && !qv_obj_is_type(elem->key, &qv_type_bytes);
        // An integer key 1 is written as "1". Strings and bytes are left to their own printers,
        // without extra quotes.
        if (quote) {
            qv_print_str(print, "\"");
        }
        qv_obj_print_helper(print, elem->key, kind);
        if (quote) {
            qv_print_str(print, "\"");
        }
        qv_print_str(print, key_separator);
        qv_obj_print_helper(print, elem->value, kind);
    }
    qv_print_str(print, "}");
    if (named) {
        qv_print_str(print, ")");
    }
}

// Truth and length come straight from the entry count. Views forward the same two operations here,
// and other operations get QV_OBJ_NULL.
static qv_obj_t dict_unary_op(qv_unary_op_t op, qv_obj_t self_in) {
    qv_obj_dict_t *self = dict_native(self_in);
    switch (op) {
        case QV_UNARY_OP_BOOL:
            return qv_obj_new_bool(self->map.used != 0);
        case QV_UNARY_OP_LEN:
            return QV_OBJ_NEW_SMALL_INT(self->map.used);
        default:
            return QV_OBJ_NULL;
    }
}

static bool dict_equal(qv_obj_dict_t *self, qv_obj_t other_in) {
    qv_cstack_check(); // values that are dictionaries compare through here again
    qv_obj_dict_t *other = dict_native_or_null(other_in);
    if (other == nullptr) {
        // Comparing with something that is no dictionary gives unequal, not an error.
        return false;
    }
    // Order matters only when both records are OrderedDicts: a=1, b=2 then differs from b=2, a=1,
    // yet either of them equals the plain dict with these entries.
    if (self->base.type == &qv_type_ordereddict && other->base.type == &qv_type_ordereddict) {
        // Both ordered: the same entries in the same order.
        size_t used = self->map.used;
        if (used != other->map.used) {
            return false;
        }
        // Entries are read before each comparison, which may run Python code
        // that changes either table.
        for (size_t i = 0; i < used; ++i) {
            // Tested before each index is used, since a comparison in the previous round may have
            // removed entries and left i beyond the end of a table.
            if (self->map.used != used || other->map.used != used) {
                qv_raise_RuntimeError(QV_ERROR_TEXT("OrderedDict mutated during iteration"));
            }
            // Ordered tables have no gaps, so index i is the i-th entry on both sides.
            qv_map_elem_t a = self->map.table[i];
            qv_map_elem_t b = other->map.table[i];
            if (!qv_obj_equal(a.key, b.key) || !qv_obj_equal(a.value, b.value)) {
                return false;
            }
        }
        return true;
    }
    // Against any other dictionary, OrderedDict or not, order does not count
    // (either way round).
    if (self->map.used != other->map.used) {
        return false;
    }
    // With equal counts it is enough to find each key of self in other with an equal value; a pass
    // the other way round would add nothing. For {a, b} against {a, c} the lookup of b fails.
    size_t cur = 0;
    qv_map_elem_t *elem;
    while ((elem = dict_iter_next(self, &cur)) != nullptr) {
        qv_obj_t value = elem->value; // the lookup may change self's table
        qv_map_elem_t *match = qv_map_lookup(&other->map, elem->key, QV_MAP_LOOKUP);
        if (match == nullptr || !qv_obj_equal(value, match->value)) {
            return false;
        }
    }
    return true;
}

static qv_obj_t dict_binary_op(qv_binary_op_t op, qv_obj_t lhs_in, qv_obj_t rhs_in) {
    qv_obj_dict_t *self = dict_native(lhs_in);
    switch (op) {
        case QV_BINARY_OP_CONTAINS:
            // Membership asks for a key, never for a value, and takes one lookup.
            return qv_obj_new_bool(qv_map_lookup(&self->map, rhs_in, QV_MAP_LOOKUP) != nullptr);
        case QV_BINARY_OP_EQUAL:
            return qv_obj_new_bool(dict_equal(self, rhs_in));
        case QV_BINARY_OP_OR: {
            // The left operand stays unchanged and gives the result its native type, while the
            // right operand's values win: {'a': 1} | {'a': 2} gives {'a': 2}.
            qv_obj_t result = dict_copy_native(self);
            dict_update_from((qv_obj_dict_t *)QV_OBJ_TO_PTR(result), rhs_in, nullptr);
            return result;
        }
        case QV_BINARY_OP_INPLACE_OR:
            dict_update_from(self, rhs_in, nullptr);
            // Returns the object that was passed in and not its native record, so a subclass
            // instance keeps its class after d |= other.
            return lhs_in;
        default:
            return QV_OBJ_NULL;
    }
}

// One slot serves three operations, told apart by value: null deletes, the sentinel reads, and any
// other object is stored.
static qv_obj_t dict_subscr(qv_obj_t self_in, qv_obj_t index, qv_obj_t value) {
    if (value == QV_OBJ_NULL) {
        qv_obj_dict_delete(self_in, index);
        return qv_const_none;
    }
    if (value == QV_OBJ_SENTINEL) {
        return qv_obj_dict_get(self_in, index);
    }
    qv_obj_dict_store(self_in, index, value);
    return qv_const_none;
}

// ---- iteration and views ------------------------------------------------------------------

namespace {

// The numbers index dict_view_names and have to fit the two-bit kind field of the iterator.
enum dict_view_kind_t : uint8_t {
    DICT_VIEW_ITEMS = 0,
    DICT_VIEW_KEYS = 1,
    DICT_VIEW_VALUES = 2,
};

struct dict_view_t {
    qv_obj_base_t base;
    // The object as the caller gave it, possibly a subclass instance; its native record is looked
    // up again at each use.
    qv_obj_t dict;
    dict_view_kind_t kind;
};

// Built in the caller's iteration buffer (four words). used is the size the
// dictionary had when the iteration began: a loop whose body adds or removes
// keys is told so at its next step, as a slot walk over a changed table
// would skip or repeat keys.
struct dict_view_it_t {
    qv_obj_base_t base;
    // Two bits are enough for the three view kinds and leave thirty for the entry count in the
    // same word, which keeps the record small enough for the buffer.
    size_t kind : 2;
    size_t used : 30;
    qv_obj_t dict;
    // The slot index at which the next step resumes, as dict_iter_next keeps it.
    size_t cur;
};
// new_view_iterator writes this record over the caller's buffer, so a larger record would run past
// its end; a field too many stops the build here.
static_assert(sizeof(dict_view_it_t) <= sizeof(qv_obj_iter_buf_t));

qv_obj_t dict_view_it_iternext(qv_obj_t self_in) {
    dict_view_it_t *self = QV_OBJ_TO_PTR(self_in);
    qv_obj_dict_t *dict = dict_native(self->dict);
    // Only the number of entries is compared. Storing a new value under an existing key leaves it
    // unchanged, so a loop body may do that.
    if (QV_UNLIKELY(dict->map.used != self->used)) {
        // The index now lies past every slot, so if the dictionary returns to its old size, a
        // resumed loop finds nothing more.
        self->cur = SIZE_MAX; // and ended
        qv_raise_RuntimeError(QV_ERROR_TEXT("dictionary changed size during iteration"));
    }
    qv_map_elem_t *next = dict_iter_next(dict, &self->cur);
    if (next == nullptr) {
        return QV_OBJ_NULL;
    }
    switch (self->kind) {
        case DICT_VIEW_KEYS:
            return next->key;
        case DICT_VIEW_VALUES:
            return next->value;
        default:
            // The tuples of an items view are built one per step and are not kept.
            return new_pair(next->key, next->value);
    }
}

} // namespace

// With this flag the iter slot holds the step function itself, and the object serves as its own
// iterator.
static QV_DEFINE_CONST_OBJ_TYPE(dict_view_it_type, QV_QSTR_iterator, QV_TYPE_FLAG_ITER_IS_NEXT, iter,
                                dict_view_it_iternext);

static qv_obj_t new_view_iterator(qv_obj_t dict, dict_view_kind_t kind, qv_obj_iter_buf_t *iter_buf) {
    // With a buffer the iterator lives in the caller's storage and needs no heap; without one it
    // is allocated so that it can outlive the call.
    dict_view_it_t *it = iter_buf != nullptr ? (dict_view_it_t *)iter_buf : m_new_obj(dict_view_it_t);
    it->base.type = &dict_view_it_type;
    it->kind = kind;
    // Taken at this point, so changes made before the iteration begins do not count. For an object
    // that is no dictionary the call raises.
    it->used = dict_native(dict)->map.used;
    it->dict = dict;
    it->cur = 0;
    return QV_OBJ_FROM_PTR(it);
}

static qv_obj_t dict_getiter(qv_obj_t self_in, qv_obj_iter_buf_t *iter_buf) {
    return new_view_iterator(self_in, DICT_VIEW_KEYS, iter_buf);
}

// Indexed by dict_view_kind_t, so the order must match the enum.
static const qstr dict_view_names[] = {QV_QSTR_dict_items, QV_QSTR_dict_keys, QV_QSTR_dict_values};

static void dict_view_print(const qv_print_t *print, qv_obj_t self_in, qv_print_kind_t kind) {
    dict_view_t *self = QV_OBJ_TO_PTR(self_in);
    qv_printf(print, "%q([", dict_view_names[self->kind]);
    qv_obj_iter_buf_t iter_buf;
    qv_obj_t it = new_view_iterator(self->dict, self->kind, &iter_buf);
    qv_obj_t item;
    bool first = true;
    // The iterator's type is known, so its step function is called directly. An item whose repr
    // adds or removes keys makes the next step raise, with the text printed only in part.
    while ((item = dict_view_it_iternext(it)) != QV_OBJ_NULL) {
        if (!first) {
            qv_print_str(print, ", ");
        }
        first = false;
        qv_obj_print_helper(print, item, PRINT_REPR);
    }
    qv_print_str(print, "])");
}

static qv_obj_t dict_view_unary_op(qv_unary_op_t op, qv_obj_t self_in) {
    dict_view_t *self = QV_OBJ_TO_PTR(self_in);
    switch (op) {
        case QV_UNARY_OP_BOOL:
        case QV_UNARY_OP_LEN:
            // A view has the length its dictionary has at the moment of asking.
            return dict_unary_op(op, self->dict);
        case QV_UNARY_OP_HASH:
            // Only a values view hashes (by identity); the others cannot.
            return self->kind == DICT_VIEW_VALUES ? QV_OBJ_NEW_SMALL_INT(self_in) : QV_OBJ_NULL;
        default:
            return QV_OBJ_NULL;
    }
}

static qv_obj_t dict_view_binary_op(qv_binary_op_t op, qv_obj_t lhs_in, qv_obj_t rhs_in) {
    dict_view_t *self = QV_OBJ_TO_PTR(lhs_in);
    // Only for a keys view is membership the same question as a key lookup in the dictionary.
    if (op == QV_BINARY_OP_CONTAINS && self->kind == DICT_VIEW_KEYS) {
        return dict_binary_op(op, self->dict, rhs_in);
    }
    return QV_OBJ_NULL;
}

static qv_obj_t dict_view_getiter(qv_obj_t self_in, qv_obj_iter_buf_t *iter_buf) {
    dict_view_t *self = QV_OBJ_TO_PTR(self_in);
    return new_view_iterator(self->dict, self->kind, iter_buf);
}

QV_DEFINE_CONST_OBJ_TYPE(qv_type_dict_view, QV_QSTR_dict_view, QV_TYPE_FLAG_NONE, print, dict_view_print, unary_op,
                         dict_view_unary_op, binary_op, dict_view_binary_op, iter, dict_view_getiter);

static qv_obj_t new_view(qv_obj_t dict, dict_view_kind_t kind) {
    // The result is dropped: the call is here to raise for a wrong self before a view is
    // allocated.
    dict_native(dict);
    dict_view_t *view = qv_obj_malloc(dict_view_t, &qv_type_dict_view);
    view->dict = dict;
    view->kind = kind;
    return QV_OBJ_FROM_PTR(view);
}

// ---- methods ----------------------------------------------------------------------------

static qv_obj_t dict_clear(qv_obj_t self_in) {
    qv_obj_dict_t *self = dict_native(self_in);
    qv_ensure_not_fixed(self);
    // Views of the dictionary stay attached to it and become empty with it.
    qv_map_clear(&self->map);
    return qv_const_none;
}
static QV_DEFINE_CONST_FUN_OBJ_1(dict_clear_obj, dict_clear);

static QV_DEFINE_CONST_FUN_OBJ_1(dict_copy_obj, qv_obj_dict_copy);

static qv_obj_t dict_fromkeys(size_t n_args, const qv_obj_t *args) {
    qv_obj_t cls = args[0];
    qv_obj_t iterable = args[1];
    // The same value object is stored under every key, so fromkeys(keys, []) makes all entries
    // share one list.
    qv_obj_t value = n_args == 3 ? args[2] : qv_const_none;
    // The length only serves to size the table in advance. An iterable without one, such as a
    // generator, starts from 0.
    qv_obj_t len = qv_obj_len_maybe(iterable);
    size_t size = len == QV_OBJ_NULL ? 0 : (size_t)QV_OBJ_SMALL_INT_VALUE(len);
    qv_obj_t dict;
    if (cls == QV_OBJ_FROM_PTR(&qv_type_dict) || cls == QV_OBJ_FROM_PTR(&qv_type_ordereddict)) {
        dict = qv_obj_new_dict(size);
        qv_obj_dict_t *native = QV_OBJ_TO_PTR(dict);
        // Type and order are settled before the first key is stored below.
        native->base.type = QV_OBJ_TO_PTR(cls);
        native->map.is_ordered = cls == QV_OBJ_FROM_PTR(&qv_type_ordereddict);
    } else {
        dict = qv_call_function_0(cls); // a subclass: its own constructor
    }
    qv_obj_iter_buf_t iter_buf;
    qv_obj_t it = qv_getiter(iterable, &iter_buf);
    qv_obj_t key;
    while ((key = qv_iternext(it)) != QV_OBJ_NULL) {
        // Stored through the generic subscript and not through the map, because dict may be a
        // subclass instance. A repeated key simply stores the same value again.
        qv_obj_subscr(dict, key, value);
    }
    return dict;
}
static QV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(dict_fromkeys_fun_obj, 2, 3, dict_fromkeys);
static QV_DEFINE_CONST_CLASSMETHOD_OBJ(dict_fromkeys_obj, &dict_fromkeys_fun_obj);

static qv_obj_t dict_get(size_t n_args, const qv_obj_t *args) {
    qv_map_elem_t *elem = qv_map_lookup(&dict_native(args[0])->map, args[1], QV_MAP_LOOKUP);
    if (elem == nullptr) {
        // Without a default the answer for an absent key is None, the same as for a key that is
        // stored with None.
        return n_args == 3 ? args[2] : qv_const_none;
    }
    return elem->value;
}
static QV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(dict_get_obj, 2, 3, dict_get);

static qv_obj_t dict_items(qv_obj_t self_in) {
    return new_view(self_in, DICT_VIEW_ITEMS);
}
static QV_DEFINE_CONST_FUN_OBJ_1(dict_items_obj, dict_items);

static qv_obj_t dict_keys(qv_obj_t self_in) {
    return new_view(self_in, DICT_VIEW_KEYS);
}
static QV_DEFINE_CONST_FUN_OBJ_1(dict_keys_obj, dict_keys);

static qv_obj_t dict_values(qv_obj_t self_in) {
    return new_view(self_in, DICT_VIEW_VALUES);
}
static QV_DEFINE_CONST_FUN_OBJ_1(dict_values_obj, dict_values);

static qv_obj_t dict_move_to_end(size_t n_args, const qv_obj_t *pos_args, qv_map_t *kw_args) {
    enum { ARG_key, ARG_last };
    static const qv_arg_t allowed_args[] = {
        {QV_QSTR_key, QV_ARG_REQUIRED | QV_ARG_OBJ, {.u_obj = QV_OBJ_NULL}},
        {QV_QSTR_last, QV_ARG_BOOL, {.u_bool = true}},
    };
    qv_obj_dict_t *self = dict_native(pos_args[0]);
    // Both types share one method table, so this method can be found on a plain dict too and has
    // to turn it away itself.
    if (self->base.type != &qv_type_ordereddict) {
        qv_arg_validate_type(QV_OBJ_FROM_PTR(self), &qv_type_ordereddict, QV_QSTR_self);
    }
    qv_arg_val_t args[QV_ARRAY_SIZE(allowed_args)];
    // self is taken off the front, so key becomes the first argument that is parsed.
    qv_arg_parse_all(n_args - 1, pos_args + 1, kw_args, QV_ARRAY_SIZE(allowed_args), allowed_args, args);
    qv_obj_t key = args[ARG_key].u_obj;
    // Removing the key and adding it again puts it last, since an ordered table appends new keys.
    // The local variable holds the value in between.
    qv_obj_t value = dict_remove(self, key);
    if (value == QV_OBJ_NULL) {
        qv_raise_type_arg(&qv_type_KeyError, key);
    }
    // The removal left a free slot, so adding back cannot allocate or fail.
    qv_map_elem_t *elem = qv_map_lookup(&self->map, key, QV_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    elem->value = value;
    if (!args[ARG_last].u_bool) {
        // The entry is copied out because the shift overwrites its slot. To move b to the front of
        // a, b, c, d: removal leaves a, c, d, adding gives a, c, d, b, the three others shift up
        // by one and b goes into slot 0.
        qv_map_elem_t moved = *elem;
        memmove(self->map.table + 1, self->map.table, (self->map.used - 1) * sizeof(qv_map_elem_t));
        self->map.table[0] = moved;
    }
    return qv_const_none;
}
static QV_DEFINE_CONST_FUN_OBJ_KW(dict_move_to_end_obj, 1, dict_move_to_end);

static qv_obj_t dict_pop(size_t n_args, const qv_obj_t *args) {
    // The removal is tried before the default is considered, so a constant dictionary raises even
    // when the key is absent.
    qv_obj_t value = dict_remove(dict_native(args[0]), args[1]);
    if (value != QV_OBJ_NULL) {
        return value;
    }
    if (n_args == 3) {
        return args[2];
    }
    qv_raise_type_arg(&qv_type_KeyError, args[1]);
}
static QV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(dict_pop_obj, 2, 3, dict_pop);

static qv_obj_t dict_popitem(qv_obj_t self_in) {
    qv_obj_dict_t *self = dict_native(self_in);
    qv_ensure_not_fixed(self);
    if (self->map.used == 0) {
        qv_raise_msg_varg(&qv_type_KeyError, QV_ERROR_TEXT("popitem(): %q is empty"), (qstr)QV_QSTR_dict);
    }
    // Ordered: the last entry; hashed: the filled slot with the lowest index.
    size_t pos = 0;
    if (self->map.is_ordered) {
        pos = self->map.used - 1;
    } else {
        // At least one entry exists here, as the empty case raised above, so the scan ends at a
        // filled slot.
        while (!qv_map_slot_is_filled(&self->map, pos)) {
            pos++;
        }
    }
    qv_map_elem_t *elem = &self->map.table[pos];
    // The pair first, so that running out of memory leaves the dict intact.
    qv_obj_t pair = new_pair(elem->key, elem->value);
    if (self->map.is_ordered) {
        elem->key = QV_OBJ_NULL;
    } else {
        // A lookup in a hashed table probes on until it meets an empty slot. If the next slot is
        // empty, no probe needs to pass through this one and it can be emptied; otherwise a
        // sentinel has to stay, or keys placed further on could not be found. The modulo wraps
        // around: with 8 slots, position 7 looks at slot 0.
        elem->key = self->map.table[(pos + 1) % self->map.alloc].key == QV_OBJ_NULL ? QV_OBJ_NULL : QV_OBJ_SENTINEL;
    }
    elem->value = QV_OBJ_NULL;
    // The slot was written without the map's own removal, so the count has to be lowered by hand.
    self->map.used--;
    return pair;
}
static QV_DEFINE_CONST_FUN_OBJ_1(dict_popitem_obj, dict_popitem);

static qv_obj_t dict_setdefault(size_t n_args, const qv_obj_t *args) {
    qv_obj_dict_t *self = dict_native(args[0]);
    qv_ensure_not_fixed(self);
    qv_map_elem_t *elem = qv_map_lookup(&self->map, args[1], QV_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    // A new slot comes back with a null value, which tells it from an existing entry; a stored
    // None is kept and returned.
    if (elem->value == QV_OBJ_NULL) {
        elem->value = n_args == 3 ? args[2] : qv_const_none;
    }
    return elem->value;
}
static QV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(dict_setdefault_obj, 2, 3, dict_setdefault);

// The generic subscript methods, so that d.__getitem__(k) and friends work.
static qv_obj_t dict_getitem(qv_obj_t self_in, qv_obj_t index) {
    // The sentinel asks the generic subscript for a read; null, as in dict_delitem, asks for a
    // deletion.
    return qv_obj_subscr(self_in, index, QV_OBJ_SENTINEL);
}
static QV_DEFINE_CONST_FUN_OBJ_2(dict_getitem_obj, dict_getitem);

static qv_obj_t dict_setitem(qv_obj_t self_in, qv_obj_t index, qv_obj_t value) {
    qv_obj_subscr(self_in, index, value);
    return qv_const_none;
}
static QV_DEFINE_CONST_FUN_OBJ_3(dict_setitem_obj, dict_setitem);

static qv_obj_t dict_delitem(qv_obj_t self_in, qv_obj_t index) {
    qv_obj_subscr(self_in, index, QV_OBJ_NULL);
    return qv_const_none;
}
static QV_DEFINE_CONST_FUN_OBJ_2(dict_delitem_obj, dict_delitem);

static const qv_rom_map_elem_t dict_locals_dict_table[] = {
    {QV_ROM_QSTR(QV_QSTR_clear), QV_ROM_PTR(&dict_clear_obj)},
    {QV_ROM_QSTR(QV_QSTR_copy), QV_ROM_PTR(&dict_copy_obj)},
    {QV_ROM_QSTR(QV_QSTR_fromkeys), QV_ROM_PTR(&dict_fromkeys_obj)},
    {QV_ROM_QSTR(QV_QSTR_get), QV_ROM_PTR(&dict_get_obj)},
    {QV_ROM_QSTR(QV_QSTR_items), QV_ROM_PTR(&dict_items_obj)},
    {QV_ROM_QSTR(QV_QSTR_keys), QV_ROM_PTR(&dict_keys_obj)},
    {QV_ROM_QSTR(QV_QSTR_move_to_end), QV_ROM_PTR(&dict_move_to_end_obj)},
    {QV_ROM_QSTR(QV_QSTR_pop), QV_ROM_PTR(&dict_pop_obj)},
    {QV_ROM_QSTR(QV_QSTR_popitem), QV_ROM_PTR(&dict_popitem_obj)},
    {QV_ROM_QSTR(QV_QSTR_setdefault), QV_ROM_PTR(&dict_setdefault_obj)},
    {QV_ROM_QSTR(QV_QSTR_update), QV_ROM_PTR(&dict_update_obj)},
    {QV_ROM_QSTR(QV_QSTR_values), QV_ROM_PTR(&dict_values_obj)},
    {QV_ROM_QSTR(QV_QSTR___getitem__), QV_ROM_PTR(&dict_getitem_obj)},
    {QV_ROM_QSTR(QV_QSTR___setitem__), QV_ROM_PTR(&dict_setitem_obj)},
    {QV_ROM_QSTR(QV_QSTR___delitem__), QV_ROM_PTR(&dict_delitem_obj)},
};
static QV_DEFINE_CONST_DICT(dict_locals_dict, dict_locals_dict_table);

// Both answer == for any other type: a dict equals an OrderedDict (or a
// subclass of either) with the same entries, whichever side asks.
QV_DEFINE_CONST_OBJ_TYPE(qv_type_dict, QV_QSTR_dict, QV_TYPE_FLAG_JSON_PRINTABLE | QV_TYPE_FLAG_EQ_ANY_TYPE, make_new,
                         dict_make_new, print, dict_print, unary_op, dict_unary_op, binary_op, dict_binary_op, subscr,
                         dict_subscr, iter, dict_getiter, locals_dict, &dict_locals_dict);

// The parent slot makes OrderedDict a subclass of dict. The functions are the same in both types;
// the differences come from is_ordered and from the places that compare base.type.
QV_DEFINE_CONST_OBJ_TYPE(qv_type_ordereddict, QV_QSTR_OrderedDict, QV_TYPE_FLAG_JSON_PRINTABLE | QV_TYPE_FLAG_EQ_ANY_TYPE,
                         make_new, dict_make_new, print, dict_print, unary_op, dict_unary_op, binary_op,
                         dict_binary_op, subscr, dict_subscr, iter, dict_getiter, parent, &qv_type_dict, locals_dict,
                         &dict_locals_dict);
