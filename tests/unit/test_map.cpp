// Hash maps and sets: random insert/lookup/delete workloads on every map
// form against a model, slot reuse, growth, the qstr fast path, and the
// failure paths (a raising hash during a rehash, no memory for growth).
#include <map>
#include <random>
#include <set>
#include <string>

#include "tests/unit/errors_test_env.h"

namespace {

// Drives the hash map and set functions directly and compares their results, and often the raw
// table slots, with a model or with a layout worked out by hand. The random workloads pick keys by
// index from an array built once by make_keys, so the model only tracks indices. A single lookup
// function finds, adds or removes depending on its kind argument: after an add the caller fills in
// the value, and after a remove the element still holds the old value for the caller. Tests that
// need a raising hash share the hash_armed switch, which must be off whenever such a key is to be
// hashed normally.
class MapTest : public ErrorsHeapTest {};

// Shortens small-int objects. They compare equal with == when their numbers are equal, which the
// assertions on stored values rely on.
#define I(v) QV_OBJ_NEW_SMALL_INT(v)

// A key type whose hash raises while armed (and which has no equality of its
// own, so keys compare by identity).
bool hash_armed = false;
// Answers only the hash request. Returning QV_OBJ_NULL for the other operations tells the caller
// that they are not supported.
qv_obj_t armed_unary_op(qv_unary_op_t op, qv_obj_t o) {
    if (op == QV_UNARY_OP_HASH) {
        if (hash_armed) {
            qv_raise_type_arg(&qv_type_TypeError, QV_OBJ_NEW_SMALL_INT(0));
        }
        // A constant hash is enough, since the tests put one such key at a time into a map. It
        // also keeps the key findable after the switch has been on and off again.
        return QV_OBJ_NEW_SMALL_INT(7);
    }
    return QV_OBJ_NULL;
}
QV_DEFINE_CONST_OBJ_TYPE(armed_type, 0, QV_TYPE_FLAG_NONE, unary_op, armed_unary_op);

// Switches the raising off first, so that a fresh key can be added to a map. A test arms the hash
// afterwards, once the key is where it should be.
qv_obj_t new_armed_key() {
    hash_armed = false;
    return QV_OBJ_FROM_PTR(qv_obj_malloc(qv_obj_base_t, &armed_type));
}

// Gives a str object separate from the interned qstr of the same text. The length comes from
// strlen, so the text ends at its first zero byte.
qv_obj_t new_str_obj(const char *text) {
    return qv_obj_new_str_copy(&qv_type_str, (const byte *)text, strlen(text));
}

// A size belongs to the growth sequence exactly when rounding it up leaves it alone: 17 gives 17
// and passes, 13 gives 17 and fails.
bool in_growth_sequence(size_t alloc) {
    return get_hash_alloc_greater_or_equal_to(alloc) == alloc;
}

// The values double as case labels in make_keys, where i % 3 selects one of them. The order
// therefore matters: 0 is a small int, 1 a qstr and 2 a str object.
enum key_kind_t { INT_KEYS, QSTR_KEYS, MIXED_KEYS };

// The keys live in a GC block (so the collector sees the str objects).
qv_obj_t *make_keys(key_kind_t kind, size_t n) {
    qv_obj_t *keys = m_new(qv_obj_t, n);
    for (size_t i = 0; i < n; ++i) {
        std::string name = "key" + std::to_string(i);
        // Mixed keys rotate through the three kinds by index. For i = 5, 5 % 3 is 2, which reaches
        // the default branch and gives the str object \"obj-key5\".
        switch (kind == MIXED_KEYS ? i % 3 : (size_t)kind) {
            // Odd indices give negative multiples and even ones give themselves: i = 3 yields
            // -23757, i = 4 yields 4. No two indices share a number, which the models need because
            // they treat different indices as different keys.
            case INT_KEYS:
                // Spread over negative and large values, and clustered ones.
                keys[i] = QV_OBJ_NEW_SMALL_INT(i % 2 ? -(qv_int_t)i * 7919 : (qv_int_t)i);
                break;
            case QSTR_KEYS:
                keys[i] = qstr_obj(name.c_str());
                break;
            default:
                keys[i] = new_str_obj(("obj-" + name).c_str());
                break;
        }
    }
    return keys;
}

// Counts entries independently of the map's own counter where that is possible. An ordered map
// keeps its entries packed at the front, so there used is the answer; a hashed one is scanned slot
// by slot, leaving out empty and deleted slots.
size_t count_filled(const qv_map_t *map) {
    if (map->is_ordered) {
        return map->used;
    }
    size_t n = 0;
    for (size_t i = 0; i < map->alloc; ++i) {
        n += qv_map_slot_is_filled(map, i);
    }
    return n;
}

// One combination of table layout and key kind; the name appears in the failure trace, since one
// test body runs them in turn.
struct map_form_t {
    const char *name;
    bool ordered;
    key_kind_t keys;
};

const map_form_t map_forms[] = {
    {"hashed, small-int keys", false, INT_KEYS},
    {"hashed, qstr keys", false, QSTR_KEYS},
    {"hashed, mixed keys", false, MIXED_KEYS},
    {"ordered, small-int keys", true, INT_KEYS},
    {"ordered, mixed keys", true, MIXED_KEYS},
};

// Applies the same random operation to the map and to a std::map and requires both to agree after
// each step. The model maps a key's index to the last value stored under it.
TEST_F(MapTest, RandomWorkloadMatchesModel) {
    constexpr size_t N_KEYS = 300;
    for (const map_form_t &form : map_forms) {
        SCOPED_TRACE(form.name);
        // The fixed seed makes a failing step number repeatable. Reducing the raw output with %
        // keeps the sequence the same across standard libraries, which the library's distributions
        // would not promise.
        std::mt19937 rng(1234);
        qv_obj_t *keys = make_keys(form.keys, N_KEYS);
        qv_map_t map;
        qv_map_init(&map, 0);
        // The layout has to be chosen while the map is still empty, because the two forms place
        // and find entries differently.
        map.is_ordered = form.ordered;
        std::map<size_t, qv_int_t> model;
        std::vector<size_t> order; // insertion order, for the ordered form
        for (int step = 0; step < 6000; ++step) {
            // Phases: grow, churn, shrink, churn again.
            int phase = step / 1500;
            size_t k = rng() % N_KEYS;
            unsigned roll = rng() % 10;
            // The roll of 0 to 9 splits by phase. Growing inserts on 0-6 and removes on 7;
            // shrinking inserts on 0-1 and removes on 2-7; the churn phases insert on 0-3 and
            // remove on 4-7. In all of them 8 and 9 are plain lookups.
            bool insert = phase == 0 ? roll < 7 : phase == 2 ? roll < 2 : roll < 4;
            bool remove = !insert && roll < 8;
            if (insert) {
                qv_map_elem_t *e = qv_map_lookup(&map, keys[k], QV_MAP_LOOKUP_ADD_IF_NOT_FOUND);
                ASSERT_NE(e, nullptr);
                // Only a key that was absent is checked for an empty value and appended to the
                // order. Adding a present key returns its existing element, keeps its place and
                // merely gets a new value.
                if (model.count(k) == 0) {
                    ASSERT_EQ(e->value, QV_OBJ_NULL) << "a new element starts without a value";
                    order.push_back(k);
                }
                e->value = QV_OBJ_NEW_SMALL_INT(step);
                model[k] = step;
            } else if (remove) {
                qv_map_elem_t *e = qv_map_lookup(&map, keys[k], QV_MAP_LOOKUP_REMOVE_IF_FOUND);
                ASSERT_EQ(e != nullptr, model.count(k) == 1) << "remove, step " << step;
                if (e != nullptr) {
                    EXPECT_EQ(e->value, QV_OBJ_NEW_SMALL_INT(model[k])) << "the removed value is kept for the caller";
                    // The removed value stays in the slot until it is cleared here. Left behind,
                    // it could turn up in a later add that takes the same slot and break the check
                    // that new elements start without a value.
                    e->value = QV_OBJ_NULL;
                    model.erase(k);
                    // Drops the index from its old position, so a key that is removed and added
                    // again counts as the newest one, as it does in the ordered map.
                    order.erase(std::find(order.begin(), order.end(), k));
                }
            } else {
                qv_map_elem_t *e = qv_map_lookup(&map, keys[k], QV_MAP_LOOKUP);
                ASSERT_EQ(e != nullptr, model.count(k) == 1) << "lookup, step " << step;
                if (e != nullptr) {
                    ASSERT_EQ(e->value, QV_OBJ_NEW_SMALL_INT(model[k]));
                }
            }
            ASSERT_EQ(map.used, model.size());
            // The full slot scan runs only now and then, to keep the cost of 6000 steps down; the
            // counter itself is compared on each step.
            if (step % 500 == 0) {
                ASSERT_EQ(count_filled(&map), map.used);
            }
        }
        // Ends with a sweep over the whole key array, so that keys lost or left behind are noticed
        // even if the random steps did not touch them again.
        for (size_t k = 0; k < N_KEYS; ++k) {
            qv_map_elem_t *e = qv_map_lookup(&map, keys[k], QV_MAP_LOOKUP);
            ASSERT_EQ(e != nullptr, model.count(k) == 1);
        }
        EXPECT_EQ(map.all_keys_are_qstrs, form.keys == QSTR_KEYS);
        // An ordered table must list its keys in exactly the order of the vector, with no gaps.
        // Its size is not taken from the hash growth sequence, so the size check is left to the
        // hashed forms.
        if (form.ordered) {
            for (size_t i = 0; i < order.size(); ++i) {
                EXPECT_EQ(map.table[i].key, keys[order[i]]) << "insertion order at " << i;
            }
        } else {
            EXPECT_TRUE(in_growth_sequence(map.alloc)) << map.alloc;
        }
        qv_map_deinit(&map);
    }
}

// Keeps a completely full table of 12 busy with one removal and one insertion per round. With 600
// keys that makes 588 rounds, enough to show that deleted slots do not pile up and force growth.
TEST_F(MapTest, DeletesFollowedByInsertsReuseSlots) {
    constexpr size_t N_KEYS = 600;
    for (key_kind_t kind : {INT_KEYS, QSTR_KEYS, MIXED_KEYS}) {
        qv_obj_t *keys = make_keys(kind, N_KEYS);
        qv_map_t map;
        qv_map_init(&map, 0);
        size_t next = 0;
        // Stops at 12 keys because tables of that size may fill up entirely. Each later insertion
        // then has just one slot it can go to, the one freed a moment before.
        while (map.used < 12) {
            qv_map_lookup(&map, keys[next++], QV_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = qv_const_none;
        }
        ASSERT_EQ(map.alloc, 12u) << "the table grows only when full";
        std::mt19937 rng(99);
        std::vector<size_t> present;
        for (size_t i = 0; i < next; ++i) {
            present.push_back(i);
        }
        // Each round frees one slot and fills one: the table never grows.
        while (next < N_KEYS) {
            size_t victim = rng() % present.size();
            ASSERT_NE(qv_map_lookup(&map, keys[present[victim]], QV_MAP_LOOKUP_REMOVE_IF_FOUND), nullptr);
            // Records the new key's index in the victim's place, so present always lists the 12
            // keys in the table. This has to come before the next line, which advances next.
            present[victim] = next;
            qv_map_lookup(&map, keys[next++], QV_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = qv_const_none;
            ASSERT_EQ(map.alloc, 12u);
            ASSERT_EQ(map.used, 12u);
        }
        for (size_t k : present) {
            EXPECT_NE(qv_map_lookup(&map, keys[k], QV_MAP_LOOKUP), nullptr);
        }
    }
}

TEST_F(MapTest, GrowthSequence) {
    // Pairs of requested size and expected allocation, chosen on and next to members of the
    // sequence: 54906 rounds up to 54907, 54907 stays, and 54908 moves on to 82363.
    const std::pair<size_t, size_t> sizes[] = {
        {0, 0}, {1, 2}, {2, 2}, {3, 4}, {12, 12}, {13, 17}, {54906, 54907}, {54907, 54907}, {54908, 82363},
    };
    for (auto [x, want] : sizes) {
        EXPECT_EQ(get_hash_alloc_greater_or_equal_to(x), want) << x;
    }
    EXPECT_NE(raised_by([] { get_hash_alloc_greater_or_equal_to(SIZE_MAX - 2); }), "no exception")
        << "a size beyond the word fails instead of wrapping";

    qv_map_t map;
    qv_map_init(&map, 0);
    EXPECT_EQ(map.alloc, 0u);
    std::vector<size_t> allocs;
    // Records the allocation after each of 24 additions, so the vector shows exactly which key
    // caused growth. The 14th finds 13 keys in 17 slots and asks for 2 * 13 = 26, giving 29; the
    // 24th finds 23 in 29 and asks for 46, giving 47.
    for (int i = 0; i < 24; ++i) {
        qv_map_lookup(&map, QV_OBJ_NEW_SMALL_INT(i * 31), QV_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = qv_const_none;
        allocs.push_back(map.alloc);
    }
    // Small tables fill up and step through the sequence; from 17 slots a
    // fifth stays free (13 of 17, 23 of 29 keys), so that failed lookups meet
    // an empty slot soon, and a growing table makes room for twice its keys.
    const std::vector<size_t> expected = {2,  2,  4,  4,  6,  6,  8,  8,  10, 10, 12, 12,
                                          17, 29, 29, 29, 29, 29, 29, 29, 29, 29, 29, 47};
    EXPECT_EQ(allocs, expected);
}

// A removed key normally leaves a sentinel, so that probing goes on to keys stored behind it. Once
// the following slot is empty the sentinel serves no purpose, and the removal turns the whole run
// of them before it back into empty slots. Maps and sets are checked with the same steps.
TEST_F(MapTest, RemovalEmptiesTheDeletedRunBeforeAnEmptySlot) {
    for (bool set : {false, true}) {
        qv_map_t map;
        qv_set_t bare;
        qv_map_init(&map, 17);
        qv_set_init(&bare, 17);
        // Small integers hash to themselves: keys 3 .. 6 fill slots 3 .. 6.
        for (int k = 3; k <= 6; ++k) {
            if (set) {
                qv_set_lookup(&bare, QV_OBJ_NEW_SMALL_INT(k), QV_MAP_LOOKUP_ADD_IF_NOT_FOUND);
            } else {
                qv_map_lookup(&map, QV_OBJ_NEW_SMALL_INT(k), QV_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = qv_const_none;
            }
        }
        // Hides the difference in layout: a set's table holds bare keys, a map's table holds key
        // and value elements.
        auto key_at = [&](size_t pos) { return set ? bare.table[pos] : map.table[pos].key; };
        auto remove = [&](int k) {
            if (set) {
                qv_set_lookup(&bare, QV_OBJ_NEW_SMALL_INT(k), QV_MAP_LOOKUP_REMOVE_IF_FOUND);
            } else {
                qv_map_lookup(&map, QV_OBJ_NEW_SMALL_INT(k), QV_MAP_LOOKUP_REMOVE_IF_FOUND)->value = QV_OBJ_NULL;
            }
        };
        // Removing from the front first is what builds the run. Slot 5 is still filled when 4 goes
        // and slot 6 when 5 goes, so both have to stay marked as deleted.
        remove(4);
        remove(5);
        EXPECT_EQ(key_at(4), QV_OBJ_SENTINEL) << "slot 6 is filled";
        EXPECT_EQ(key_at(5), QV_OBJ_SENTINEL);
        remove(6); // slot 7 is empty: 6, then 5 and 4 become empty
        for (size_t pos = 4; pos <= 6; ++pos) {
            EXPECT_EQ(key_at(pos), QV_OBJ_NULL) << "slot " << pos << (set ? " of the set" : " of the map");
        }
        // The walk back must stop at the first slot that holds a key; emptying slot 3 as well
        // would lose an entry.
        EXPECT_EQ(key_at(3), QV_OBJ_NEW_SMALL_INT(3));
        // A key beyond the emptied run is still found: 20 hashes to slot 3 and lands in 4.
        if (set) {
            qv_set_lookup(&bare, QV_OBJ_NEW_SMALL_INT(20), QV_MAP_LOOKUP_ADD_IF_NOT_FOUND);
            EXPECT_EQ(qv_set_lookup(&bare, QV_OBJ_NEW_SMALL_INT(20), QV_MAP_LOOKUP), QV_OBJ_NEW_SMALL_INT(20));
        } else {
            qv_map_lookup(&map, QV_OBJ_NEW_SMALL_INT(20), QV_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = qv_const_none;
            EXPECT_NE(qv_map_lookup(&map, QV_OBJ_NEW_SMALL_INT(20), QV_MAP_LOOKUP), nullptr);
        }
        // 20 % 17 is 3, where key 3 already sits, so the next slot takes it.
        EXPECT_EQ(key_at(4), QV_OBJ_NEW_SMALL_INT(20));
        qv_map_deinit(&map);
        qv_set_clear(&bare);
    }
}

TEST_F(MapTest, DeletedSlotIsEmptiedOnlyBeforeAnEmptySlot) {
    qv_map_t map;
    qv_map_init(&map, 17);
    // Small integers hash to themselves: keys 0 and 1 land in slots 0 and 1.
    for (int k : {0, 1, 3}) {
        qv_map_lookup(&map, QV_OBJ_NEW_SMALL_INT(k), QV_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = qv_const_none;
    }
    qv_map_lookup(&map, QV_OBJ_NEW_SMALL_INT(0), QV_MAP_LOOKUP_REMOVE_IF_FOUND);
    EXPECT_EQ(map.table[0].key, QV_OBJ_SENTINEL) << "slot 1 is filled";
    qv_map_lookup(&map, QV_OBJ_NEW_SMALL_INT(1), QV_MAP_LOOKUP_REMOVE_IF_FOUND);
    EXPECT_EQ(map.table[1].key, QV_OBJ_NULL) << "slot 2 is empty";
    // 17 hashes to slot 0 as well: it takes the deleted slot.
    qv_map_lookup(&map, QV_OBJ_NEW_SMALL_INT(17), QV_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = qv_const_none;
    EXPECT_EQ(map.table[0].key, QV_OBJ_NEW_SMALL_INT(17));
    // Keys 3 and 17 remain; the two removed ones no longer count, whatever their slots hold.
    EXPECT_EQ(map.used, 2u);
}

// While all_keys_are_qstrs is set, a lookup may reject keys of other kinds without hashing them,
// but a str object must still match the qstr with the same text. Both table layouts have to follow
// these rules.
TEST_F(MapTest, QstrOnlyMapsCompareByIdentityButFindStrObjects) {
    for (bool ordered : {false, true}) {
        qv_map_t map;
        qv_map_init(&map, 0);
        map.is_ordered = ordered;
        qv_map_lookup(&map, qstr_obj("alpha"), QV_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = QV_OBJ_NEW_SMALL_INT(1);
        qv_map_lookup(&map, qstr_obj("beta"), QV_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = QV_OBJ_NEW_SMALL_INT(2);
        ASSERT_TRUE(map.all_keys_are_qstrs);

        // Any key but a qstr or a str object cannot be present: not even hashed.
        qv_obj_t armed = new_armed_key();
        hash_armed = true;
        // The inner expectation checks the result and the outer one that nothing was raised. A
        // lookup that hashed the key first would raise TypeError here.
        EXPECT_EQ(raised_by([&] { EXPECT_EQ(qv_map_lookup(&map, armed, QV_MAP_LOOKUP), nullptr); }),
                  "no exception");
        // 1 is stored as a value under \"alpha\", not as a key, so neither the lookup nor the
        // removal may find it.
        EXPECT_EQ(qv_map_lookup(&map, QV_OBJ_NEW_SMALL_INT(1), QV_MAP_LOOKUP), nullptr);
        EXPECT_EQ(qv_map_lookup(&map, QV_OBJ_NEW_SMALL_INT(1), QV_MAP_LOOKUP_REMOVE_IF_FOUND), nullptr);

        // A str object equal to a stored qstr finds its entry.
        qv_obj_t beta = new_str_obj("beta");
        qv_map_elem_t *e = qv_map_lookup(&map, beta, QV_MAP_LOOKUP);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->key, qstr_obj("beta")) << "the stored key is not replaced";
        EXPECT_EQ(e->value, QV_OBJ_NEW_SMALL_INT(2));
        EXPECT_EQ(qv_map_lookup(&map, new_str_obj("gamma"), QV_MAP_LOOKUP), nullptr);
        EXPECT_TRUE(map.all_keys_are_qstrs);

        // Adding another kind of key clears the flag; then every key counts.
        hash_armed = false;
        qv_map_lookup(&map, QV_OBJ_NEW_SMALL_INT(5), QV_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = qv_const_none;
        EXPECT_FALSE(map.all_keys_are_qstrs);
        hash_armed = true;
        // The armed key was never added, so a raise here can only come from hashing the key being
        // looked up. The check is limited to the hashed form, where the hash decides the starting
        // slot.
        if (!ordered) {
            EXPECT_NE(raised_by([&] { qv_map_lookup(&map, armed, QV_MAP_LOOKUP); }), "no exception")
                << "without the flag the key is hashed";
        }
        hash_armed = false;
    }
}

TEST_F(MapTest, LeavingTheQstrOnlyModeKeepsEveryKeyFindable) {
    // A qstr-only table hashes by the stored byte, a mixed one by the whole
    // text; equal strings must be found whichever form they come in.
    qv_map_t map;
    qv_map_init(&map, 0);
    constexpr int N = 40;
    for (int i = 0; i < N; ++i) {
        std::string name = "name" + std::to_string(i);
        qv_map_lookup(&map, qstr_obj(name.c_str()), QV_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = I(i);
    }
    ASSERT_TRUE(map.all_keys_are_qstrs);
    // This one addition changes how the 40 stored names are hashed, so they have to move to new
    // slots before the table can be searched the new way.
    qv_map_lookup(&map, new_str_obj("a str object"), QV_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = I(-1);
    EXPECT_FALSE(map.all_keys_are_qstrs);
    EXPECT_EQ(map.used, (size_t)N + 1);
    for (int i = 0; i < N; ++i) {
        std::string name = "name" + std::to_string(i);
        qv_map_elem_t *by_qstr = qv_map_lookup(&map, qstr_obj(name.c_str()), QV_MAP_LOOKUP);
        qv_map_elem_t *by_object = qv_map_lookup(&map, new_str_obj(name.c_str()), QV_MAP_LOOKUP);
        ASSERT_NE(by_qstr, nullptr) << name;
        // Comparing the element pointers shows that both forms reach the same entry rather than
        // two copies with equal text.
        EXPECT_EQ(by_object, by_qstr) << name;
        EXPECT_EQ(by_qstr->value, I(i));
    }
    // The str object key is found by its interned form too.
    EXPECT_NE(qv_map_lookup(&map, qstr_obj("a str object"), QV_MAP_LOOKUP), nullptr);
    // Removing the only other key and growing returns to the qstr-only mode.
    qv_map_lookup(&map, qstr_obj("a str object"), QV_MAP_LOOKUP_REMOVE_IF_FOUND)->value = QV_OBJ_NULL;
    // The rehash goes through the remaining keys, finds only qstrs and sets the flag again. The
    // lookups that follow use str objects, the form whose hash has to be matched to the stored
    // keys in this mode.
    qv_map_rehash(&map);
    EXPECT_TRUE(map.all_keys_are_qstrs);
    for (int i = 0; i < N; ++i) {
        std::string name = "name" + std::to_string(i);
        EXPECT_NE(qv_map_lookup(&map, new_str_obj(name.c_str()), QV_MAP_LOOKUP), nullptr) << name;
    }
}

TEST_F(MapTest, FixedTablesAreOrderedConstantLookups) {
    // The table is constant and used in place: the lookups below return addresses inside it, so it
    // must outlive the map.
    static const qv_map_elem_t table[] = {
        {QV_OBJ_NEW_QSTR(QV_QSTR_append), QV_OBJ_NEW_SMALL_INT(1)},
        {QV_OBJ_NEW_QSTR(QV_QSTR_clear), QV_OBJ_NEW_SMALL_INT(2)},
    };
    qv_map_t map;
    qv_map_init_fixed_table(&map, 2, table);
    EXPECT_TRUE(map.is_fixed && map.is_ordered && map.all_keys_are_qstrs);
    EXPECT_EQ(map.used, 2u);
    EXPECT_EQ(qv_map_lookup(&map, QV_OBJ_NEW_QSTR(QV_QSTR_clear), QV_MAP_LOOKUP), &table[1]);
    EXPECT_EQ(qv_map_lookup(&map, new_str_obj("append"), QV_MAP_LOOKUP), &table[0]);
    EXPECT_EQ(qv_map_lookup(&map, QV_OBJ_NEW_QSTR(QV_QSTR_copy), QV_MAP_LOOKUP), nullptr);
    EXPECT_EQ(qv_map_lookup(&map, QV_OBJ_NEW_SMALL_INT(1), QV_MAP_LOOKUP), nullptr);
    // Constant tables carry the qstr flag even with other keys.
    static const qv_map_elem_t numbers[] = {
        {QV_OBJ_NEW_SMALL_INT(2), QV_OBJ_NEW_QSTR(QV_QSTR_append)},
        {QV_OBJ_NEW_SMALL_INT(5), QV_OBJ_NEW_QSTR(QV_QSTR_clear)},
    };
    qv_map_t by_number;
    qv_map_init_fixed_table(&by_number, 2, numbers);
    // The flag alone would suggest that a small int cannot be present. In a fixed table it must
    // not cut the search short, so 5 is found although no key is a qstr.
    EXPECT_EQ(qv_map_lookup(&by_number, QV_OBJ_NEW_SMALL_INT(5), QV_MAP_LOOKUP), &numbers[1]);
    EXPECT_EQ(qv_map_lookup(&by_number, QV_OBJ_NEW_SMALL_INT(3), QV_MAP_LOOKUP), nullptr);
    qv_map_deinit(&map); // does not free the constant table
    EXPECT_EQ(map.alloc, 0u);
    EXPECT_TRUE(map.is_fixed) << "deinit keeps the flags";
    // The deinit above left the map with no entries, so it is set up again to give the clear below
    // a filled fixed table to work on.
    qv_map_init_fixed_table(&map, 2, table);
    qv_map_clear(&map);
    // Unlike deinit, clearing drops the fixed flag, so the map can take new entries; it stays
    // ordered and counts as qstr-only again, being empty.
    EXPECT_TRUE(!map.is_fixed && map.is_ordered && map.all_keys_are_qstrs && map.table == nullptr);
}

TEST_F(MapTest, OrderedRemovalKeepsOrderAndHandsBackTheValue) {
    qv_map_t map;
    qv_map_init(&map, 0);
    map.is_ordered = 1;
    for (int k = 0; k < 6; ++k) {
        qv_map_lookup(&map, QV_OBJ_NEW_SMALL_INT(k), QV_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value =
            QV_OBJ_NEW_SMALL_INT(k * 10);
    }
    // Six keys need two steps, from 0 to 4 and from 4 to 8.
    EXPECT_EQ(map.alloc, 8u) << "ordered maps grow by 4";
    qv_map_elem_t *e = qv_map_lookup(&map, QV_OBJ_NEW_SMALL_INT(2), QV_MAP_LOOKUP_REMOVE_IF_FOUND);
    // Keys 3, 4 and 5 each move down one place to close the gap, which leaves five entries and
    // frees slot 5. The removed element is handed back there, with its key already cleared and its
    // value 20 intact.
    ASSERT_EQ(e, &map.table[5]) << "the first unused slot";
    EXPECT_EQ(e->key, QV_OBJ_NULL);
    EXPECT_EQ(e->value, QV_OBJ_NEW_SMALL_INT(20));
    e->value = QV_OBJ_NULL;
    std::vector<qv_int_t> keys;
    for (size_t i = 0; i < map.used; ++i) {
        keys.push_back(QV_OBJ_SMALL_INT_VALUE(map.table[i].key));
    }
    EXPECT_EQ(keys, (std::vector<qv_int_t>{0, 1, 3, 4, 5}));
}

// Growth has to hash the stored keys again, and a key's hash may raise halfway. The test fills a
// table holding an armed key, arms it and adds one more key; the old table must survive unchanged.
TEST_F(MapTest, RaisingHashDuringRehashLeavesTheMapAsItWas) {
    qv_map_t map;
    qv_map_init(&map, 0);
    qv_obj_t armed = new_armed_key();
    qv_map_lookup(&map, armed, QV_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = qv_const_true;
    // The first addition allocates 2 slots, so key 0 already fills the table and the next new key
    // has to trigger a rehash.
    for (int k = 0; map.used < map.alloc; ++k) {
        qv_map_lookup(&map, QV_OBJ_NEW_SMALL_INT(k), QV_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = qv_const_none;
    }
    size_t alloc = map.alloc, used = map.used;
    // Keeps the table's address too, since equal counters alone would not show that the same block
    // is still in use.
    qv_map_elem_t *table = map.table;
    hash_armed = true;
    EXPECT_NE(raised_by([&] { qv_map_lookup(&map, QV_OBJ_NEW_SMALL_INT(1000), QV_MAP_LOOKUP_ADD_IF_NOT_FOUND); }),
              "no exception");
    hash_armed = false;
    EXPECT_EQ(map.alloc, alloc);
    EXPECT_EQ(map.used, used);
    EXPECT_EQ(map.table, table);
    // Possible only after disarming, since this lookup hashes the key itself.
    EXPECT_NE(qv_map_lookup(&map, armed, QV_MAP_LOOKUP), nullptr);
    EXPECT_EQ(qv_map_lookup(&map, QV_OBJ_NEW_SMALL_INT(1000), QV_MAP_LOOKUP), nullptr);
}

TEST_F(MapTest, NoMemoryForGrowthLeavesTheMapUnchanged) {
    for (bool ordered : {false, true}) {
        qv_map_t map;
        qv_map_init(&map, 0);
        map.is_ordered = ordered;
        // An empty map has used equal to alloc, both 0, so the second condition alone would end
        // the loop before the first key. With used < 4 in front, both layouts stop at 4 keys in 4
        // slots.
        for (int k = 0; map.used < 4 || map.used < map.alloc; ++k) {
            qv_map_lookup(&map, QV_OBJ_NEW_SMALL_INT(k), QV_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = qv_const_none;
        }
        size_t alloc = map.alloc, used = map.used;
        // With the collector locked, allocation from its heap fails, so the growth cannot get a
        // new table. raised_by catches the exception, which makes sure that control reaches the
        // unlock.
        gc_lock();
        std::string raised =
            raised_by([&] { qv_map_lookup(&map, QV_OBJ_NEW_SMALL_INT(-1), QV_MAP_LOOKUP_ADD_IF_NOT_FOUND); });
        gc_unlock();
        // rfind with position 0 tests for a prefix, so the rest of the message does not matter.
        EXPECT_EQ(raised.rfind("MemoryError", 0), 0u) << raised;
        EXPECT_EQ(map.alloc, alloc);
        EXPECT_EQ(map.used, used);
        for (size_t k = 0; k < used; ++k) {
            EXPECT_NE(qv_map_lookup(&map, QV_OBJ_NEW_SMALL_INT(k), QV_MAP_LOOKUP), nullptr);
        }
        EXPECT_EQ(qv_map_lookup(&map, QV_OBJ_NEW_SMALL_INT(-1), QV_MAP_LOOKUP), nullptr);
    }
}

// ---- sets ----------------------------------------------------------------------------------------

TEST_F(MapTest, SetRandomWorkloadMatchesModel) {
    constexpr size_t N_KEYS = 200;
    qv_obj_t *keys = make_keys(MIXED_KEYS, N_KEYS);
    std::mt19937 rng(7);
    qv_set_t set;
    qv_set_init(&set, 0);
    std::set<size_t> model;
    for (int step = 0; step < 5000; ++step) {
        size_t k = rng() % N_KEYS;
        // Draws the two flag bits independently, so a kind can also ask for both. Such a lookup
        // toggles the key: it removes a present one and adds an absent one, as the model does
        // below.
        qv_map_lookup_kind_t kind = (qv_map_lookup_kind_t)(rng() % 4);
        bool present = model.count(k) == 1;
        qv_obj_t found = qv_set_lookup(&set, keys[k], kind);
        bool adds = kind & QV_MAP_LOOKUP_ADD_IF_NOT_FOUND, removes = kind & QV_MAP_LOOKUP_REMOVE_IF_FOUND;
        // A set returns the key instead of an element: the stored one if it was present, even when
        // just removed, or the one just added. A plain lookup or a removal of an absent key gives
        // QV_OBJ_NULL.
        ASSERT_EQ(found, present || adds ? keys[k] : QV_OBJ_NULL) << "step " << step << " kind " << kind;
        if (present && removes) {
            model.erase(k);
        } else if (!present && adds) {
            model.insert(k);
        }
        ASSERT_EQ(set.used, model.size());
    }
    EXPECT_TRUE(in_growth_sequence(set.alloc));
    // remove_first takes the filled slot with the lowest index each time.
    while (!model.empty()) {
        size_t lowest = 0;
        // Ends without a bounds check because the model is not empty and set.used was just
        // compared with its size, so a filled slot exists.
        while (set.table[lowest] == QV_OBJ_NULL || set.table[lowest] == QV_OBJ_SENTINEL) {
            lowest++;
        }
        qv_obj_t expected = set.table[lowest];
        ASSERT_EQ(qv_set_remove_first(&set), expected);
        // Finds the index by identity, as the set holds the very objects from the array. An
        // unknown object would give 200, which the model does not contain, and the next assertion
        // would fail.
        size_t k = std::find(keys, keys + N_KEYS, expected) - keys;
        ASSERT_EQ(model.erase(k), 1u);
        ASSERT_EQ(set.used, model.size());
    }
    EXPECT_EQ(qv_set_remove_first(&set), QV_OBJ_NULL);
    qv_set_clear(&set);
    EXPECT_TRUE(set.alloc == 0 && set.used == 0 && set.table == nullptr);
}

TEST_F(MapTest, SetKeysCompareByEquality) {
    qv_set_t set;
    qv_set_init(&set, 0);
    qv_obj_t stored = new_str_obj("text");
    qv_set_lookup(&set, stored, QV_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    // Another object with the same text, and the interned form, are members.
    EXPECT_EQ(qv_set_lookup(&set, new_str_obj("text"), QV_MAP_LOOKUP), stored);
    EXPECT_EQ(qv_set_lookup(&set, qstr_obj("text"), QV_MAP_LOOKUP_REMOVE_IF_FOUND), stored);
    EXPECT_EQ(set.used, 0u);
}

} // namespace
