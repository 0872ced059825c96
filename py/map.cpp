// Hash maps and sets (see py/map.h).
#include "py/map.h"

#include <string.h>

#include "py/nlr.h"
#include "py/objstr.h"
#include "py/objtype.h"
#include "py/runtime.h"

// Hash-table sizes: each growth takes the next entry. Gaps widen roughly by
// half, and most entries are primes so that probe sequences spread.
static const uint16_t hash_allocation_sizes[] = {
    0,   2,   4,   6,   8,    10,   12,   17,   23,   29,   37,   47,   59,    73,    97,    127,   167,
    223, 293, 389, 521, 691,  919,  1223, 1627, 2161, 3229, 4831, 7243, 10861, 16273, 24407, 36607, 54907,
};
static_assert(QV_ARRAY_SIZE(hash_allocation_sizes) == 34);

size_t get_hash_alloc_greater_or_equal_to(size_t x) {
    for (uint16_t size : hash_allocation_sizes) {
        if (size >= x) {
            return size;
        }
    }
    // Beyond the table grow by half; a size that does not fit a word cannot
    // be allocated anyway.
    size_t size;
    if (__builtin_add_overflow(x, x / 2, &size)) {
        m_malloc_fail(SIZE_MAX);
    }
    return size | 1;
}

// ---- changes to class attribute tables -----------------------------------------------

uint32_t qv_class_dicts_version = 1;
uint32_t qv_class_dict_filter[QV_CLASS_DICT_FILTER_BITS / 32];

uint32_t qv_namespaces_version = 1;
uint32_t qv_namespace_filter[QV_CLASS_DICT_FILTER_BITS / 32];

static void filter_add(uint32_t *filter, const qv_map_t *map) {
    size_t bit = ((uintptr_t)map >> 4) & (QV_CLASS_DICT_FILTER_BITS - 1);
    filter[bit / 32] |= (uint32_t)1 << (bit % 32);
}

void qv_map_watch(const qv_map_t *map) {
    filter_add(qv_class_dict_filter, map);
    qv_map_changed();
}

void qv_map_watch_namespace(const qv_map_t *map) {
    filter_add(qv_namespace_filter, map);
}

void qv_map_watch_reset() {
    memset(qv_class_dict_filter, 0, sizeof(qv_class_dict_filter));
    memset(qv_namespace_filter, 0, sizeof(qv_namespace_filter));
    qv_map_changed();
    qv_map_namespace_changed();
}

void qv_map_namespace_changed() {
    if (++qv_namespaces_version == 0) {
        qv_global_name_cache_clear();
        qv_namespaces_version = 1;
    }
}

void qv_map_changed() {
    // Cached entries carry the version they were made at; once it wraps an
    // old entry could match again, so the cache is emptied then. 0 is never
    // a current version (it marks an empty entry).
    if (++qv_class_dicts_version == 0) {
        qv_class_lookup_cache_clear();
        qv_class_dicts_version = 1;
    }
}

// ---- maps ---------------------------------------------------------------------------

void qv_map_init(qv_map_t *map, size_t n) {
    // A new map at a watched address holds other keys than the dead one
    // that was watched there.
    qv_map_note_change(map);
    map->table = n == 0 ? nullptr : m_new0(qv_map_elem_t, n);
    map->alloc = n;
    map->used = 0;
    map->all_keys_are_qstrs = 1;
    map->is_fixed = 0;
    map->is_ordered = 0;
}

void qv_map_init_fixed_table(qv_map_t *map, size_t n, const qv_map_elem_t *table) {
    qv_map_note_change(map);
    map->alloc = n;
    map->used = n;
    map->all_keys_are_qstrs = 1;
    map->is_fixed = 1;
    map->is_ordered = 1;
    map->table = const_cast<qv_map_elem_t *>(table);
}

void qv_map_deinit(qv_map_t *map) {
    qv_map_note_change(map);
    if (!map->is_fixed) {
        m_free(map->table);
    }
    map->table = nullptr;
    map->used = 0;
    map->alloc = 0;
}

void qv_map_clear(qv_map_t *map) {
    qv_map_note_change(map);
    if (!map->is_fixed) {
        m_free(map->table);
    }
    map->all_keys_are_qstrs = 1;
    map->is_fixed = 0;
    map->used = 0;
    map->alloc = 0;
    map->table = nullptr;
}

