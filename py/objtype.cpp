// Classes created at run time, their instances, type, super and the
// subclass tests. See py/objtype.h for the layout and the lookup rules.
#include <cstddef>
#include <cstring>

#include "py/objtype.h"
#include "py/map.h"
#include "py/objfun.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/stackctrl.h"

// Gives Python code its class model. qv_obj_new_type builds a type record whose slots are the
// instance functions here, and these turn operations into searches for special methods. The
// searches run through qv_obj_class_lookup, which tries a version-checked cache before
// class_search walks the bases, and fill the caller's dest pair. QV_OBJ_SENTINEL in dest means
// that a built-in base implements the operation, which then goes to the native object in
// subobj[0]. That word holds a placeholder until super().__init__() or qv_obj_instance_make_new
// builds the object. super runs the same search from a class's parents.
#define SLOT_OFFSET(slot) offsetof(qv_obj_type_t, slot_index_##slot)

// Tells apart the two forms of a parent slot: a single base is stored as the type itself, several
// as a tuple of types. Both records begin with a type word, so reading it is valid for either.
static bool is_tuple(const void *p) {
    return ((const qv_obj_base_t *)p)->type == &qv_type_tuple;
}

static void tuple_items(const void *p, size_t *len, qv_obj_t **items) {
    qv_obj_tuple_get(QV_OBJ_FROM_PTR(p), len, items);
}

// ---- native bases ----------------------------------------------------------------

// Counts the built-in types other than object among the ancestors of type,
// reporting the last one found.
static size_t count_native_bases(const qv_obj_type_t *type, const qv_obj_type_t **last_native_base) {
    size_t n = 0;
    for (;;) {
        if (type == &qv_type_object) {
            return n;
        }
        // A built-in type counts as one and ends this branch. Its own parents are not visited,
        // because one native object covers them as well.
        if (!qv_obj_is_instance_type(type)) {
            *last_native_base = type;
            return n + 1;
        }
        if (!QV_OBJ_TYPE_HAS_SLOT(type, parent)) {
            return n;
        }
        const void *parent = QV_OBJ_TYPE_GET_SLOT(type, parent);
        if (is_tuple(parent)) {
            size_t len;
            qv_obj_t *items;
            tuple_items(parent, &len, &items);
            // The bases before the last are counted by recursion and the loop goes on with the
            // last. For class C(list, dict) the result is 1 + 1 = 2. What is counted is paths, so
            // one built-in type reached through two bases also gives 2.
            for (size_t i = 0; i + 1 < len; ++i) {
                n += count_native_bases((const qv_obj_type_t *)QV_OBJ_TO_PTR(items[i]), last_native_base);
            }
            type = (const qv_obj_type_t *)QV_OBJ_TO_PTR(items[len - 1]);
        } else {
            type = (const qv_obj_type_t *)parent;
        }
    }
}

// Null means no built-in ancestor other than object. Instances of such a class have no subobj word
// at all, so callers must test for null before they touch it.
static const qv_obj_type_t *native_base_of(const qv_obj_type_t *type) {
    const qv_obj_type_t *native_base = nullptr;
    count_native_bases(type, &native_base);
    return native_base;
}

// Builds the instance's native object with the arguments, for super().__init__
// of a class derived from a built-in type. It also stands in the subobj word
// until then, so a missing call can be detected.
static qv_obj_t native_base_init_wrapper(size_t n_args, const qv_obj_t *args, qv_map_t *kw_args) {
    const qv_obj_type_t *self_type = qv_obj_get_type(args[0]);
    // Without the instance test a plain built-in object would come out as its own native base, and
    // the code below would write into its record as if it had a subobj word.
    const qv_obj_type_t *native_base = qv_obj_is_instance_type(self_type) ? native_base_of(self_type) : nullptr;
    if (native_base == nullptr) {
        qv_raise_TypeError(QV_ERROR_TEXT("native base initialiser needs an instance of a subclass of a built-in type"));
    }
    qv_obj_instance_t *self = QV_OBJ_TO_PTR(args[0]);
    size_t n_kw = kw_args == nullptr ? 0 : kw_args->used;
    size_t n_words = n_args - 1 + 2 * n_kw;
    // Keywords follow the positional words as key and value pairs. One argument after self and two
    // keywords need 1 + 2 * 2 = 5 words. The extra byte keeps the size above zero when there are
    // no arguments.
    qv_obj_t *call_args = (qv_obj_t *)qv_pystack_alloc(n_words * sizeof(qv_obj_t) + 1);
    memcpy(call_args, args + 1, (n_args - 1) * sizeof(qv_obj_t));
    // Reads the first n_kw slots of the table, so the keyword map must have no empty slots between
    // them.
    for (size_t i = 0; i < n_kw; ++i) {
        call_args[n_args - 1 + 2 * i] = kw_args->table[i].key;
        call_args[n_args - 1 + 2 * i + 1] = kw_args->table[i].value;
    }
    // Overwrites the word whatever it held, so a second super().__init__() call puts a newly built
    // native object in place of the first.
    self->subobj[0] = QV_OBJ_TYPE_GET_SLOT(native_base, make_new)(native_base, n_args - 1, n_kw, call_args);
    qv_pystack_free(call_args);
    return qv_const_none;
}
static QV_DEFINE_CONST_FUN_OBJ_KW(native_base_init_wrapper_obj, 1, native_base_init_wrapper);

static bool is_placeholder(qv_obj_t subobj) {
    return subobj == QV_OBJ_FROM_PTR(&native_base_init_wrapper_obj);
}

// The built native object of an instance whose class has a native base.
static qv_obj_t native_subobj(const qv_obj_instance_t *self) {
    qv_obj_assert_native_inited(self->subobj[0]);
    return self->subobj[0];
}

// Returns self_in on an exact match, the native object for an instance of a subclass, and null for
// an unrelated type. It raises when the class fits but the native object is not built yet.
// native_type must be a built-in type other than object, because the answer is read from the
// subobj word.
qv_obj_t qv_obj_cast_to_native_base(qv_obj_t self_in, const qv_obj_type_t *native_type) {
    const qv_obj_type_t *self_type = qv_obj_get_type(self_in);
    if (self_type == native_type) {
        return self_in;
    }
    if (!qv_obj_is_instance_type(self_type) ||
        !qv_obj_is_subclass_fast(QV_OBJ_FROM_PTR(self_type), QV_OBJ_FROM_PTR(native_type))) {
        return QV_OBJ_NULL;
    }
    // Callers use the result as the native object itself.
    return native_subobj((const qv_obj_instance_t *)QV_OBJ_TO_PTR(self_in));
}

// The argument is the content of the subobj word, not the instance that holds it.
void qv_obj_assert_native_inited(qv_obj_t self_in) {
    if (is_placeholder(self_in)) {
        qv_raise_NotImplementedError(QV_ERROR_TEXT("native base class not initialised by super().__init__()"));
    }
}

// ---- the base-class search -----------------------------------------------------------

static bool type_has_slot_at(const qv_obj_type_t *type, size_t slot_offset) {
    // The record keeps one index byte per slot, and zero means that the slot is absent. The offset
    // therefore addresses a single byte.
    if (((const uint8_t *)type)[slot_offset] != 0) {
        return true;
    }
    // For iter the byte alone does not settle it, since a type can also state in its flags how it
    // iterates.
    return slot_offset == SLOT_OFFSET(iter) && (type->flags & QV_TYPE_FLAG_ITER_MASK) != 0;
}

// What a built-in type's members apply to: the native object of an instance,
// or obj itself when it is already native (super(int, 5) asks int for 5).
static qv_obj_t native_self(qv_obj_t obj) {
    if (qv_obj_is_obj(obj) && qv_obj_is_instance_type(qv_obj_get_type(obj))) {
        return native_subobj((const qv_obj_instance_t *)QV_OBJ_TO_PTR(obj));
    }
    return obj;
}

// Converts a member found in the locals of type (native: a built-in type).
static void convert_found(const qv_class_lookup_t *lookup, const qv_obj_type_t *type, bool native, qv_obj_t member) {
    qv_obj_t *dest = lookup->dest;
    if (lookup->is_type) {
        // A class method binds to the class asked, which may be a subclass of
        // type; everything else converts as found on type itself.
        if (qv_obj_is_type(member, &qv_type_classmethod) && lookup->obj != QV_OBJ_NULL) {
            dest[0] = ((const qv_obj_static_class_method_t *)QV_OBJ_TO_PTR(member))->fun;
            dest[1] = lookup->obj;
        } else {
            qv_convert_member_lookup(QV_OBJ_NULL, type, member, dest);
        }
    } else if (lookup->obj != QV_OBJ_NULL && native) {
        // A built-in base's members apply to the native object.
        qv_convert_member_lookup(native_self(lookup->obj), type, member, dest);
    } else if (qv_obj_is_type(member, &qv_type_property)) {
        // The instance's attribute function runs it.
        dest[0] = member;
    } else {
        qv_convert_member_lookup(lookup->obj, type, member, dest);
    }
}

