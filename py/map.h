// Hash maps, sets and dictionaries: the operations (the records are in
// py/obj.h).
//
// One table structure serves module globals, attribute tables, keyword maps,
// constant method tables and dict objects. Two forms:
// - hash table: open addressing, linear probing from hash mod alloc. A slot's
//   key is QV_OBJ_NULL (never used: ends a probe), QV_OBJ_SENTINEL (deleted:
//   probing continues; reusable) or a key. The table grows through the size
//   sequence when an insertion finds every slot filled or deleted, and, from
//   17 slots up, when a new key would fill more than four fifths of it: a
//   nearly full table makes every failed lookup probe most of it. From 17
//   slots up a growth skips to the first size with room for twice the keys.
// - keys compare by identity first; two small integers or two qstrs that
//   differ are different keys; strings of different lengths or known hashes
//   differ without a byte comparison.
// - ordered array (is_ordered): entries 0 .. used - 1 in insertion order,
//   searched linearly; grows by 4 entries. Constant tables are ordered and
//   fixed (plain lookups only).
// With all_keys_are_qstrs set, a qstr key is compared by word identity and
// hashed with its stored qstr hash; a str object key still compares fully;
// any other key cannot be present.
//
// Hashing or comparing a key may run Python code; that code must not modify
// the map being searched.
#pragma once

#include "py/obj.h"

enum qv_map_lookup_kind_t {
    QV_MAP_LOOKUP = 0,
    QV_MAP_LOOKUP_ADD_IF_NOT_FOUND = 1,
    QV_MAP_LOOKUP_REMOVE_IF_FOUND = 2,
    QV_MAP_LOOKUP_ADD_IF_NOT_FOUND_OR_REMOVE_IF_FOUND = 3, // sets only
};

// The first size of the growth sequence that is at least x.
size_t get_hash_alloc_greater_or_equal_to(size_t x);

void qv_map_init(qv_map_t *map, size_t n);
void qv_map_init_fixed_table(qv_map_t *map, size_t n, const qv_map_elem_t *table);
void qv_map_deinit(qv_map_t *map);
void qv_map_clear(qv_map_t *map);
// Added elements have value QV_OBJ_NULL for the caller to fill. A removed
// element still holds its value: read it, then store QV_OBJ_NULL into it.
qv_map_elem_t *qv_map_lookup(qv_map_t *map, qv_obj_t key, qv_map_lookup_kind_t lookup_kind);
void qv_map_rehash(qv_map_t *map);
// The same as qv_map_lookup(map, QV_OBJ_NEW_QSTR(q), QV_MAP_LOOKUP), quicker
// for the namespaces and attribute tables that hold only qstrs.
qv_map_elem_t *qv_map_lookup_qstr(qv_map_t *map, qstr q);
// The same for a constant table in read-only memory (a built-in type's
// methods, a built-in module's globals), whose answers never change and are
// remembered. Only for tables that are constant for the firmware's life.
const qv_map_elem_t *qv_map_lookup_const_qstr(const qv_map_t *map, qstr q);

// A filled slot index of a map is "live": neither NULL nor SENTINEL key.
inline bool qv_map_slot_is_filled(const qv_map_t *map, size_t pos) {
    return map->table[pos].key != QV_OBJ_NULL && map->table[pos].key != QV_OBJ_SENTINEL;
}

// ---- changes to class attribute tables ------------------------------------------
//
// The class lookup cache (py/objtype.cpp) holds results for as long as
// qv_class_dicts_version is unchanged. Every change to a map that may be a
// class's attribute table bumps it: each lookup that adds, removes or hands
// out an element to store into, each clear, and each modifying dict method
// (they all pass qv_ensure_not_fixed). Which maps may be is a filter of map
// address bits, set by qv_map_watch when a class takes the map: a clear bit
// is never wrong, a set bit may be a false alarm that costs one extra bump.
// The filter is cleared at the start of each run (the heap is new).
#define QV_CLASS_DICT_FILTER_BITS (1024)
extern uint32_t qv_class_dicts_version;
extern uint32_t qv_class_dict_filter[QV_CLASS_DICT_FILTER_BITS / 32];
void qv_map_watch(const qv_map_t *map);
void qv_map_watch_reset();
void qv_map_changed(); // bumps the version unconditionally