// How hash tables hash their keys.
//
// Strings (qstrs, str and bytes objects) carry only an 8-bit hash, which is
// plenty for namespaces and attribute tables (maps whose keys are all qstrs,
// and small) but would pile every key of a large dict of strings onto at
// most 255 start positions and make each probe walk them all. So a table
// that holds other keys than qstrs, and every set, hashes the text itself
// into a wider hash (qv_str_full_hash, which heap strings remember). Equal
// strings (a qstr and a str object of the same text)
// hash alike in either mode; a table is rehashed whenever its mode changes.

static bool is_text_object(qv_obj_t key) {
    return qv_obj_is_type(key, &qv_type_str) || qv_obj_is_type(key, &qv_type_bytes);
}

// Whether hashing key may run Python code (a class's __hash__, or one of a
// tuple's items): small integers, strings and numbers hash natively.
QV_ALWAYSINLINE static bool hash_may_call_python(qv_obj_t key) {
    if (!qv_obj_is_obj(key)) {
        return false;
    }
    const qv_obj_type_t *type = qv_obj_get_type(key);
    return type != &qv_type_str && type != &qv_type_bytes && type != &qv_type_int && type != &qv_type_float;
}

// The generic hash, which runs a class's __hash__ for an instance (out of
// line: the common keys hash in line).
QV_NOINLINE static size_t generic_hash(qv_obj_t key) {
    return (size_t)QV_OBJ_SMALL_INT_VALUE(qv_unary_op(QV_UNARY_OP_HASH, key));
}

// The hashes of keys. ran_python becomes true when the hash may have run
// Python code (a __hash__), which may change the map being probed.
static inline size_t wide_hash(qv_obj_t key, bool &ran_python) {
    if (qv_obj_is_small_int(key)) {
        return (size_t)QV_OBJ_SMALL_INT_VALUE(key); // what the generic hash gives
    }
    if (qv_obj_is_qstr(key) || is_text_object(key)) {
        return qv_str_full_hash(key); // a heap string remembers it
    }
    ran_python = hash_may_call_python(key);
    return generic_hash(key);
}

static inline size_t wide_hash(qv_obj_t key) {
    bool ignored = false;
    return wide_hash(key, ignored);
}

static inline size_t map_hash(qv_obj_t key, bool qstr_only, bool &ran_python) {
    if (qstr_only) {
        // The stored byte; a str object's hash field holds the same value.
        if (qv_obj_is_qstr(key)) {
            return qstr_hash(QV_OBJ_QSTR_VALUE(key));
        }
        ran_python = hash_may_call_python(key);
        return generic_hash(key);
    }
    return wide_hash(key, ran_python);
}

static inline size_t map_hash(qv_obj_t key, bool qstr_only) {
    bool ignored = false;
    return map_hash(key, qstr_only, ignored);
}

// A growth builds the new table beside the old one, which stays in place and
// whole until the new one is done: a key's __hash__ (Python code) that reads
// or changes the map sees it as it was. Such a change is an error, as during
// an iteration, for the keys placed no longer describe the table: it is
// found by a copy of the old table, taken before the first call out.
template <typename Slot, typename Changed>
static void growth_check_unchanged(const Slot *table, size_t alloc, const Slot *copy, Changed changed,
                                   qv_rom_error_text_t message) {
    if (changed() || memcmp(copy, table, alloc * sizeof(Slot)) != 0) {
        qv_raise_RuntimeError(message);
    }
}