// Where the search found its name: in owner's table (member), a built-in
// type answering the slot (member QV_OBJ_SENTINEL), or nowhere (null).
struct class_found_t {
    qv_obj_t member;
    const qv_obj_type_t *owner;
};

// The search over type and its bases. Returns false when nothing was found;
// true when found (in *found), or when an instance's native object answered
// into dest itself (found->owner null). *cacheable becomes false when the
// result depends on the instance and not only on the classes.
static bool class_search(const qv_class_lookup_t *lookup, const qv_obj_type_t *type, class_found_t *found,
                         bool *cacheable) {
    for (;;) {
        if (lookup->slot_offset != 0 && !qv_obj_is_instance_type(type) && type_has_slot_at(type, lookup->slot_offset)) {
            *found = {QV_OBJ_SENTINEL, type};
            return true;
        }
        bool native = !qv_obj_is_instance_type(type) && type != &qv_type_object;
        if (QV_OBJ_TYPE_HAS_SLOT(type, locals_dict)) {
            qv_obj_dict_t *locals = QV_OBJ_TYPE_GET_SLOT(type, locals_dict);
            qv_map_elem_t *elem = qv_map_lookup_qstr(&locals->map, lookup->attr);
            if (elem != nullptr) {
                *found = {elem->value, type};
                return true;
            }
        }
        if (lookup->obj != QV_OBJ_NULL && !lookup->is_type && native) {
            *cacheable = false;
            qv_load_method_maybe(native_self(lookup->obj), lookup->attr, lookup->dest);
            if (lookup->dest[0] != QV_OBJ_NULL) {
                *found = {QV_OBJ_NULL, nullptr};
                return true;
            }
        }
        if (!QV_OBJ_TYPE_HAS_SLOT(type, parent)) {
            return false;
        }
        const void *parent = QV_OBJ_TYPE_GET_SLOT(type, parent);
        if (is_tuple(parent)) {
            size_t len;
            qv_obj_t *items;
            tuple_items(parent, &len, &items);
            for (size_t i = 0; i + 1 < len; ++i) {
                if (items[i] == QV_OBJ_FROM_PTR(&qv_type_object)) {
                    continue;
                }
                qv_cstack_check(); // as deep as classes with several bases nest
                if (class_search(lookup, (const qv_obj_type_t *)QV_OBJ_TO_PTR(items[i]), found, cacheable)) {
                    return true;
                }
            }
            type = (const qv_obj_type_t *)QV_OBJ_TO_PTR(items[len - 1]);
        } else {
            type = (const qv_obj_type_t *)parent;
        }
        if (type == &qv_type_object) {
            // object's own table is searched only on request.
            return false;
        }
    }
}

// The search's results, by (class, name, slot offset, lookup form). An entry
// holds for as long as qv_class_dicts_version is what it was when the search
// began: what the search reads is the classes' tables, which bump the
// version whenever they change (py/map.h), and their bases, slots and
// flags, which never change once a class exists. A new class bumps it too,
// so an entry for a dead class whose memory a new class reuses never
// matches. Results that depend on the instance (a native base's object was
// asked) are not kept. The member is not a root for the collector: a valid
// entry's member is still in its owner's table.
struct class_cache_entry_t {
    const qv_obj_type_t *type;
    // The name, slot offset and lookup form, packed by qv_obj_class_lookup.
    size_t key;
    uint32_t version; // 0: empty
    qv_obj_t member;
    const qv_obj_type_t *owner;
};
// Two entries per set, so that two hot names that hash alike do not keep
// evicting each other.
#define CLASS_CACHE_SET_BITS (6)
static class_cache_entry_t class_cache[1 << CLASS_CACHE_SET_BITS][2];

qv_instance_method_hint_t qv_instance_method_hints[1 << QV_INSTANCE_METHOD_HINT_BITS];

void qv_class_lookup_cache_clear() {
    memset(class_cache, 0, sizeof(class_cache));
    memset(qv_instance_method_hints, 0, sizeof(qv_instance_method_hints));
}

// A miss puts no result in dest, so the caller has to clear the pair beforehand. super_attr relies
// on this when it tries several bases in turn with one lookup record.
void qv_obj_class_lookup(qv_class_lookup_t *lookup, const qv_obj_type_t *type) {
    bool with_instance = lookup->obj != QV_OBJ_NULL && !lookup->is_type;
    // Name 5 with slot offset 24, asked for an instance, gives 5 << 10 | 24 << 2 | 1 = 5217. The
    // offset has the eight bits 2 to 9, hence the assertion below. The lowest bit keeps a miss
    // recorded for the class alone from answering for an instance, whose native object must still
    // be asked.
    size_t key = (lookup->attr << 10) | (lookup->slot_offset << 2) | ((size_t)lookup->is_type << 1) | with_instance;
    QV_ASSERT(lookup->slot_offset < 256);
    // Fibonacci hashing: the top bits of the product mix every input bit.
    uint32_t hash = (uint32_t)(((uintptr_t)type >> 4) ^ key) * 2654435761u;
    // The shift by 32 - 6 = 26 keeps the top six bits, an index from 0 to 63.
    class_cache_entry_t *set = class_cache[hash >> (32 - CLASS_CACHE_SET_BITS)];
    // Read before the search starts. Should the search itself lead to a change in a class table,
    // the entry is stored under the old version and does not match afterwards.
    uint32_t version = qv_class_dicts_version;
    class_found_t found;
    if (set[0].type == type && set[0].key == key && set[0].version == version) {
        found = {set[0].member, set[0].owner};
    } else if (set[1].type == type && set[1].key == key && set[1].version == version) {
        found = {set[1].member, set[1].owner};
    } else {
        bool cacheable = true;
        found = {QV_OBJ_NULL, nullptr};
        if (class_search(lookup, type, &found, &cacheable) && found.owner == nullptr) {
            return; // the native object answered
        }
        // Misses are kept too, with a null member. This pays off for names such as __del__, which
        // is looked up for each new instance but which few classes define.
        if (cacheable) {
            // The newest entry goes first and the older one moves over.
            set[1] = set[0];
            set[0] = {type, key, version, found.member, found.owner};
        }
    }
    if (found.member == QV_OBJ_NULL) {
        return;
    }
    if (found.member == QV_OBJ_SENTINEL) {
        lookup->dest[0] = QV_OBJ_SENTINEL;
        return;
    }
    // The cache holds the member as it stands in the table. Conversion runs again on a hit as
    // well, because its result depends on the object this lookup is for.
    bool native = !qv_obj_is_instance_type(found.owner) && found.owner != &qv_type_object;
    convert_found(lookup, found.owner, native, found.member);
}

// Looks attr up for an instance (or, with self null, for the class alone).
static void instance_lookup(const qv_obj_type_t *type, qv_obj_t self, qstr attr, size_t slot_offset, qv_obj_t *dest) {
    // Cleared here because a miss writes no result and callers use one pair for several lookups in
    // a row.
    dest[0] = QV_OBJ_NULL;
    dest[1] = QV_OBJ_NULL;
    qv_class_lookup_t lookup = {self, attr, slot_offset, dest, false};
    qv_obj_class_lookup(&lookup, type);
}

// Calls a method found by the search (dest form: function, self or null).
// The method may itself be an instance or a class whose special methods
// lead back here (a __call__ that is an instance, a __get__ that is the
// descriptor itself) without any Python frame between: each step checks.
static qv_obj_t call_found(const qv_obj_t *method, size_t n_args, const qv_obj_t *args) {
    qv_cstack_check();
    if (method[1] == QV_OBJ_NULL) {
        return qv_call_function_n_kw(method[0], n_args, 0, args);
    }
    return qv_call_method_self_n_kw(method[0], method[1], n_args, 0, args);
}

// ---- instances --------------------------------------------------------------------

static bool class_has_finaliser(const qv_obj_type_t *cls) {
    qv_obj_t dest[2];
    instance_lookup(cls, QV_OBJ_NULL, QV_QSTR___del__, 0, dest);
    return dest[0] != QV_OBJ_NULL;
}

// The attribute table size the last instance of a class had once __init__
// was done, so that the next one starts at that size instead of growing to
// it key by key. Only a hint: a wrong one (say for a new class at a dead
// one's address) costs memory or a regrowth, never a wrong answer.
struct instance_size_hint_t {
    const qv_obj_type_t *cls;
    size_t alloc;
};
#define INSTANCE_SIZE_HINT_BITS (6)
static instance_size_hint_t instance_size_hints[1 << INSTANCE_SIZE_HINT_BITS];

// Classes that hash alike share a slot and overwrite each other's hint, so the reader has to
// compare cls before it uses alloc.
static instance_size_hint_t *instance_size_hint(const qv_obj_type_t *cls) {
    uint32_t hash = (uint32_t)((uintptr_t)cls >> 4) * 2654435761u;
    return &instance_size_hints[hash >> (32 - INSTANCE_SIZE_HINT_BITS)];
}