// Module namespaces are watched the same way, with a filter and a version
// of their own, for the global-name cache (py/runtime.cpp): the version
// changes with every change to a map that may be a namespace the cache has
// answered from (qv_map_watch_namespace).
extern uint32_t qv_namespaces_version;
extern uint32_t qv_namespace_filter[QV_CLASS_DICT_FILTER_BITS / 32];
void qv_map_watch_namespace(const qv_map_t *map);
void qv_map_namespace_changed(); // bumps that version unconditionally

inline bool qv_map_filter_has(const uint32_t *filter, const qv_map_t *map) {
    size_t bit = ((uintptr_t)map >> 4) & (QV_CLASS_DICT_FILTER_BITS - 1);
    return (filter[bit / 32] >> (bit % 32)) & 1;
}

inline void qv_map_note_change(const qv_map_t *map) {
    if (qv_map_filter_has(qv_class_dict_filter, map)) {
        qv_map_changed();
    }
    if (qv_map_filter_has(qv_namespace_filter, map)) {
        qv_map_namespace_changed();
    }
}

// qv_map_lookup for a map that is never a class's table nor a namespace (an
// instance's attributes): no change note.
#define QV_MAP_LOOKUP_UNWATCHED (4) // a flag of the lookup kind, for map.cpp only
inline qv_map_elem_t *qv_map_lookup_unwatched(qv_map_t *map, qv_obj_t key, qv_map_lookup_kind_t lookup_kind) {
    return qv_map_lookup(map, key, (qv_map_lookup_kind_t)(lookup_kind | QV_MAP_LOOKUP_UNWATCHED));
}

void qv_set_init(qv_set_t *set, size_t n);
// Kind bit 0 adds when absent, bit 1 removes when present (both toggle);
// returns the key found or added, or QV_OBJ_NULL.
qv_obj_t qv_set_lookup(qv_set_t *set, qv_obj_t key, qv_map_lookup_kind_t lookup_kind);
void qv_set_rehash(qv_set_t *set);
qv_obj_t qv_set_remove_first(qv_set_t *set); // QV_OBJ_NULL when empty
void qv_set_clear(qv_set_t *set);

// ---- dict and OrderedDict (py/objdict.cpp) -----------------------------------------

qv_obj_t qv_obj_new_dict(size_t n_args);
void qv_obj_dict_init(qv_obj_dict_t *dict, size_t n_args);
size_t qv_obj_dict_len(qv_obj_t self_in);
qv_obj_t qv_obj_dict_get(qv_obj_t self_in, qv_obj_t index); // KeyError when absent
qv_obj_t qv_obj_dict_store(qv_obj_t self_in, qv_obj_t key, qv_obj_t value);
qv_obj_t qv_obj_dict_delete(qv_obj_t self_in, qv_obj_t key); // KeyError when absent
qv_obj_t qv_obj_dict_copy(qv_obj_t self_in);
inline qv_map_t *qv_obj_dict_get_map(qv_obj_t dict) {
    qv_obj_dict_t *d = QV_OBJ_TO_PTR(dict);
    return &d->map;
}
// A pointer object whose type's make_new is the dictionary constructor.
bool qv_obj_is_dict_or_ordereddict(qv_obj_t o);
// TypeError when the dictionary is a constant table.
void qv_ensure_not_fixed(const qv_obj_dict_t *dict);
// The next filled slot from *cur (updated past it), or null at the end.
qv_map_elem_t *dict_iter_next(qv_obj_dict_t *dict, size_t *cur);

// The dictionary views.
extern const qv_obj_type_t qv_type_dict_view;