// Re-places every key in a new zeroed table of new_alloc slots, hashed for
// the qstr flag the keys present give (or by full hashes when wide).
static void map_rehash_to(qv_map_t *map, size_t new_alloc, bool wide) {
    qv_map_elem_t *old_table = map->table;
    size_t old_alloc = map->alloc;
    size_t old_used = map->used;
    bool qstr_only = !wide;
    for (size_t i = 0; i < old_alloc && qstr_only; ++i) {
        qv_obj_t key = old_table[i].key;
        if (key != QV_OBJ_NULL && key != QV_OBJ_SENTINEL && !qv_obj_is_qstr(key)) {
            qstr_only = false;
        }
    }
    auto changed = [=]() { return map->table != old_table || map->alloc != old_alloc || map->used != old_used; };
    qv_rom_error_text_t message = QV_ERROR_TEXT("dictionary changed size during iteration");
    qv_map_elem_t *new_table = m_new0(qv_map_elem_t, new_alloc);
    qv_map_elem_t *copy = nullptr;
    for (size_t i = 0; i < old_alloc; ++i) {
        qv_map_elem_t elem = old_table[i];
        if (elem.key == QV_OBJ_NULL || elem.key == QV_OBJ_SENTINEL) {
            continue;
        }
        // The wide hash's cases in line, so that only the generic one (which
        // may run a __hash__) asks whether the key is a Python object.
        qv_obj_t key = elem.key;
        size_t hash;
        if (qstr_only) {
            hash = qstr_hash(QV_OBJ_QSTR_VALUE(key));
        } else if (qv_obj_is_small_int(key)) {
            hash = (size_t)QV_OBJ_SMALL_INT_VALUE(key);
        } else if (qv_obj_is_qstr(key) || is_text_object(key)) {
            hash = qv_str_full_hash(key);
        } else if (QV_UNLIKELY(hash_may_call_python(key))) {
            if (copy == nullptr) {
                copy = m_new(qv_map_elem_t, old_alloc);
                memcpy(copy, old_table, old_alloc * sizeof(qv_map_elem_t));
            }
            hash = generic_hash(key);
            if (changed()) {
                qv_raise_RuntimeError(message); // the old table may be gone
            }
        } else {
            hash = generic_hash(key);
        }
        size_t pos = hash % new_alloc;
        while (new_table[pos].key != QV_OBJ_NULL) {
            pos = pos + 1 == new_alloc ? 0 : pos + 1;
        }
        new_table[pos] = elem;
    }
    if (copy != nullptr) {
        growth_check_unchanged(old_table, old_alloc, copy, changed, message);
        m_free(copy);
    }
    map->table = new_table;
    map->alloc = new_alloc;
    map->used = old_used;
    map->all_keys_are_qstrs = qstr_only;
    m_free(old_table);
}

// Tables below this size fill up completely before they grow (a probe of
// them is short anyway); from it up they keep a fifth of their slots free.
#define HASH_LOAD_RULE_MIN_ALLOC (17)

// Whether a table of alloc slots with used keys has room for one more key
// without growing.
static inline bool hash_table_has_room(size_t alloc, size_t used) {
    return alloc < HASH_LOAD_RULE_MIN_ALLOC || (used + 1) * 5 <= alloc * 4;
}

// After a slot became empty: deleted slots just before it end no probe that
// the empty slot would not end, so they become empty too.
template <typename Slot, typename IsDeleted, typename Empty>
static void empty_deleted_run_before(Slot *table, size_t alloc, size_t pos, IsDeleted is_deleted, Empty empty) {
    for (size_t n = 1; n < alloc; ++n) {
        size_t prev = pos == 0 ? alloc - 1 : pos - 1;
        if (!is_deleted(table[prev])) {
            return;
        }
        empty(table[prev]);
        pos = prev;
    }
}

static void map_slot_emptied(qv_map_t *map, size_t pos) {
    empty_deleted_run_before(
        map->table, map->alloc, pos, [](const qv_map_elem_t &e) { return e.key == QV_OBJ_SENTINEL; },
        [](qv_map_elem_t &e) { e.key = QV_OBJ_NULL; });
}

// The size a growing table takes. Small ones step through the sequence;
// from HASH_LOAD_RULE_MIN_ALLOC on a table makes room for twice its keys,
// since every growth hashes every key again and the sizes there rise by only
// a third a step.
static size_t grown_alloc(size_t alloc, size_t used) {
    size_t want = alloc + 1;
    if (alloc >= HASH_LOAD_RULE_MIN_ALLOC && used * 2 > want) {
        want = used * 2;
    }
    return get_hash_alloc_greater_or_equal_to(want);
}

void qv_map_rehash(qv_map_t *map) {
    map_rehash_to(map, grown_alloc(map->alloc, map->used), false);
}

// Text and length of a qstr or a str/bytes object.
static inline const byte *text_of(qv_obj_t o, size_t *len) {
    if (qv_obj_is_qstr(o)) {
        return qstr_data(QV_OBJ_QSTR_VALUE(o), len);
    }
    const qv_obj_str_t *s = QV_OBJ_TO_PTR(o);
    *len = s->len;
    return s->data;
}