qv_obj_instance_t *qv_obj_new_instance(const qv_obj_type_t *cls, const qv_obj_type_t **native_base) {
    *native_base = nullptr;
    size_t num_native_bases = count_native_bases(cls, native_base);
    // Holds for classes made by qv_obj_new_type, which refuses more than one native base. One
    // native base adds one word to the record, and without any the subobj word does not exist.
    QV_ASSERT(num_native_bases < 2);
    size_t size = sizeof(qv_obj_instance_t) + num_native_bases * sizeof(qv_obj_t);
    qv_obj_instance_t *o = (qv_obj_instance_t *)(class_has_finaliser(cls)
                                                     ? qv_obj_malloc_with_finaliser_helper(size, cls)
                                                     : qv_obj_malloc_helper(size, cls));
    instance_size_hint_t *hint = instance_size_hint(cls);
    // A class without a hint starts with an empty table.
    qv_map_init(&o->members, hint->cls == cls ? hint->alloc : 0);
    if (num_native_bases != 0) {
        o->subobj[0] = QV_OBJ_FROM_PTR(&native_base_init_wrapper_obj);
    }
    return o;
}

qv_obj_t qv_obj_instance_make_new(const qv_obj_type_t *self, size_t n_args, size_t n_kw, const qv_obj_t *args) {
    QV_ASSERT(qv_obj_is_instance_type(self));
    qv_cstack_check(); // an __init__ or __new__ that is a class calls back here
    qv_obj_t method[2];
    instance_lookup(self, QV_OBJ_NULL, QV_QSTR___new__, SLOT_OFFSET(make_new), method);
    const qv_obj_type_t *native_base = nullptr;
    qv_obj_t new_obj;
    bool python_new = method[0] != QV_OBJ_NULL && method[0] != QV_OBJ_SENTINEL;
    if (!python_new) {
        new_obj = QV_OBJ_FROM_PTR(qv_obj_new_instance(self, &native_base));
    } else {
        new_obj = qv_call_method_self_n_kw(method[0], QV_OBJ_FROM_PTR(self), n_args, n_kw, args);
        if (qv_obj_get_type(new_obj) != self) {
            return new_obj;
        }
        native_base = native_base_of(self);
    }

    // A native base answers for itself (its make_new builds it below), so the
    // search never asks the native object, which does not exist yet.
    instance_lookup(self, new_obj, QV_QSTR___init__, SLOT_OFFSET(make_new), method);
    if (method[0] == QV_OBJ_NULL && native_base == nullptr && !python_new && n_args + n_kw > 0) {
        // Nothing would take the arguments: a mistake worth reporting.
        qv_raise_TypeError_varg(QV_ERROR_TEXT("%q() takes no arguments"), (qstr)self->name);
    }
    if (method[0] != QV_OBJ_NULL && method[0] != QV_OBJ_SENTINEL) {
        qv_obj_t result = method[1] == QV_OBJ_NULL
                              ? qv_call_function_n_kw(method[0], n_args, n_kw, args)
                              : qv_call_method_self_n_kw(method[0], method[1], n_args, n_kw, args);
        if (result != qv_const_none) {
            qv_raise_TypeError_varg(QV_ERROR_TEXT("__init__() should return None, not '%s'"),
                                    qv_obj_get_type_str(result));
        }
    }

    qv_obj_instance_t *o = QV_OBJ_TO_PTR(new_obj);
    *instance_size_hint(self) = {self, o->members.alloc};
    if (native_base != nullptr && o->subobj[0] == QV_OBJ_FROM_PTR(&native_base_init_wrapper_obj)) {
        o->subobj[0] = QV_OBJ_TYPE_GET_SLOT(native_base, make_new)(native_base, n_args, n_kw, args);
    }
    return new_obj;
}

static void instance_print(const qv_print_t *print, qv_obj_t self_in, qv_print_kind_t kind) {
    qv_obj_instance_t *self = QV_OBJ_TO_PTR(self_in);
    qv_obj_t method[2];
    // PRINT_EXC_SUBCLASS is a flag added to the kind. It is removed for the comparisons here but
    // stays in kind, which is what gets passed on to the native object.
    qv_print_kind_t base_kind = (qv_print_kind_t)(kind & ~PRINT_EXC_SUBCLASS);
    // The native base is tested first because subobj[0] exists only in instances that have one.
    if (base_kind == PRINT_EXC && native_base_of(self->base.type) != nullptr &&
        qv_obj_is_native_exception_instance(self->subobj[0])) {
        // A traceback's last line: the class name and the message, which a
        // Python __str__ gives when the class has one.
        instance_lookup(self->base.type, self_in, QV_QSTR___str__, SLOT_OFFSET(print), method);
        if (method[0] != QV_OBJ_SENTINEL && method[0] != QV_OBJ_NULL) {
            qv_obj_t message = call_found(method, 0, nullptr);
            qv_print_str(print, qstr_str(self->base.type->name));
            // An empty message leaves the class name alone, without a colon.
            if (qv_obj_is_true(message)) {
                qv_print_str(print, ": ");
                qv_obj_print_helper(print, message, PRINT_STR);
            }
            return;
        }
    }
    instance_lookup(self->base.type, self_in, base_kind == PRINT_STR ? QV_QSTR___str__ : QV_QSTR___repr__,
                    SLOT_OFFSET(print), method);
    // __repr__ stands in for a missing __str__, as in Python.
    if (method[0] == QV_OBJ_NULL && base_kind == PRINT_STR) {
        instance_lookup(self->base.type, self_in, QV_QSTR___repr__, SLOT_OFFSET(print), method);
    }
    if (method[0] == QV_OBJ_SENTINEL) {
        qv_obj_t sub = self->subobj[0];
        if (is_placeholder(sub)) {
            // Not built yet: printing must not fail, tracebacks print this.
            qv_printf(print, "<%q object at %p>", (qstr)self->base.type->name, self);
            return;
        }
        if (qv_obj_is_native_exception_instance(sub)) {
            // The str of an exception is its message alone, so the class name is written for the
            // other kinds only.
            if (base_kind != PRINT_STR) {
                qv_print_str(print, qstr_str(self->base.type->name));
            }
            kind = (qv_print_kind_t)(kind | PRINT_EXC_SUBCLASS);
        }
        qv_obj_print_helper(print, sub, kind);
        return;
    }
    if (method[0] != QV_OBJ_NULL) {
        // The returned text is written as it is. Passing PRINT_REPR on would put quotes around the
        // text that __repr__ returned.
        qv_obj_print_helper(print, call_found(method, 0, nullptr), PRINT_STR);
        return;
    }
    qv_printf(print, "<%q object at %p>", (qstr)self->base.type->name, self);
}

// The result of a special method, held to what the operation promises its
// callers (a bool for BOOL, a small int for LEN and HASH, ...).
static qv_obj_t checked_unary_result(qv_unary_op_t op, qstr name, qv_obj_t value) {
    // Python treats a bool as an int, so a __len__ that returns True counts as 1 and one that
    // returns False as 0.
    if (qv_obj_is_bool(value) && (op == QV_UNARY_OP_LEN || op == QV_UNARY_OP_HASH || op == QV_UNARY_OP_INT_MAYBE)) {
        value = QV_OBJ_NEW_SMALL_INT(value == qv_const_true);
    }
    bool ok = true;
    switch (op) {
        case QV_UNARY_OP_BOOL:
            ok = qv_obj_is_bool(value);
            break;
        case QV_UNARY_OP_LEN:
            ok = qv_obj_is_int(value);
            // This test has to come before QV_OBJ_SMALL_INT_VALUE below, which reads the word as a
            // small int.
            if (ok && !qv_obj_is_small_int(value)) {
                qv_raise_msg(&qv_type_OverflowError, QV_ERROR_TEXT("__len__() result too large"));
            }
            if (ok && QV_OBJ_SMALL_INT_VALUE(value) < 0) {
                qv_raise_ValueError(QV_ERROR_TEXT("__len__() should return >= 0"));
            }
            break;
        case QV_UNARY_OP_HASH:
            ok = qv_obj_is_int(value);
            // A large int is cut down to machine size instead of being refused, so __hash__ may
            // return an int of any size.
            value = ok ? QV_OBJ_NEW_SMALL_INT(qv_obj_get_int_truncated(value)) : value;
            break;
        case QV_UNARY_OP_INT_MAYBE:
            ok = qv_obj_is_int(value);
            break;
        case QV_UNARY_OP_COMPLEX_MAYBE:
            ok = qv_obj_is_type(value, &qv_type_complex);
            break;
        // Other operations may return any value.
        default:
            break;
    }
    if (!ok) {
        qv_raise_TypeError_varg(QV_ERROR_TEXT("%q returned '%s'"), name, qv_obj_get_type_str(value));
    }
    return value;
}

