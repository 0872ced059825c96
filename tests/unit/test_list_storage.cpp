// The list's storage rules, which Python code cannot see: the allocation
// sizes of each growth path, the cleared slots past the length, the shrink
// after pops, and the array kept whole when a sort is interrupted. A long
// random sequence of operations is checked against a std::vector model.
#include <algorithm>
#include <vector>

#include "py/objlist.h"
#include "py/sequence.h"
#include "tests/unit/errors_test_env.h"

namespace {

class ListStorageTest : public ErrorsHeapTest {};

#define I(v) QV_OBJ_NEW_SMALL_INT(v)

qv_obj_list_t *as_list(qv_obj_t o) {
    return QV_OBJ_TO_PTR(o);
}

// list.name(args...) through the method table.
qv_obj_t call(qv_obj_t obj, qstr name, std::initializer_list<qv_obj_t> args) {
    qv_obj_t stack[2 + 4];
    qv_load_method(obj, name, stack);
    size_t n = 2;
    for (qv_obj_t a : args) {
        stack[n++] = a;
    }
    return qv_call_method_n_kw(args.size(), 0, stack);
}

// Every slot from len to alloc holds QV_OBJ_NULL.
bool tail_is_clear(qv_obj_t o) {
    qv_obj_list_t *l = as_list(o);
    for (size_t i = l->len; i < l->alloc; ++i) {
        if (l->items[i] != QV_OBJ_NULL) {
            return false;
        }
    }
    return true;
}

qv_obj_t slice(qv_int_t start, qv_int_t stop) {
    return qv_obj_new_slice(I(start), I(stop), qv_const_none);
}

TEST_F(ListStorageTest, GrowthPathsAllocateAsDocumented) {
    qv_obj_t l = qv_obj_new_list(0, nullptr);
    EXPECT_EQ(as_list(l)->alloc, 4u);
    std::vector<size_t> allocs;
    for (int i = 0; i < 9; ++i) {
        qv_obj_list_append(l, I(i));
        if (allocs.empty() || allocs.back() != as_list(l)->alloc) {
            allocs.push_back(as_list(l)->alloc);
        }
        EXPECT_TRUE(tail_is_clear(l));
    }
    EXPECT_EQ(allocs, (std::vector<size_t>{4, 8, 16}));

    call(l, QV_QSTR_clear, {});
    EXPECT_EQ(as_list(l)->len, 0u);
    EXPECT_EQ(as_list(l)->alloc, 4u);
    EXPECT_TRUE(tail_is_clear(l));

    // extend by a list that does not fit: exactly len + other + 4.
    qv_obj_t items[6] = {I(1), I(2), I(3), I(4), I(5), I(6)};
    qv_obj_t other = qv_obj_new_list(6, items);
    qv_obj_list_append(l, I(0));
    call(l, QV_QSTR_extend, {other});
    EXPECT_EQ(as_list(l)->len, 7u);
    EXPECT_EQ(as_list(l)->alloc, 11u);

    // A growing slice assignment: exactly the new length, no headroom.
    qv_obj_t twelve = qv_obj_new_list(12, nullptr);
    for (int i = 0; i < 12; ++i) {
        as_list(twelve)->items[i] = I(100 + i);
    }
    qv_obj_subscr(l, slice(1, 2), twelve);
    EXPECT_EQ(as_list(l)->len, 18u);
    EXPECT_EQ(as_list(l)->alloc, 18u);
    EXPECT_EQ(as_list(l)->items[1], I(100));
    EXPECT_EQ(as_list(l)->items[13], I(2));

    // A new list of n items has alloc max(n, 4).
    EXPECT_EQ(as_list(qv_obj_new_list(2, items))->alloc, 4u);
    EXPECT_EQ(as_list(qv_obj_new_list(6, items))->alloc, 6u);
}

TEST_F(ListStorageTest, PopsHalveTheArrayAndClearFreedSlots) {
    qv_obj_t l = qv_obj_new_list(0, nullptr);
    for (int i = 0; i < 32; ++i) {
        qv_obj_list_append(l, I(i));
    }
    EXPECT_EQ(as_list(l)->alloc, 32u);
    std::vector<size_t> allocs;
    while (as_list(l)->len > 0) {
        qv_obj_list_pop(l, as_list(l)->len - 1);
        EXPECT_TRUE(tail_is_clear(l));
        if (allocs.empty() || allocs.back() != as_list(l)->alloc) {
            allocs.push_back(as_list(l)->alloc);
        }
    }
    // 2 * len < alloc triggers the halving, never below 4.
    EXPECT_EQ(allocs, (std::vector<size_t>{32, 16, 8, 4}));
}

TEST_F(ListStorageTest, SetLenShortensAndClears) {
    qv_obj_t items[5] = {I(1), I(2), I(3), I(4), I(5)};
    qv_obj_t l = qv_obj_new_list(5, items);
    qv_obj_list_set_len(l, 2);
    EXPECT_EQ(as_list(l)->len, 2u);
    EXPECT_TRUE(tail_is_clear(l));
}

// Random operations on a list and on a vector model; after each, the
// contents agree and the tail is clear.
TEST_F(ListStorageTest, RandomOperationsMatchAModel) {
    qv_obj_t l = qv_obj_new_list(0, nullptr);
    std::vector<qv_int_t> model;
    uint32_t seed = 99;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    for (int step = 0; step < 3000; ++step) {
        qv_int_t len = (qv_int_t)model.size();
        switch (next(6)) {
            case 0: {
                qv_int_t v = (qv_int_t)next(1000);
                qv_obj_list_append(l, I(v));
                model.push_back(v);
                break;
            }
            case 1:
                if (len > 0) {
                    size_t i = next((uint32_t)len);
                    qv_obj_list_pop(l, i);
                    model.erase(model.begin() + (qv_int_t)i);
                }
                break;
            case 2: {
                size_t i = next((uint32_t)len + 1);
                qv_obj_list_insert(l, i, I(step));
                model.insert(model.begin() + (qv_int_t)i, step);
                break;
            }
            case 3: {
                // Replace a run by 0 to 5 new items.
                qv_int_t a = (qv_int_t)next((uint32_t)len + 1);
                qv_int_t b = a + (qv_int_t)next((uint32_t)(len - a) + 1);
                size_t n = next(6);
                qv_obj_t value = qv_obj_new_list(n, nullptr);
                std::vector<qv_int_t> run;
                for (size_t k = 0; k < n; ++k) {
                    as_list(value)->items[k] = I(step + (qv_int_t)k);
                    run.push_back(step + (qv_int_t)k);
                }
                qv_obj_subscr(l, slice(a, b), value);
                model.erase(model.begin() + a, model.begin() + b);
                model.insert(model.begin() + a, run.begin(), run.end());
                break;
            }
            case 4: {
                // Delete a run.
                qv_int_t a = (qv_int_t)next((uint32_t)len + 1);
                qv_int_t b = a + (qv_int_t)next((uint32_t)(len - a) + 1);
                qv_obj_subscr(l, slice(a, b), QV_OBJ_NULL);
                model.erase(model.begin() + a, model.begin() + b);
                break;
            }
            default:
                if (next(50) == 0) {
                    call(l, QV_QSTR_clear, {});
                    model.clear();
                }
                break;
        }
        ASSERT_EQ(as_list(l)->len, model.size()) << "step " << step;
        ASSERT_LE(as_list(l)->len, as_list(l)->alloc);
        for (size_t i = 0; i < model.size(); ++i) {
            ASSERT_EQ(as_list(l)->items[i], I(model[i])) << "step " << step << " index " << i;
        }
        ASSERT_TRUE(tail_is_clear(l)) << "step " << step;
    }
}

// A key that raises on its n-th call.
int key_calls_left;
qv_obj_t counting_key(qv_obj_t x) {
    if (--key_calls_left == 0) {
        qv_raise_ValueError(nullptr);
    }
    return qv_obj_new_int(-QV_OBJ_SMALL_INT_VALUE(x));
}
QV_DEFINE_CONST_FUN_OBJ_1(counting_key_obj, counting_key);

// Items whose < raises on the n-th call, so that the raise can come in the
// middle of an insertion run or a merge.
struct counted_t {
    qv_obj_base_t base;
    qv_int_t value;
};
int compare_calls_left;
qv_obj_t counted_binary_op(qv_binary_op_t op, qv_obj_t lhs, qv_obj_t rhs) {
    if (op != QV_BINARY_OP_LESS) {
        return QV_OBJ_NULL;
    }
    if (--compare_calls_left == 0) {
        qv_raise_ValueError(nullptr);
    }
    const counted_t *a = QV_OBJ_TO_PTR(lhs);
    const counted_t *b = QV_OBJ_TO_PTR(rhs);
    return qv_obj_new_bool(a->value < b->value);
}
QV_DEFINE_CONST_OBJ_TYPE(counted_type, 0, QV_TYPE_FLAG_NONE, binary_op, counted_binary_op);

// The values 0 .. n-1 in the list, each exactly once, and a clear tail.
void expect_permutation(qv_obj_t l, int n, bool counted, int stop_after) {
    ASSERT_EQ(as_list(l)->len, (size_t)n) << stop_after;
    std::vector<int> seen(n);
    for (int i = 0; i < n; ++i) {
        qv_obj_t item = as_list(l)->items[i];
        qv_int_t v = counted ? ((counted_t *)QV_OBJ_TO_PTR(item))->value : QV_OBJ_SMALL_INT_VALUE(item);
        ASSERT_TRUE(v >= 0 && v < n) << stop_after;
        seen[v] += 1;
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), n) << stop_after;
    EXPECT_TRUE(tail_is_clear(l));
}