// The 8-bit string hash of a str value, or 0 when it is not known.
static inline size_t short_hash_of(qv_obj_t o) {
    if (qv_obj_is_qstr(o)) {
        return qstr_hash(QV_OBJ_QSTR_VALUE(o));
    }
    return ((const qv_obj_str_t *)QV_OBJ_TO_PTR(o))->hash & 0xFF; // the low byte, as py/objstr.h keeps it
}

// Equality of keys with the common string cases decided here: the probes of
// a busy table compare many keys. Two strings differ at once when their
// lengths or their known hashes do.
static bool keys_equal(qv_obj_t a, qv_obj_t b) {
    bool a_str = qv_obj_is_qstr(a) || qv_obj_is_type(a, &qv_type_str);
    bool b_str = qv_obj_is_qstr(b) || qv_obj_is_type(b, &qv_type_str);
    if (a_str && b_str) {
        size_t a_len, b_len;
        const byte *a_data = text_of(a, &a_len), *b_data = text_of(b, &b_len);
        if (a_len != b_len) {
            return false;
        }
        size_t a_hash = short_hash_of(a), b_hash = short_hash_of(b);
        if (a_hash != b_hash && a_hash != 0 && b_hash != 0) {
            return false;
        }
        return memcmp(a_data, b_data, a_len) == 0;
    }
    return qv_obj_equal(a, b);
}

// Distinct words that are certainly distinct keys: two small integers (one
// value has one word), two qstrs (one text has one number), or two heap
// strings whose lengths or known hashes differ (the common miss in a table
// of strings, decided here without a call).
static inline bool words_differ_as_keys(qv_obj_t a, qv_obj_t b) {
    if ((a & b & 1) != 0 || (qv_obj_is_qstr(a) && qv_obj_is_qstr(b))) {
        return true;
    }
    if (!qv_obj_is_type(a, &qv_type_str) || !qv_obj_is_type(b, &qv_type_str)) {
        return false;
    }
    const qv_obj_str_t *sa = (const qv_obj_str_t *)QV_OBJ_TO_PTR(a), *sb = (const qv_obj_str_t *)QV_OBJ_TO_PTR(b);
    size_t ha = sa->hash & 0xFF, hb = sb->hash & 0xFF;
    return sa->len != sb->len || (ha != hb && ha != 0 && hb != 0);
}

// A key's hash in the other mode of a table. Only strings hash by mode (the
// stored byte, or the full hash); every other key's hash is the same in both,
// so it is not asked again (its __hash__ may run Python code that changes
// the mode back, for ever).
static size_t rehash_for_mode(qv_obj_t key, size_t hash, bool qstr_only) {
    return qv_obj_is_qstr(key) || is_text_object(key) ? map_hash(key, qstr_only) : hash;
}

// The full comparison of a hash probe, which may run Python code (a key's
// __eq__) that changes the table under the probe, even frees it: then the
// answer is KEY_TABLE_CHANGED, for the probe to start again (every slot
// pointer and index it holds may be stale).
enum probe_match_t { KEY_DIFFERENT, KEY_EQUAL, KEY_TABLE_CHANGED };
static inline probe_match_t probe_keys_equal(const qv_map_elem_t *slot, qv_obj_t key, const qv_map_t *map) {
    const qv_map_elem_t *table = map->table;
    size_t alloc = map->alloc;
    qv_obj_t slot_key = slot->key;
    bool equal = keys_equal(slot_key, key);
    if (map->table != table || map->alloc != alloc || slot->key != slot_key) {
        return KEY_TABLE_CHANGED;
    }
    return equal ? KEY_EQUAL : KEY_DIFFERENT;
}

// How a slot's key compares with the key looked up: by identity, and
// unless only identity counts, by equality. Equality may run Python code (a
// key's __eq__) that changes the table under the probe, even frees it:
// then the answer is TABLE_CHANGED and the probe starts again, as every
// slot pointer and index it holds may be stale. (A table is the same when
// its storage, size and the slot's key are; a key moved or added in place
// leaves a probe that goes on correct.)
enum key_match_t { KEY_DIFFERS, KEY_MATCHES, TABLE_CHANGED };

template <typename Table>
static inline bool table_changed(const Table *table, size_t alloc, qv_obj_t slot_key, Table *const *table_now,
                                 const size_t *alloc_now, const qv_obj_t *slot_key_now) {
    return *table_now != table || *alloc_now != alloc || *slot_key_now != slot_key;
}

