// Classes created at run time and their instances.
//
// A class is a qv_obj_type_t on the heap whose slots are the generic instance
// functions below, at fixed positions (make_new 1 .. locals_dict 10, parent
// 11, protocol 12). Each slot finds the special method it needs with the
// base-class search (depth first, left to right, object last); a built-in
// base answers for itself, so operations on a subclass of list, dict or an
// exception reach the native object kept in the instance's subobj word.
//
// Special methods are looked up on every operation. A class may gain or lose
// them at any time, so the results the search caches (py/objtype.cpp) are
// dropped by every change to any class's table (py/map.h).
#pragma once

#include "py/obj.h"

struct qv_obj_instance_t {
    qv_obj_base_t base;
    qv_map_t members; // instance attributes, keyed by qstrs
    // Present only when the class has a native base: the native object, or
    // until it is built, the native-base initialiser (a placeholder).
    qv_obj_t subobj[];
};

// What the base-class search looks for. slot_offset is the offset of a
// slot-index byte in qv_obj_type_t (0: none); a built-in type that has that
// slot answers the operation itself, reported as dest[0] = QV_OBJ_SENTINEL.
struct qv_class_lookup_t {
    qv_obj_t obj; // the instance, or null (class lookup)
    qstr attr;
    size_t slot_offset;
    qv_obj_t *dest;
    bool is_type; // the lookup is on a class itself
};
void qv_obj_class_lookup(qv_class_lookup_t *lookup, const qv_obj_type_t *type);
// Forgets every cached search result.
void qv_class_lookup_cache_clear();

// type(name, bases, dict).
qv_obj_t qv_obj_new_type(qstr name, qv_obj_t bases_tuple, qv_obj_t locals_dict);

// obj itself when its type is exactly native_type; the instance's native
// object when its class derives from native_type; QV_OBJ_NULL otherwise.
qv_obj_t qv_obj_cast_to_native_base(qv_obj_t self_in, const qv_obj_type_t *native_type);
// NotImplementedError while obj still holds the placeholder.
void qv_obj_assert_native_inited(qv_obj_t self_in);

qv_obj_t qv_obj_instance_make_new(const qv_obj_type_t *self, size_t n_args, size_t n_kw, const qv_obj_t *args);
void qv_obj_instance_attr(qv_obj_t self_in, qstr attr, qv_obj_t *dest);
// The load half of the attribute slot (dest comes in null).
void qv_obj_instance_load_attr(qv_obj_t self_in, qstr attr, qv_obj_t *dest);
qv_obj_t qv_obj_instance_call(qv_obj_t self_in, size_t n_args, size_t n_kw, const qv_obj_t *args);
qv_obj_t qv_obj_instance_getiter(qv_obj_t self_in, qv_obj_iter_buf_t *iter_buf);

inline bool qv_obj_is_instance_type(const qv_obj_type_t *type) {
    return (type->flags & QV_TYPE_FLAG_USER_CLASS) != 0;
}

// Whether obj is an instance of a class and attr is a name that its
// attribute function answers first (every object answers __class__ itself).
inline bool qv_obj_is_instance_attr(qv_obj_t obj, qstr attr) {
    return qv_obj_is_obj(obj) && qv_obj_is_instance_type(((const qv_obj_base_t *)QV_OBJ_TO_PTR(obj))->type) &&
           attr != QV_QSTR___class__;
}

// What the method load at a bytecode address found last on an instance: a
// bytecode function of the class's tables that binds to the instance,
// which holds while the class tables are unchanged (qv_class_dicts_version
// is still version) and the instance has no attribute of that name (checked
// at every use). Emptied with the class lookup cache when the version wraps.
struct qv_instance_method_hint_t {
    const qv_obj_type_t *type;
    qv_obj_t method;
    uint32_t version;
    qstr attr;
};
#define QV_INSTANCE_METHOD_HINT_BITS (7)
extern qv_instance_method_hint_t qv_instance_method_hints[1 << QV_INSTANCE_METHOD_HINT_BITS];

// Whether a store of attr into an instance of type may replace an existing
// instance attribute in place: the class has no accessors that would see it.
inline bool qv_obj_instance_store_is_plain(const qv_obj_type_t *type) {
    return qv_obj_is_instance_type(type) && !(type->flags & QV_TYPE_FLAG_SPECIAL_ACCESSORS);
}

extern const qv_obj_type_t qv_type_super;
extern const qv_obj_fun_builtin_fixed_t qv_builtin_isinstance_obj;
extern const qv_obj_fun_builtin_fixed_t qv_builtin_issubclass_obj;

// The getter, setter and deleter of a property (n_proxy is set to 3).
const qv_obj_t *qv_obj_property_get(qv_obj_t self_in, size_t *n_proxy);