TEST_F(ListStorageTest, SortInterruptedByAComparisonKeepsEveryItem) {
    const int n = 70; // insertion runs, then merges of unequal runs
    int total = 0;
    for (int stop_after = 1;; stop_after += 7) {
        qv_obj_t l = qv_obj_new_list(0, nullptr);
        for (int i = 0; i < n; ++i) {
            counted_t *c = (counted_t *)qv_obj_malloc_helper(sizeof(counted_t), &counted_type);
            c->value = (i * 37 + 11) % n;
            qv_obj_list_append(l, QV_OBJ_FROM_PTR(c));
        }
        compare_calls_left = stop_after;
        qv_obj_t exc = catch_exception([&] { qv_obj_list_sort(1, &l, nullptr); });
        expect_permutation(l, n, true, stop_after);
        if (exc == QV_OBJ_NULL) {
            // Ran to the end: sorted.
            for (int i = 0; i < n; ++i) {
                EXPECT_EQ(((counted_t *)QV_OBJ_TO_PTR(as_list(l)->items[i]))->value, i);
            }
            break;
        }
        total += 1;
    }
    EXPECT_GT(total, 20);
}

TEST_F(ListStorageTest, SortInterruptedByTheKeyKeepsTheOriginalOrder) {
    const int n = 100;
    for (int stop_after : {1, 50, 99, 100}) {
        qv_obj_t l = qv_obj_new_list(0, nullptr);
        for (int i = 0; i < n; ++i) {
            qv_obj_list_append(l, I((i * 37) % n));
        }
        key_calls_left = stop_after;
        qv_obj_t key_kw[2] = {QV_OBJ_NEW_QSTR(QV_QSTR_key), QV_OBJ_FROM_PTR(&counting_key_obj)};
        qv_map_t kw;
        qv_map_init_fixed_table(&kw, 1, (const qv_map_elem_t *)key_kw);
        qv_obj_t exc = catch_exception([&] { qv_obj_list_sort(1, &l, &kw); });
        EXPECT_NE(exc, QV_OBJ_NULL) << stop_after;
        expect_permutation(l, n, false, stop_after);
        // The key raised before any item moved: the order is the original.
        EXPECT_EQ(as_list(l)->items[1], I(37));
    }
}

} // namespace