static qv_obj_t instance_unary_op(qv_unary_op_t op, qv_obj_t self_in) {
    qv_obj_instance_t *self = QV_OBJ_TO_PTR(self_in);
    qstr name = qv_unary_op_method_name[op];
    if (name == 0) {
        return QV_OBJ_NULL;
    }
    qv_obj_t method[2];
    instance_lookup(self->base.type, self_in, name, SLOT_OFFSET(unary_op), method);
    if (method[0] == QV_OBJ_NULL && op == QV_UNARY_OP_INT_MAYBE) {
        // Integer-like without __int__: __index__ gives the integer.
        instance_lookup(self->base.type, self_in, QV_QSTR___index__, 0, method);
    }
    if (method[0] == QV_OBJ_SENTINEL) {
        return qv_unary_op(op, native_subobj(self));
    }
    if (method[0] == qv_const_none && op == QV_UNARY_OP_HASH) {
        return QV_OBJ_NULL; // __hash__ = None: unhashable
    }
    if (method[0] != QV_OBJ_NULL) {
        return checked_unary_result(op, name, call_found(method, 0, nullptr));
    }
    if (op == QV_UNARY_OP_HASH) {
        // Defining __eq__ without __hash__ makes instances unhashable.
        instance_lookup(self->base.type, self_in, QV_QSTR___eq__, 0, method);
        if (method[0] == QV_OBJ_NULL) {
            return QV_OBJ_NEW_SMALL_INT((qv_int_t)self_in);
        }
    }
    return QV_OBJ_NULL;
}

static qv_obj_t instance_binary_op(qv_binary_op_t op, qv_obj_t lhs_in, qv_obj_t rhs_in) {
    qv_obj_instance_t *lhs = QV_OBJ_TO_PTR(lhs_in);
    qstr name = qv_binary_op_method_name[op];
    if (name == 0) {
        return QV_OBJ_NULL;
    }
    qv_obj_t method[2];
    instance_lookup(lhs->base.type, lhs_in, name, SLOT_OFFSET(binary_op), method);
    if (method[0] == QV_OBJ_SENTINEL) {
        qv_obj_t native = native_subobj(lhs);
        bool rhs_is_instance = qv_obj_is_obj(rhs_in) && qv_obj_is_instance_type(qv_obj_get_type(rhs_in));
        if (op >= QV_BINARY_OP_REVERSE_OR && op <= QV_BINARY_OP_REVERSE_POWER) {
            // Built-in types have no reflected forms: a built-in left operand
            // that declined this instance is asked again with its native
            // object, so that [0] + L([1]) works as [0] + [1].
            if (rhs_is_instance) {
                return QV_OBJ_NULL;
            }
            // The distance turns the reflected operator back into its plain form, and the operands
            // change sides with it. This and the range test above rely on the reflected operators
            // being contiguous in the enum and in the same order as the plain ones.
            return qv_binary_op((qv_binary_op_t)(op - QV_BINARY_OP_REVERSE_DISTANCE), rhs_in, native);
        }
        // An operand of a class with the same native base takes part as its
        // native object too, so that L([1]) + L([2]) works as list + list.
        if (op != QV_BINARY_OP_CONTAINS && rhs_is_instance) {
            // Null means that the right operand has no such native part, and it then goes on
            // unchanged. Containment is kept out because its right operand is the item to look
            // for, which has to be compared as the object it is.
            qv_obj_t rhs_native = qv_obj_cast_to_native_base(rhs_in, qv_obj_get_type(native));
            if (rhs_native != QV_OBJ_NULL) {
                rhs_in = rhs_native;
            }
        }
        return qv_binary_op(op, native, rhs_in);
    }
    if (method[0] == QV_OBJ_NULL) {
        return QV_OBJ_NULL;
    }
    qv_obj_t result = call_found(method, 1, &rhs_in);
    // The in operator gives a bool whatever __contains__ returns, so any true value becomes True.
    if (op == QV_BINARY_OP_CONTAINS) {
        return qv_obj_new_bool(qv_obj_is_true(result));
    }
    // NotImplemented becomes null, which is how a slot declines its operands.
    return result == qv_const_notimplemented ? QV_OBJ_NULL : result;
}

// The accessor method name (__get__, __set__, __delete__) of value, looked up
// on value's class alone when value is an instance, as Python does: an
// accessor found there is called as it is, not asked in turn for its own
// __get__ (which may be the same object again, for ever).
static void load_accessor_method(qv_obj_t value, qstr name, qv_obj_t *dest) {
    if (qv_obj_is_obj(value) && qv_obj_is_instance_type(qv_obj_get_type(value))) {
        instance_lookup(qv_obj_get_type(value), value, name, 0, dest);
    } else {
        qv_load_method_maybe(value, name, dest);
    }
}

// A class held as an attribute is never an accessor: its __get__ and the
// like are methods for its own instances.
static bool is_class(qv_obj_t value) {
    return qv_obj_is_type(value, &qv_type_type);
}

// Names that must not reach __getattr__. Code such as is_special_accessor and qv_obj_new_type
// probes arbitrary values for most of them, and an object whose __getattr__ answers to any name
// would otherwise pass for an accessor.
static bool is_special_method_of_getattr(qstr attr) {
    return attr == QV_QSTR___getattr__ || attr == QV_QSTR___delete__ || attr == QV_QSTR___get__ ||
           attr == QV_QSTR___set__ || attr == QV_QSTR___set_name__;
}

void qv_obj_instance_load_attr(qv_obj_t self_in, qstr attr, qv_obj_t *dest) {
    qv_obj_instance_t *self = QV_OBJ_TO_PTR(self_in);
    const qv_obj_type_t *type = self->base.type;
    qv_map_elem_t *elem = qv_map_lookup_qstr(&self->members, attr);
    if (elem != nullptr) {
        dest[0] = elem->value;
        return;
    }
    if (attr == QV_QSTR___dict__) {
        // A read-only copy: the members table cannot be shared with Python.
        qv_obj_t dict = qv_obj_new_dict(self->members.used);
        for (size_t i = 0; i < self->members.alloc; ++i) {
            if (qv_map_slot_is_filled(&self->members, i)) {
                qv_obj_dict_store(dict, self->members.table[i].key, self->members.table[i].value);
            }
        }
        qv_obj_dict_get_map(dict)->is_fixed = 1;
        dest[0] = dict;
        return;
    }
    qv_class_lookup_t lookup = {self_in, attr, 0, dest, false};
    qv_obj_class_lookup(&lookup, type);
    qv_obj_t member = dest[0];
    if (member != QV_OBJ_NULL) {
        if (qv_obj_is_type(member, &qv_type_property) && (type->flags & QV_TYPE_FLAG_SPECIAL_ACCESSORS)) {
            qv_obj_t getter = ((const qv_obj_property_t *)QV_OBJ_TO_PTR(member))->proxy[0];
            if (getter == qv_const_none) {
                qv_raise_AttributeError(QV_ERROR_TEXT("unreadable attribute"));
            }
            dest[0] = qv_call_function_1(getter, self_in);
            return;
        }
        if ((type->flags & QV_TYPE_FLAG_SPECIAL_ACCESSORS) && dest[1] == QV_OBJ_NULL && !is_class(member)) {
            qv_obj_t get[2];
            load_accessor_method(member, QV_QSTR___get__, get);
            if (get[0] != QV_OBJ_NULL) {
                qv_obj_t args[2] = {self_in, QV_OBJ_FROM_PTR(type)};
                dest[0] = call_found(get, 2, args);
            }
        }
        return;
    }
    if (!is_special_method_of_getattr(attr)) {
        qv_obj_t getattr[2];
        instance_lookup(type, self_in, QV_QSTR___getattr__, 0, getattr);
        if (getattr[0] != QV_OBJ_NULL) {
            qv_obj_t name = QV_OBJ_NEW_QSTR(attr);
            dest[0] = call_found(getattr, 1, &name);
        }
    }
}