template <typename Table>
static inline key_match_t match_key(const Table *table, size_t alloc, qv_obj_t slot_key, qv_obj_t key,
                                    bool compare_only_ptrs, Table *const *table_now, const size_t *alloc_now,
                                    const qv_obj_t *slot_key_now) {
    if (slot_key == key) {
        return KEY_MATCHES;
    }
    if (compare_only_ptrs || words_differ_as_keys(slot_key, key)) {
        return KEY_DIFFERS;
    }
    bool equal = keys_equal(slot_key, key);
    if (table_changed(table, alloc, slot_key, table_now, alloc_now, slot_key_now)) {
        return TABLE_CHANGED;
    }
    return equal ? KEY_MATCHES : KEY_DIFFERS;
}

static qv_map_elem_t *ordered_lookup(qv_map_t *map, qv_obj_t key, qv_map_lookup_kind_t lookup_kind,
                                     bool compare_only_ptrs) {
restart:
    for (size_t i = 0; i < map->used; ++i) {
        qv_map_elem_t *table = map->table;
        size_t used = map->used;
        key_match_t match =
            match_key(table, map->alloc, table[i].key, key, compare_only_ptrs, &map->table, &map->alloc, &table[i].key);
        if (match == TABLE_CHANGED || map->used != used) {
            goto restart;
        }
        if (match == KEY_DIFFERS) {
            continue;
        }
        qv_map_elem_t *elem = &table[i];
        if (lookup_kind & QV_MAP_LOOKUP_REMOVE_IF_FOUND) {
            // Close the gap; the removed value goes to the first unused slot
            // for the caller to read.
            qv_obj_t value = elem->value;
            map->used--;
            memmove(elem, elem + 1, (used - i - 1) * sizeof(qv_map_elem_t));
            elem = &map->table[map->used];
            elem->key = QV_OBJ_NULL;
            elem->value = value;
        }
        return elem;
    }
    if (!(lookup_kind & QV_MAP_LOOKUP_ADD_IF_NOT_FOUND)) {
        return nullptr;
    }
    if (map->used == map->alloc) {
        size_t new_alloc = map->alloc + 4;
        map->table = m_renew(qv_map_elem_t, map->table, map->alloc, new_alloc);
        memset(map->table + map->alloc, 0, (new_alloc - map->alloc) * sizeof(qv_map_elem_t));
        map->alloc = new_alloc;
    }
    qv_map_elem_t *elem = &map->table[map->used++];
    elem->key = key;
    elem->value = QV_OBJ_NULL;
    if (!qv_obj_is_qstr(key)) {
        map->all_keys_are_qstrs = 0;
    }
    return elem;
}

static inline qv_map_elem_t *map_lookup(qv_map_t *map, qv_obj_t key, qv_map_lookup_kind_t lookup_kind);

qv_map_elem_t *qv_map_lookup(qv_map_t *map, qv_obj_t key, qv_map_lookup_kind_t lookup_kind) {
    qv_map_elem_t *elem = map_lookup(map, key, (qv_map_lookup_kind_t)(lookup_kind & ~QV_MAP_LOOKUP_UNWATCHED));
    // Noted once the lookup is done: comparing keys may run Python code,
    // whose own lookups must not be cached as if the map were unchanged.
    // (A lookup that raises has left the map as it was.)
    if (lookup_kind != QV_MAP_LOOKUP && !(lookup_kind & QV_MAP_LOOKUP_UNWATCHED)) {
        qv_map_note_change(map);
    }
    return elem;
}