static void instance_store_attr(qv_obj_t self_in, qstr attr, qv_obj_t *dest) {
    qv_obj_instance_t *self = QV_OBJ_TO_PTR(self_in);
    const qv_obj_type_t *type = self->base.type;
    qv_obj_t value = dest[1];
    if (type->flags & QV_TYPE_FLAG_SPECIAL_ACCESSORS) {
        qv_obj_t member[2];
        instance_lookup(type, self_in, attr, 0, member);
        if (member[0] != QV_OBJ_NULL && qv_obj_is_type(member[0], &qv_type_property)) {
            const qv_obj_t *proxy = ((const qv_obj_property_t *)QV_OBJ_TO_PTR(member[0]))->proxy;
            if (value != QV_OBJ_NULL && proxy[1] != qv_const_none) {
                qv_call_function_2(proxy[1], self_in, value);
                dest[0] = QV_OBJ_NULL;
            } else if (value == QV_OBJ_NULL && proxy[2] != qv_const_none) {
                qv_call_function_1(proxy[2], self_in);
                dest[0] = QV_OBJ_NULL;
            }
            return;
        }
        if (member[0] != QV_OBJ_NULL && member[1] == QV_OBJ_NULL && !is_class(member[0])) {
            qv_obj_t method[2];
            load_accessor_method(member[0], value != QV_OBJ_NULL ? QV_QSTR___set__ : QV_QSTR___delete__, method);
            if (method[0] != QV_OBJ_NULL) {
                qv_obj_t args[2] = {self_in, value};
                call_found(method, value != QV_OBJ_NULL ? 2 : 1, args);
                dest[0] = QV_OBJ_NULL;
                return;
            }
        }
    }
    if (value != QV_OBJ_NULL) {
        // Most stores replace an attribute that exists.
        qv_map_elem_t *elem = qv_map_lookup_qstr(&self->members, attr);
        if (elem == nullptr) {
            elem = qv_map_lookup_unwatched(&self->members, QV_OBJ_NEW_QSTR(attr), QV_MAP_LOOKUP_ADD_IF_NOT_FOUND);
        }
        elem->value = value;
        dest[0] = QV_OBJ_NULL;
    } else {
        qv_map_elem_t *elem =
            qv_map_lookup_unwatched(&self->members, QV_OBJ_NEW_QSTR(attr), QV_MAP_LOOKUP_REMOVE_IF_FOUND);
        if (elem != nullptr) {
            elem->value = QV_OBJ_NULL;
            dest[0] = QV_OBJ_NULL;
        }
    }
}

void qv_obj_instance_attr(qv_obj_t self_in, qstr attr, qv_obj_t *dest) {
    // Null in dest[0] asks for a load; anything else asks for a store or a delete.
    if (dest[0] == QV_OBJ_NULL) {
        qv_obj_instance_load_attr(self_in, attr, dest);
    } else {
        instance_store_attr(self_in, attr, dest);
    }
}

// value selects the operation: the sentinel loads, null deletes and anything else stores.
static qv_obj_t instance_subscr(qv_obj_t self_in, qv_obj_t index, qv_obj_t value) {
    qv_obj_instance_t *self = QV_OBJ_TO_PTR(self_in);
    qstr name = value == QV_OBJ_SENTINEL ? QV_QSTR___getitem__
                : value == QV_OBJ_NULL   ? QV_QSTR___delitem__
                                         : QV_QSTR___setitem__;
    qv_obj_t method[2];
    instance_lookup(self->base.type, self_in, name, SLOT_OFFSET(subscr), method);
    if (method[0] == QV_OBJ_SENTINEL) {
        // Built-in subscript functions find their native object themselves.
        const qv_obj_type_t *native_base = native_base_of(self->base.type);
        return QV_OBJ_TYPE_GET_SLOT(native_base, subscr)(self_in, index, value);
    }
    if (method[0] == QV_OBJ_NULL) {
        return QV_OBJ_NULL;
    }
    if (value == QV_OBJ_SENTINEL) {
        return call_found(method, 1, &index);
    }
    qv_obj_t args[2] = {index, value};
    call_found(method, value == QV_OBJ_NULL ? 1 : 2, args);
    // What __setitem__ or __delitem__ returned is dropped. None reports success, since null would
    // mean that the operation is not supported.
    return qv_const_none;
}

qv_obj_t qv_obj_instance_getiter(qv_obj_t self_in, qv_obj_iter_buf_t *iter_buf) {
    qv_obj_instance_t *self = QV_OBJ_TO_PTR(self_in);
    qv_obj_t method[2];
    instance_lookup(self->base.type, self_in, QV_QSTR___iter__, SLOT_OFFSET(iter), method);
    if (method[0] == QV_OBJ_SENTINEL) {
        qv_obj_t sub = native_subobj(self);
        // Such a native object is its own iterator, so it is returned directly and no buffer is
        // used.
        if ((qv_obj_get_type(sub)->flags & QV_TYPE_FLAG_ITER_MASK) == QV_TYPE_FLAG_ITER_IS_NEXT) {
            return sub;
        }
        // A caller may pass no buffer, and the iterator then gets an allocated one to live in.
        return qv_getiter(sub, iter_buf != nullptr ? iter_buf : m_new_obj(qv_obj_iter_buf_t));
    }
    if (method[0] == QV_OBJ_NULL) {
        return QV_OBJ_NULL;
    }
    return call_found(method, 0, nullptr);
}

static qv_int_t instance_get_buffer(qv_obj_t self_in, qv_buffer_info_t *bufinfo, qv_uint_t flags) {
    qv_obj_instance_t *self = QV_OBJ_TO_PTR(self_in);
    const qv_obj_type_t *native_base = native_base_of(self->base.type);
    // The order of the tests matters, because subobj[0] exists only with a native base. An object
    // that is not built yet gets the same answer, 1, as a class without a buffer, where
    // native_subobj would have raised.
    if (native_base == nullptr || !QV_OBJ_TYPE_HAS_SLOT(native_base, buffer) || is_placeholder(self->subobj[0])) {
        return 1;
    }
    return QV_OBJ_TYPE_GET_SLOT(native_base, buffer)(self->subobj[0], bufinfo, flags);
}

// Each run-time class has its call slot filled by qv_obj_new_type, so the slot alone does not show
// whether an instance can be called. The search settles it. A sentinel also counts, as it means
// that a built-in base fills the slot.
bool qv_obj_instance_is_callable(qv_obj_t self_in) {
    qv_obj_t method[2];
    instance_lookup(qv_obj_get_type(self_in), self_in, QV_QSTR___call__, SLOT_OFFSET(call), method);
    return method[0] != QV_OBJ_NULL;
}

qv_obj_t qv_obj_instance_call(qv_obj_t self_in, size_t n_args, size_t n_kw, const qv_obj_t *args) {
    qv_cstack_check(); // a __call__ that is an instance calls back here
    qv_obj_instance_t *self = QV_OBJ_TO_PTR(self_in);
    qv_obj_t method[2];
    instance_lookup(self->base.type, self_in, QV_QSTR___call__, SLOT_OFFSET(call), method);
    if (method[0] == QV_OBJ_NULL) {
        qv_raise_TypeError_varg(QV_ERROR_TEXT("'%q' object is not callable"), (qstr)self->base.type->name);
    }
    if (method[0] == QV_OBJ_SENTINEL) {
        return qv_call_function_n_kw(native_subobj(self), n_args, n_kw, args);
    }
    if (method[1] == QV_OBJ_NULL) {
        return qv_call_function_n_kw(method[0], n_args, n_kw, args);
    }
    return qv_call_method_self_n_kw(method[0], method[1], n_args, n_kw, args);
}

// ---- type ---------------------------------------------------------------------------

static void type_print(const qv_print_t *print, qv_obj_t self_in, qv_print_kind_t kind) {
    const qv_obj_type_t *self = QV_OBJ_TO_PTR(self_in);
    qv_printf(print, "<class '%q'>", (qstr)self->name);
}

// With one argument this returns the type of a value, with three it makes a class. Two arguments
// pass the signature check and are refused in the default case.
static qv_obj_t type_make_new(const qv_obj_type_t *type_in, size_t n_args, size_t n_kw, const qv_obj_t *args) {
    qv_arg_check_num_sig(n_args, n_kw, QV_OBJ_FUN_MAKE_SIG(1, 3, false));
    switch (n_args) {
        case 1:
            return QV_OBJ_FROM_PTR(qv_obj_get_type(args[0]));
        case 3: {
            if (!qv_obj_is_str(args[0])) {
                qv_raise_TypeError(QV_ERROR_TEXT("type() argument 1 must be str"));
            }
            size_t len;
            const char *name = qv_obj_str_get_data(args[0], &len);
            return qv_obj_new_type(qstr_from_strn(name, len), args[1], args[2]);
        }
        default:
            qv_raise_TypeError(QV_ERROR_TEXT("type() takes 1 or 3 arguments"));
    }
}

// Calling a class ends up here. A built-in type runs its own make_new, and a run-time class runs
// qv_obj_instance_make_new, which qv_obj_new_type put in the slot.
static qv_obj_t type_call(qv_obj_t self_in, size_t n_args, size_t n_kw, const qv_obj_t *args) {
    const qv_obj_type_t *self = QV_OBJ_TO_PTR(self_in);
    if (!QV_OBJ_TYPE_HAS_SLOT(self, make_new)) {
        qv_raise_TypeError_varg(QV_ERROR_TEXT("cannot create '%q' instances"), (qstr)self->name);
    }
    return QV_OBJ_TYPE_GET_SLOT(self, make_new)(self, n_args, n_kw, args);
}

// A property, or an object with __get__, __set__ or __delete__; lookups that
// raise count as "no".
static bool is_special_accessor(qv_obj_t value) {
    if (qv_obj_is_type(value, &qv_type_property)) {
        return true;
    }
    if (is_class(value)) {
        return false;
    }
    static const uint16_t accessor_names[] = {QV_QSTR___get__, QV_QSTR___set__, QV_QSTR___delete__};
    for (uint16_t name : accessor_names) {
        qv_obj_t dest[2];
        if (qv_obj_is_obj(value) && qv_obj_is_instance_type(qv_obj_get_type(value))) {
            load_accessor_method(value, name, dest); // the class's tables alone: nothing runs
        } else {
            qv_load_method_protected(value, name, dest, true);
        }
        if (dest[0] != QV_OBJ_NULL) {
            return true;
        }
    }
    return false;
}