static inline qv_map_elem_t *map_lookup(qv_map_t *map, qv_obj_t key, qv_map_lookup_kind_t lookup_kind) {
    QV_ASSERT(!map->is_fixed || lookup_kind == QV_MAP_LOOKUP);
    bool adding = lookup_kind & QV_MAP_LOOKUP_ADD_IF_NOT_FOUND;

    bool compare_only_ptrs = map->all_keys_are_qstrs;
    if (compare_only_ptrs && !qv_obj_is_qstr(key)) {
        if (qv_obj_is_type(key, &qv_type_str) || map->is_fixed) {
            // A str object may equal a stored qstr: compare in full (it is
            // not interned for the lookup). Constant tables carry the flag
            // whatever their keys (errno's table maps numbers to names), so
            // for them it says nothing about other keys.
            compare_only_ptrs = false;
        } else if (!adding) {
            // Only qstrs are present, so no other key can be.
            return nullptr;
        }
    }

    if (map->is_ordered) {
        return ordered_lookup(map, key, lookup_kind, compare_only_ptrs);
    }

    if (map->alloc == 0) {
        if (!adding) {
            return nullptr;
        }
        qv_map_rehash(map);
    }

    bool hashed_qstr_mode = map->all_keys_are_qstrs;
    bool settle = false; // set when Python code ran: the map may have changed
    size_t hash = map_hash(key, hashed_qstr_mode, settle);
    for (;;) {
        if (QV_UNLIKELY(settle)) {
            // A __hash__, or a key comparison, ran Python code, which may
            // have changed the map under the lookup (emptied it, changed its
            // mode): settle it before probing again. The key's hash stays
            // unless the mode changed.
            settle = false;
            if (map->all_keys_are_qstrs != hashed_qstr_mode) {
                hashed_qstr_mode = map->all_keys_are_qstrs;
                compare_only_ptrs = hashed_qstr_mode && !qv_obj_is_type(key, &qv_type_str);
                hash = rehash_for_mode(key, hash, hashed_qstr_mode);
            }
            if (map->alloc == 0) {
                if (!adding) {
                    return nullptr;
                }
                qv_map_rehash(map);
            }
        }
        qv_map_elem_t *const table = map->table;
        const size_t alloc = map->alloc;
        size_t pos = hash % alloc;
        size_t start_pos = pos;
        qv_map_elem_t *avail_slot = nullptr;
        qv_map_elem_t *slot;
        do {
            slot = &table[pos];
            if (slot->key == QV_OBJ_NULL) {
                if (!adding) {
                    return nullptr;
                }
                if (avail_slot == nullptr) {
                    avail_slot = slot;
                }
                break;
            }
            if (slot->key == QV_OBJ_SENTINEL) {
                if (avail_slot == nullptr) {
                    avail_slot = slot;
                }
            } else if (slot->key == key) {
                goto found;
            } else if (!compare_only_ptrs && !words_differ_as_keys(slot->key, key)) {
                probe_match_t match = probe_keys_equal(slot, key, map);
                if (match == KEY_EQUAL) {
                    goto found;
                }
                if (QV_UNLIKELY(match == KEY_TABLE_CHANGED)) {
                    settle = true;
                    break;
                }
            }
            pos = pos + 1 == alloc ? 0 : pos + 1; // no division in the probe loop
        } while (pos != start_pos);
        if (settle) {
            continue;
        }

        if (!adding) {
            return nullptr;
        }
        if (map->all_keys_are_qstrs && !qv_obj_is_qstr(key)) {
            // The first other key: the table leaves the qstr-only mode, so
            // the keys present are re-placed by their full hashes.
            if (map->used != 0) {
                size_t new_alloc = avail_slot != nullptr ? alloc : get_hash_alloc_greater_or_equal_to(alloc + 1);
                map_rehash_to(map, new_alloc, true);
            }
            map->all_keys_are_qstrs = 0;
            hashed_qstr_mode = false;
            hash = rehash_for_mode(key, hash, false);
            compare_only_ptrs = false;
            continue;
        }
        if (avail_slot != nullptr && !hash_table_has_room(alloc, map->used)) {
            avail_slot = nullptr; // grow first, below
        }
        if (avail_slot != nullptr) {
            avail_slot->key = key;
            avail_slot->value = QV_OBJ_NULL;
            map->used++;
            if (!qv_obj_is_qstr(key)) {
                map->all_keys_are_qstrs = 0;
            }
            return avail_slot;
        }
        // Every slot is filled, or too many: grow and probe the new table,
        // whose mode follows the keys present (all qstrs, or not).
        qv_map_rehash(map);
        if (map->all_keys_are_qstrs != hashed_qstr_mode) {
            hashed_qstr_mode = map->all_keys_are_qstrs;
            compare_only_ptrs = hashed_qstr_mode && !qv_obj_is_type(key, &qv_type_str);
            hash = rehash_for_mode(key, hash, hashed_qstr_mode);
        }
        continue;
    found:
        if (lookup_kind & QV_MAP_LOOKUP_REMOVE_IF_FOUND) {
            // The value stays for the caller; a slot followed by an empty one
            // ends no longer probe and can be emptied.
            map->used--;
            if (map->table[(pos + 1) % map->alloc].key == QV_OBJ_NULL) {
                slot->key = QV_OBJ_NULL;
                map_slot_emptied(map, pos);
            } else {
                slot->key = QV_OBJ_SENTINEL;
            }
        }
        return slot;
    }
}