// Rebuilds the bases from the parent slot, whose form depends on their number. A class declared
// without bases reports (object,), one base is wrapped in a new tuple, several are returned as the
// stored tuple, and object itself reports ().
static qv_obj_t class_bases_tuple(const qv_obj_type_t *self) {
    if (self == &qv_type_object) {
        return qv_obj_new_tuple(0, nullptr);
    }
    if (!QV_OBJ_TYPE_HAS_SLOT(self, parent)) {
        qv_obj_t object = QV_OBJ_FROM_PTR(&qv_type_object);
        return qv_obj_new_tuple(1, &object);
    }
    const void *parent = QV_OBJ_TYPE_GET_SLOT(self, parent);
    if (is_tuple(parent)) {
        return QV_OBJ_FROM_PTR(parent);
    }
    qv_obj_t base = QV_OBJ_FROM_PTR(parent);
    return qv_obj_new_tuple(1, &base);
}

// Answers __dict__ for types that have no table, without allocating anything.
static const qv_obj_dict_t empty_locals_dict = {{&qv_type_dict}, {1, 1, 1, 0, 0, nullptr}};

static void type_load_attr(qv_obj_t self_in, qstr attr, qv_obj_t *dest) {
    const qv_obj_type_t *self = QV_OBJ_TO_PTR(self_in);
    // This name and the two below are answered before any table is searched, so an entry of the
    // same name in the class body does not hide them.
    if (attr == QV_QSTR___name__) {
        dest[0] = QV_OBJ_NEW_QSTR(self->name);
        return;
    }
    if (attr == QV_QSTR___bases__) {
        dest[0] = class_bases_tuple(self);
        return;
    }
    if (attr == QV_QSTR___dict__) {
        if (!QV_OBJ_TYPE_HAS_SLOT(self, locals_dict)) {
            dest[0] = QV_OBJ_FROM_PTR(&empty_locals_dict);
            return;
        }
        qv_obj_dict_t *locals = QV_OBJ_TYPE_GET_SLOT(self, locals_dict);
        // A fixed table cannot change and is handed out directly. Any other is copied, so that
        // Python code cannot alter the class around type_store_attr and its check for accessors.
        if (locals->map.is_fixed) {
            dest[0] = QV_OBJ_FROM_PTR(locals);
            return;
        }
        qv_obj_t copy = qv_obj_dict_copy(QV_OBJ_FROM_PTR(locals));
        qv_obj_dict_get_map(copy)->is_fixed = 1;
        dest[0] = copy;
        return;
    }
    qv_class_lookup_t lookup = {self_in, attr, 0, dest, true};
    qv_obj_class_lookup(&lookup, self);
}

// Follows the dest convention of instance_store_attr. Returning with dest[0] unchanged refuses the
// store, which happens for types without a table and for those whose table is fixed.
static void type_store_attr(qv_obj_t self_in, qstr attr, qv_obj_t *dest) {
    qv_obj_type_t *self = QV_OBJ_TO_PTR(self_in);
    if (!QV_OBJ_TYPE_HAS_SLOT(self, locals_dict)) {
        return;
    }
    qv_obj_dict_t *locals = QV_OBJ_TYPE_GET_SLOT(self, locals_dict);
    if (locals->map.is_fixed) {
        return;
    }
    qv_obj_t value = dest[1];
    if (value == QV_OBJ_NULL) {
        // This is the watched form of the lookup, unlike the one used for instances, because
        // removing a class member has to drop cached searches.
        qv_map_elem_t *elem = qv_map_lookup(&locals->map, QV_OBJ_NEW_QSTR(attr), QV_MAP_LOOKUP_REMOVE_IF_FOUND);
        if (elem != nullptr) {
            elem->value = QV_OBJ_NULL;
            dest[0] = QV_OBJ_NULL;
        }
        return;
    }
    // Done before the value enters the table, so a refused accessor leaves the class as it was.
    if (!(self->flags & QV_TYPE_FLAG_SPECIAL_ACCESSORS) && is_special_accessor(value)) {
        if (self->flags & QV_TYPE_FLAG_HAS_SUBCLASS) {
            // Subclasses were built without the flag and would ignore it.
            qv_raise_AttributeError(QV_ERROR_TEXT("cannot add special accessors to a class that has subclasses"));
        }
        self->flags |= QV_TYPE_FLAG_SPECIAL_ACCESSORS;
    }
    qv_map_lookup(&locals->map, QV_OBJ_NEW_QSTR(attr), QV_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
    dest[0] = QV_OBJ_NULL;
}

static void type_attr(qv_obj_t self_in, qstr attr, qv_obj_t *dest) {
    if (dest[0] == QV_OBJ_NULL) {
        type_load_attr(self_in, attr, dest);
    } else {
        type_store_attr(self_in, attr, dest);
    }
}

QV_DEFINE_CONST_OBJ_TYPE(qv_type_type, QV_QSTR_type, QV_TYPE_FLAG_NONE, make_new, type_make_new, print, type_print,
                         call, type_call, attr, type_attr);

// Checks the arguments, lays out the type record, takes over the dict as the class table and calls
// __set_name__ last, once the class is complete.
qv_obj_t qv_obj_new_type(qstr name, qv_obj_t bases_tuple, qv_obj_t locals_dict) {
    if (!qv_obj_is_type(bases_tuple, &qv_type_tuple)) {
        qv_raise_TypeError(QV_ERROR_TEXT("type() argument 2 must be a tuple"));
    }
    if (!qv_obj_is_dict_or_ordereddict(locals_dict)) {
        qv_raise_TypeError(QV_ERROR_TEXT("type() argument 3 must be a dict"));
    }
    size_t n_bases;
    qv_obj_t *bases;
    qv_obj_tuple_get(bases_tuple, &n_bases, &bases);

    uint16_t inherited_flags = 0;
    for (size_t i = 0; i < n_bases; ++i) {
        if (!qv_obj_is_type(bases[i], &qv_type_type)) {
            qv_raise_TypeError(QV_ERROR_TEXT("bases must be types"));
        }
        qv_obj_type_t *base = QV_OBJ_TO_PTR(bases[i]);
        // qv_obj_instance_make_new and native_base_init_wrapper use the make_new slot of the
        // native base without testing for it, so a base that lacks one has to be refused here.
        if (!QV_OBJ_TYPE_HAS_SLOT(base, make_new)) {
            qv_raise_TypeError_varg(QV_ERROR_TEXT("type '%q' is not an acceptable base type"), (qstr)base->name);
        }
        if (qv_obj_is_instance_type(base)) {
            // type_store_attr reads this mark to refuse a first accessor on a class whose
            // subclasses have already copied its flags.
            base->flags |= QV_TYPE_FLAG_HAS_SUBCLASS;
        }
        inherited_flags |= base->flags & QV_TYPE_FLAG_SPECIAL_ACCESSORS;
    }

    const void *base_protocol = nullptr;
    if (n_bases > 0) {
        const qv_obj_type_t *first = QV_OBJ_TO_PTR(bases[0]);
        // Only the first base passes its protocol on; those of later bases are not looked at.
        base_protocol = QV_OBJ_TYPE_GET_SLOT_OR_NULL(first, protocol);
    }
    // Ten slots are common to these classes, parent adds one and protocol another, so a class
    // whose only base has a protocol gets 12. The positions given below run from 0 to 11 and must
    // stay inside this count.
    size_t num_slots = n_bases == 0 ? 10 : base_protocol == nullptr ? 11 : 12;
    qv_obj_type_t *o = (qv_obj_type_t *)qv_obj_malloc_helper(
        sizeof(qv_obj_empty_type_t) + num_slots * sizeof(void *), &qv_type_type);
    o->flags = QV_TYPE_FLAG_USER_CLASS | QV_TYPE_FLAG_EQ_OWN_NE | QV_TYPE_FLAG_EQ_ANY_TYPE |
               QV_TYPE_FLAG_EQ_IRREFLEXIVE | inherited_flags;
    o->name = name;
    QV_OBJ_TYPE_SET_SLOT(o, make_new, qv_obj_instance_make_new, 0);
    QV_OBJ_TYPE_SET_SLOT(o, print, instance_print, 1);
    QV_OBJ_TYPE_SET_SLOT(o, call, qv_obj_instance_call, 2);
    QV_OBJ_TYPE_SET_SLOT(o, unary_op, instance_unary_op, 3);
    QV_OBJ_TYPE_SET_SLOT(o, binary_op, instance_binary_op, 4);
    QV_OBJ_TYPE_SET_SLOT(o, attr, qv_obj_instance_attr, 5);
    QV_OBJ_TYPE_SET_SLOT(o, subscr, instance_subscr, 6);
    QV_OBJ_TYPE_SET_SLOT(o, iter, qv_obj_instance_getiter, 7);
    QV_OBJ_TYPE_SET_SLOT(o, buffer, instance_get_buffer, 8);
    // The dict is taken over, not copied. A later change to the dict that was passed in is a
    // change to the class, which is one reason the table is watched.
    QV_OBJ_TYPE_SET_SLOT(o, locals_dict, QV_OBJ_TO_PTR(locals_dict), 9);
    // From here on changes to the table drop cached searches; this also
    // drops any entry made for a dead class at the address o reuses.
    qv_map_watch(qv_obj_dict_get_map(locals_dict));
    if (n_bases > 0) {
        // A single base is stored directly and several as their tuple, which is_tuple tells apart
        // later. A class with no bases has no parent slot, and that ends a walk up the parents.
        QV_OBJ_TYPE_SET_SLOT(o, parent, n_bases == 1 ? QV_OBJ_TO_PTR(bases[0]) : QV_OBJ_TO_PTR(bases_tuple), 10);
    }
    if (base_protocol != nullptr) {
        QV_OBJ_TYPE_SET_SLOT(o, protocol, base_protocol, 11);
    }

    // Mark special accessors and gather the __set_name__ calls, in dict order.
    qv_map_t *locals = qv_obj_dict_get_map(locals_dict);
    // The calls are collected first and made later, because a __set_name__ method may add members
    // to the class, and that could move the table while this loop walks it.
    qv_obj_t set_name_calls = qv_obj_new_list(0, nullptr);
    for (size_t i = 0; i < locals->alloc; ++i) {
        if (!qv_map_slot_is_filled(locals, i)) {
            continue;
        }
        qv_obj_t value = locals->table[i].value;
        if (!(o->flags & QV_TYPE_FLAG_SPECIAL_ACCESSORS) && is_special_accessor(value)) {
            o->flags |= QV_TYPE_FLAG_SPECIAL_ACCESSORS;
        }
        if (is_class(value)) {
            continue;
        }
        qv_obj_t set_name[2];
        qv_load_method_protected(value, QV_QSTR___set_name__, set_name, true);
        if (set_name[0] != QV_OBJ_NULL) {
            qv_obj_list_append(set_name_calls, set_name[0]);
            qv_obj_list_append(set_name_calls, set_name[1]);
            qv_obj_list_append(set_name_calls, locals->table[i].key);
        }
    }

    const qv_obj_type_t *native_base;
    // Has to come after the parent slot is set, since the count walks it, and before the
    // __set_name__ calls, so that they never receive a rejected class. An instance has room for
    // just one native object.
    if (count_native_bases(o, &native_base) > 1) {
        qv_raise_TypeError(QV_ERROR_TEXT("multiple bases have instance lay-out conflict"));
    }

    qv_map_elem_t *elem = qv_map_lookup(locals, QV_OBJ_NEW_QSTR(QV_QSTR___new__), QV_MAP_LOOKUP);
    if (elem != nullptr && qv_obj_get_type(elem->value)->name == QV_QSTR_function) {
        // __new__ is an implicit static method.
        qv_obj_static_class_method_t *wrapped = qv_obj_malloc(qv_obj_static_class_method_t, &qv_type_staticmethod);
        wrapped->fun = elem->value;
        elem->value = QV_OBJ_FROM_PTR(wrapped);
        // The value was replaced in place after a plain lookup, so the change has to be announced
        // by hand for cached searches to be dropped.
        qv_map_changed();
    }

    qv_obj_list_t *calls = QV_OBJ_TO_PTR(set_name_calls);
    // The list holds groups of three: the function, its self or null, and the attribute name. The
    // method receives the new class and that name.
    for (size_t i = 0; i < calls->len; i += 3) {
        qv_obj_t method[2] = {calls->items[i], calls->items[i + 1]};
        qv_obj_t args[2] = {QV_OBJ_FROM_PTR(o), calls->items[i + 2]};
        call_found(method, 2, args);
    }
    return QV_OBJ_FROM_PTR(o);
}

// ---- __build_class__ ------------------------------------------------------------------

static qv_obj_t builtin___build_class__(size_t n_args, const qv_obj_t *args) {
    // args holds the body function, the class name and then the bases. While the body runs,
    // dict_locals points at a new dict, so the names it assigns become the class table. The old
    // value is kept because class bodies can nest.
    qv_obj_dict_t *old_locals = QV_STATE_THREAD(dict_locals);
    qv_obj_t class_locals = qv_obj_new_dict(0);
    QV_STATE_THREAD(dict_locals) = QV_OBJ_TO_PTR(class_locals);
    qv_obj_t cell;
    nlr_buf_t nlr;
    // An exception in the body must not leave dict_locals on the class dict, or the surrounding
    // code would go on storing its names there. Both ways out restore it, and the exception is
    // then raised again.
    if (nlr_push(&nlr) == 0) {
        cell = qv_call_function_0(args[0]);
        nlr_pop();
    } else {
        QV_STATE_THREAD(dict_locals) = old_locals;
        nlr_jump(nlr.ret_val);
    }
    QV_STATE_THREAD(dict_locals) = old_locals;

    // The metaclass is the type of the first base.
    qv_obj_t meta = n_args == 2 ? QV_OBJ_FROM_PTR(&qv_type_type) : QV_OBJ_FROM_PTR(qv_obj_get_type(args[2]));
    // Without bases n_args - 2 is 0, which gives the shared empty tuple.
    qv_obj_t meta_args[3] = {args[1], qv_obj_new_tuple(n_args - 2, args + 2), class_locals};
    qv_obj_t new_class = qv_call_function_n_kw(meta, 3, 0, meta_args);

    // The body returns the __class__ cell when a method uses it or super().
    if (qv_obj_is_type(cell, &qv_type_cell)) {
        // The cell is set only after the metaclass call returns, so __set_name__ methods run
        // before it holds the class.
        qv_obj_cell_set(cell, new_class);
    }
    return new_class;
}
QV_DEFINE_CONST_FUN_OBJ_VAR(qv_builtin___build_class___obj, 2, builtin___build_class__);

// ---- super ----------------------------------------------------------------------------

struct qv_obj_super_t {
    qv_obj_base_t base;
    // The search begins at the parents of this type, not at the type itself.
    const qv_obj_type_t *type;
    // An instance, or a class when super is used in a class method.
    qv_obj_t obj;
};

// super(type, obj) needs obj, or obj's type, to derive from type.
static void super_check(qv_obj_t type, qv_obj_t obj) {
    if (!qv_obj_is_type(type, &qv_type_type)) {
        qv_raise_TypeError(QV_ERROR_TEXT("super() argument 1 must be a type"));
    }
    // A class given as obj stands for itself and anything else for its type, so both super(T,
    // instance) and super(T, cls) can pass.
    qv_obj_t obj_type = qv_obj_is_type(obj, &qv_type_type) ? obj : QV_OBJ_FROM_PTR(qv_obj_get_type(obj));
    if (!qv_obj_is_subclass_fast(obj_type, type)) {
        qv_raise_TypeError(QV_ERROR_TEXT("super(type, obj): obj must be an instance or subtype of type"));
    }
}

static qv_obj_t super_make_new(const qv_obj_type_t *type_in, size_t n_args, size_t n_kw, const qv_obj_t *args) {
    qv_arg_check_num_sig(n_args, n_kw, QV_OBJ_FUN_MAKE_SIG(2, 2, false));
    // super_attr does not repeat this check, and it hands obj to searches that treat it as an
    // instance of a class below type.
    super_check(args[0], args[1]);
    qv_obj_super_t *o = qv_obj_malloc(qv_obj_super_t, &qv_type_super);
    o->type = QV_OBJ_TO_PTR(args[0]);
    o->obj = args[1];
    return QV_OBJ_FROM_PTR(o);
}

static void super_print(const qv_print_t *print, qv_obj_t self_in, qv_print_kind_t kind) {
    qv_obj_super_t *self = QV_OBJ_TO_PTR(self_in);
    qv_print_str(print, "<super: ");
    qv_obj_print_helper(print, QV_OBJ_FROM_PTR(self->type), PRINT_STR);
    qv_print_str(print, ", ");
    qv_obj_print_helper(print, self->obj, PRINT_STR);
    qv_print_str(print, ">");
}

// Tries the parents of the type from left to right until one answers, then the table of object. A
// hit is afterwards resolved to its final value: the native initialiser, a property's result or
// that of __get__.
static void super_attr(qv_obj_t self_in, qstr attr, qv_obj_t *dest) {
    if (dest[0] != QV_OBJ_NULL) {
        return; // stores and deletes are not supported
    }
    qv_obj_super_t *self = QV_OBJ_TO_PTR(self_in);
    const qv_obj_type_t *type = self->type;
    // From a class method obj is a class: then the search is a class lookup.
    bool obj_is_type = qv_obj_is_type(self->obj, &qv_type_type);
    // Only __init__ asks for a slot. A built-in type has its construction in make_new, so the
    // sentinel can come back for this one name and no other.
    qv_class_lookup_t lookup = {self->obj, attr, attr == QV_QSTR___init__ ? SLOT_OFFSET(make_new) : 0, dest,
                                obj_is_type};
    if (QV_OBJ_TYPE_HAS_SLOT(type, parent)) {
        const void *parent = QV_OBJ_TYPE_GET_SLOT(type, parent);
        if (is_tuple(parent)) {
            size_t len;
            qv_obj_t *items;
            tuple_items(parent, &len, &items);
            for (size_t i = 0; i < len && dest[0] == QV_OBJ_NULL; ++i) {
                // Looking up object here would search its table before the bases to its right. It
                // is left for the end of the function instead.
                if (items[i] != QV_OBJ_FROM_PTR(&qv_type_object)) {
                    qv_obj_class_lookup(&lookup, (const qv_obj_type_t *)QV_OBJ_TO_PTR(items[i]));
                }
            }
        } else if (parent != &qv_type_object) {
            qv_obj_class_lookup(&lookup, (const qv_obj_type_t *)parent);
        }
    }
    if (dest[0] == QV_OBJ_SENTINEL) {
        // A built-in base answers __init__ by building the native object.
        if (obj_is_type) {
            qv_raise_TypeError(QV_ERROR_TEXT("native base initialiser needs an instance of a subclass of a built-in type"));
        }
        dest[0] = QV_OBJ_FROM_PTR(&native_base_init_wrapper_obj);
        // Binding the wrapper to the instance makes super().__init__(x) arrive in
        // native_base_init_wrapper with the instance as args[0] and x after it.
        dest[1] = self->obj;
        return;
    }
    if (dest[0] != QV_OBJ_NULL) {
        if (qv_obj_is_type(dest[0], &qv_type_property)) {
            qv_obj_t getter = ((const qv_obj_property_t *)QV_OBJ_TO_PTR(dest[0]))->proxy[0];
            if (getter == qv_const_none) {
                qv_raise_AttributeError(QV_ERROR_TEXT("unreadable attribute"));
            }
            // The getter receives the original object, not the super object, so it sees the
            // attributes of the instance.
            dest[0] = qv_call_function_1(getter, self->obj);
        } else if (dest[1] == QV_OBJ_NULL && !obj_is_type && !is_class(dest[0])) {
            qv_obj_t get[2];
            qv_load_method_protected(dest[0], QV_QSTR___get__, get, false);
            if (get[0] != QV_OBJ_NULL) {
                qv_obj_t args[2] = {self->obj, QV_OBJ_FROM_PTR(qv_obj_get_type(self->obj))};
                dest[0] = call_found(get, 2, args);
            }
        }
        return;
    }
    qv_obj_dict_t *object_locals = QV_OBJ_TYPE_GET_SLOT(&qv_type_object, locals_dict);
    qv_map_elem_t *elem = qv_map_lookup(&object_locals->map, QV_OBJ_NEW_QSTR(attr), QV_MAP_LOOKUP);
    if (elem != nullptr) {
        // When obj is a class no self is passed, so a method of object is not bound to that class.
        qv_convert_member_lookup(obj_is_type ? QV_OBJ_NULL : self->obj, &qv_type_object, elem->value, dest);
    }
}

QV_DEFINE_CONST_OBJ_TYPE(qv_type_super, QV_QSTR_super, QV_TYPE_FLAG_NONE, make_new, super_make_new, print,
                         super_print, attr, super_attr);

// On entry dest[1] is the class and dest[2] is self. On return dest[0] holds the attribute and
// dest[1] its self or null, and a name that is not found raises.
void qv_load_super_method(qstr attr, qv_obj_t *dest) {
    // The class and self come from the caller's frame, which a program can
    // arrange to hold anything (a method called on a foreign object).
    super_check(dest[1], dest[2]);
    // The super object can live on the stack because super_attr puts self->obj in dest and never
    // the super object itself.
    qv_obj_super_t super = {{&qv_type_super}, (const qv_obj_type_t *)QV_OBJ_TO_PTR(dest[1]), dest[2]};
    // Cleared only after the inputs have been copied out. super_attr takes a value in dest[0] for
    // a store and would return at once.
    dest[0] = QV_OBJ_NULL;
    dest[1] = QV_OBJ_NULL;
    super_attr(QV_OBJ_FROM_PTR(&super), attr, dest);
    if (dest[0] == QV_OBJ_NULL) {
        qv_raise_msg_varg(&qv_type_AttributeError, QV_ERROR_TEXT("'super' object has no attribute '%q'"), attr);
    }
}

// ---- subclass tests ---------------------------------------------------------------------

bool qv_obj_is_subclass_fast(qv_obj_t object, qv_obj_t classinfo) {
    for (;;) {
        if (object == classinfo) {
            return true;
        }
        if (!qv_obj_is_type(object, &qv_type_type)) {
            return false;
        }
        const qv_obj_type_t *self = QV_OBJ_TO_PTR(object);
        if (!QV_OBJ_TYPE_HAS_SLOT(self, parent)) {
            return false;
        }
        const void *parent = QV_OBJ_TYPE_GET_SLOT(self, parent);
        if (is_tuple(parent)) {
            size_t len;
            qv_obj_t *items;
            tuple_items(parent, &len, &items);
            for (size_t i = 0; i + 1 < len; ++i) {
                qv_cstack_check(); // as deep as classes with several bases nest
                if (qv_obj_is_subclass_fast(items[i], classinfo)) {
                    return true;
                }
            }
            object = items[len - 1];
        } else {
            object = QV_OBJ_FROM_PTR(parent);
        }
    }
}

static qv_obj_t subclass_test(qv_obj_t object, qv_obj_t classinfo) {
    size_t len;
    qv_obj_t *items;
    if (qv_obj_is_type(classinfo, &qv_type_type)) {
        len = 1;
        // A single class is treated as a tuple of one, with the parameter itself as storage.
        items = &classinfo;
    } else if (qv_obj_is_type(classinfo, &qv_type_tuple)) {
        qv_obj_tuple_get(classinfo, &len, &items);
    } else {
        qv_raise_TypeError(QV_ERROR_TEXT("issubclass() arg 2 must be a class or a tuple of classes"));
    }
    for (size_t i = 0; i < len; ++i) {
        // Items are checked as they are reached: isinstance(1, (int, 5)) is True and the 5 is
        // never looked at, while (str, 5) raises. A tuple inside the tuple is refused as well, and
        // an empty tuple gives False.
        if (!qv_obj_is_type(items[i], &qv_type_type)) {
            qv_raise_TypeError(QV_ERROR_TEXT("issubclass() arg 2 must be a class or a tuple of classes"));
        }
        if (items[i] == QV_OBJ_FROM_PTR(&qv_type_object) || qv_obj_is_subclass_fast(object, items[i])) {
            return qv_const_true;
        }
    }
    return qv_const_false;
}

static qv_obj_t builtin_isinstance(qv_obj_t object, qv_obj_t classinfo) {
    return subclass_test(QV_OBJ_FROM_PTR(qv_obj_get_type(object)), classinfo);
}
QV_DEFINE_CONST_FUN_OBJ_2(qv_builtin_isinstance_obj, builtin_isinstance);

static qv_obj_t builtin_issubclass(qv_obj_t cls, qv_obj_t classinfo) {
    // builtin_isinstance needs no such check, because it passes on a type it has fetched itself.
    if (!qv_obj_is_type(cls, &qv_type_type)) {
        qv_raise_TypeError(QV_ERROR_TEXT("issubclass() arg 1 must be a class"));
    }
    return subclass_test(cls, classinfo);
}
QV_DEFINE_CONST_FUN_OBJ_2(qv_builtin_issubclass_obj, builtin_issubclass);

// ---- staticmethod and classmethod ----------------------------------------------------------

static qv_obj_t static_class_method_make_new(const qv_obj_type_t *self, size_t n_args, size_t n_kw,
                                             const qv_obj_t *args) {
    qv_arg_check_num_sig(n_args, n_kw, QV_OBJ_FUN_MAKE_SIG(1, 1, false));
    // Both types share this function and the record, and self says which one is being made.
    // Lookups such as convert_found go by this type word when they decide whether to bind the
    // class.
    qv_obj_static_class_method_t *o = qv_obj_malloc(qv_obj_static_class_method_t, self);
    o->fun = args[0];
    return QV_OBJ_FROM_PTR(o);
}

QV_DEFINE_CONST_OBJ_TYPE(qv_type_staticmethod, QV_QSTR_staticmethod, QV_TYPE_FLAG_NONE, make_new,
                         static_class_method_make_new);
QV_DEFINE_CONST_OBJ_TYPE(qv_type_classmethod, QV_QSTR_classmethod, QV_TYPE_FLAG_NONE, make_new,
                         static_class_method_make_new);