// Up to this many slots a plain qstr lookup scans the table instead of
// hashing (an instance's attributes, a small class).
#define QV_MAP_SCAN_MAX_ALLOC (8)

qv_map_elem_t *qv_map_lookup_qstr(qv_map_t *map, qstr q) {
    qv_obj_t key = QV_OBJ_NEW_QSTR(q);
    if (!map->all_keys_are_qstrs) {
        return qv_map_lookup(map, key, QV_MAP_LOOKUP);
    }
    // With only qstrs present (or a constant table: its flag says so for
    // qstr keys), the key is compared by identity alone.
    qv_map_elem_t *table = map->table;
    if (map->is_ordered) {
        for (qv_map_elem_t *elem = table, *top = table + map->used; elem < top; ++elem) {
            if (elem->key == key) {
                return elem;
            }
        }
        return nullptr;
    }
    size_t alloc = map->alloc;
    if (alloc <= QV_MAP_SCAN_MAX_ALLOC) {
        // A small table is quicker to scan whole than to hash into: keys
        // are unique, so the one slot holding key is the answer.
        for (qv_map_elem_t *elem = table, *top = table + alloc; elem < top; ++elem) {
            if (elem->key == key) {
                return elem;
            }
        }
        return nullptr;
    }
    size_t pos = qstr_hash(q) % alloc;
    for (size_t n = alloc; n != 0; --n) {
        qv_obj_t slot_key = table[pos].key;
        if (slot_key == key) {
            return &table[pos];
        }
        if (slot_key == QV_OBJ_NULL) {
            return nullptr;
        }
        pos = pos + 1 == alloc ? 0 : pos + 1;
    }
    return nullptr;
}

// Answers of constant tables: (table, qstr) -> slot + 1, or 0 for absent.
// Both the tables and the numbers of the constant qstrs (the only ones such
// a table can hold) are fixed for the firmware's life, so an entry never
// goes stale and survives soft reboots.
struct const_lookup_entry_t {
    const qv_map_t *map;
    uint16_t q;
    uint16_t slot_plus_one;
};
#define CONST_LOOKUP_CACHE_BITS (8)
static const_lookup_entry_t const_lookup_cache[1 << CONST_LOOKUP_CACHE_BITS];
static_assert(QV_QSTRnumber_of <= UINT16_MAX && 1u << 16 > 54907, "qstrs and slots fit the entries");

const qv_map_elem_t *qv_map_lookup_const_qstr(const qv_map_t *map, qstr q) {
    QV_ASSERT(map->is_fixed);
    if (q >= QV_QSTRnumber_of) {
        return nullptr; // a name made at run time is in no constant table
    }
    uint32_t hash = (uint32_t)(((uintptr_t)map >> 2) ^ q) * 2654435761u;
    const_lookup_entry_t *entry = &const_lookup_cache[hash >> (32 - CONST_LOOKUP_CACHE_BITS)];
    if (entry->map != map || entry->q != q) {
        const qv_map_elem_t *elem = qv_map_lookup_qstr(const_cast<qv_map_t *>(map), q);
        *entry = {map, (uint16_t)q, (uint16_t)(elem == nullptr ? 0 : elem - map->table + 1)};
    }
    return entry->slot_plus_one == 0 ? nullptr : &map->table[entry->slot_plus_one - 1];
}

// ---- sets -----------------------------------------------------------------------------

void qv_set_init(qv_set_t *set, size_t n) {
    set->table = n == 0 ? nullptr : m_new0(qv_obj_t, n);
    set->alloc = n;
    set->used = 0;
}

// Empties a removed key's slot when the next slot is empty (and the deleted
// run before it), else marks it deleted.
static void set_remove_slot(qv_set_t *set, size_t pos) {
    if (set->table[(pos + 1) % set->alloc] != QV_OBJ_NULL) {
        set->table[pos] = QV_OBJ_SENTINEL;
        return;
    }
    set->table[pos] = QV_OBJ_NULL;
    empty_deleted_run_before(
        set->table, set->alloc, pos, [](qv_obj_t k) { return k == QV_OBJ_SENTINEL; },
        [](qv_obj_t &k) { k = QV_OBJ_NULL; });
}

static size_t set_hash(qv_obj_t key) {
    return wide_hash(key);
}

void qv_set_rehash(qv_set_t *set) {
    qv_obj_t *old_table = set->table;
    size_t old_alloc = set->alloc;
    size_t old_used = set->used;
    auto changed = [=]() { return set->table != old_table || set->alloc != old_alloc || set->used != old_used; };
    qv_rom_error_text_t message = QV_ERROR_TEXT("Set changed size during iteration");
    size_t new_alloc = grown_alloc(old_alloc, old_used);
    qv_obj_t *new_table = m_new0(qv_obj_t, new_alloc);
    qv_obj_t *copy = nullptr;
    for (size_t i = 0; i < old_alloc; ++i) {
        qv_obj_t key = old_table[i];
        if (key == QV_OBJ_NULL || key == QV_OBJ_SENTINEL) {
            continue;
        }
        if (QV_UNLIKELY(hash_may_call_python(key)) && copy == nullptr) {
            copy = m_new(qv_obj_t, old_alloc);
            memcpy(copy, old_table, old_alloc * sizeof(qv_obj_t));
        }
        size_t pos = set_hash(key) % new_alloc;
        if (copy != nullptr && changed()) {
            qv_raise_RuntimeError(message); // the old table may be gone
        }
        while (new_table[pos] != QV_OBJ_NULL) {
            pos = pos + 1 == new_alloc ? 0 : pos + 1;
        }
        new_table[pos] = key;
    }
    if (copy != nullptr) {
        growth_check_unchanged(old_table, old_alloc, copy, changed, message);
        m_free(copy);
    }
    set->table = new_table;
    set->alloc = new_alloc;
    set->used = old_used;
    m_free(old_table);
}

qv_obj_t qv_set_lookup(qv_set_t *set, qv_obj_t key, qv_map_lookup_kind_t lookup_kind) {
    bool adding = lookup_kind & QV_MAP_LOOKUP_ADD_IF_NOT_FOUND;
    if (set->alloc == 0 && !adding) {
        return QV_OBJ_NULL;
    }
    // Before the table is looked at: a __hash__ may change the set.
    size_t hash = set_hash(key);
    for (;;) {
        if (set->alloc == 0) {
            if (!adding) {
                return QV_OBJ_NULL;
            }
            qv_set_rehash(set);
        }
        qv_obj_t *const table = set->table;
        const size_t alloc = set->alloc;
        size_t pos = hash % alloc;
        size_t start_pos = pos;
        qv_obj_t *avail_slot = nullptr;
        bool changed = false;
        do {
            qv_obj_t *slot = &table[pos];
            if (*slot == QV_OBJ_NULL) {
                if (!adding) {
                    return QV_OBJ_NULL;
                }
                if (avail_slot == nullptr) {
                    avail_slot = slot;
                }
                break;
            }
            if (*slot == QV_OBJ_SENTINEL) {
                if (avail_slot == nullptr) {
                    avail_slot = slot;
                }
            } else {
                key_match_t match = match_key(table, alloc, *slot, key, false, &set->table, &set->alloc, slot);
                if (match == TABLE_CHANGED) {
                    changed = true;
                    break;
                }
                if (match == KEY_MATCHES) {
                    qv_obj_t found = *slot;
                    if (lookup_kind & QV_MAP_LOOKUP_REMOVE_IF_FOUND) {
                        set->used--;
                        set_remove_slot(set, pos);
                    }
                    return found;
                }
            }
            pos = pos + 1 == alloc ? 0 : pos + 1;
        } while (pos != start_pos);
        if (changed) {
            continue;
        }

        if (!adding) {
            return QV_OBJ_NULL;
        }
        if (avail_slot != nullptr && hash_table_has_room(alloc, set->used)) {
            *avail_slot = key;
            set->used++;
            return key;
        }
        qv_set_rehash(set);
    }
}

qv_obj_t qv_set_remove_first(qv_set_t *set) {
    for (size_t pos = 0; pos < set->alloc; ++pos) {
        qv_obj_t key = set->table[pos];
        if (key != QV_OBJ_NULL && key != QV_OBJ_SENTINEL) {
            set_remove_slot(set, pos);
            set->used--;
            return key;
        }
    }
    return QV_OBJ_NULL;
}

void qv_set_clear(qv_set_t *set) {
    m_free(set->table);
    set->alloc = 0;
    set->used = 0;
    set->table = nullptr;
}
