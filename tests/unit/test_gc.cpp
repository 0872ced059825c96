// The collected heap: allocation and its tables, reachability against a model
// of the object graph, mark-stack overflow, register and stack roots,
// finalisers, growth into new areas from the outer heap and their release.
//
// The collector runs __del__ through the runtime's method lookup and
// protected call; finaliser_doubles.h supplies both, so that finalisers can be
// observed without an interpreter.
#include <gtest/gtest.h>
#include <sim/board.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "py/gc.h"
#include "py/mpstate.h"
#include "supervisor/port_heap.h"
#include "tests/unit/finaliser_doubles.h"

// ---- helpers --------------------------------------------------------------------------------

// The test body's frame is the top of the scanned machine stack.
#define SET_STACK_TOP() (QV_STATE_THREAD(stack_top) = (char *)__builtin_frame_address(0))

// Overwrites the dead part of the stack below the caller, so that stale
// copies of pointers left by earlier calls cannot keep garbage alive.
static QV_NOINLINE void scrub_stack() {
    volatile char buf[16 * 1024];
    memset((char *)buf, 0, sizeof(buf));
}

static size_t area_count() {
    size_t n = 0;
    for (qv_state_mem_area_t *a = &QV_STATE_MEM(area); a != nullptr; a = a->next) {
        ++n;
    }
    return n;
}

static size_t total_pool_bytes() {
    gc_info_t info;
    gc_info(&info);
    return info.total;
}

// Allocations in `all` that are still allocated with their size. A helper, so
// that its loop variable does not leave a heap pointer in the test's frame.
static QV_NOINLINE size_t count_live(const std::vector<void *> &all, size_t bytes) {
    size_t n = 0;
    for (void *p : all) {
        n += gc_nbytes(p) == bytes;
    }
    return n;
}

static void check_heap() {
#if QV_DEBUG
    gc_check_heap();
#endif
}

class GcTest : public ::testing::Test {
  protected:
    static constexpr size_t kFirstArea = 8192;

    static void SetUpTestSuite() {
        ASSERT_EQ(sim_sram_map(0), 0);
        port_heap_init();
    }

    void SetUp() override {
        outer_free_before = port_heap_get_largest_free_size();
        start_heap(kFirstArea);
    }

    void TearDown() override {
        stop_heap();
        // Every added area went back to the outer heap.
        EXPECT_EQ(port_heap_get_largest_free_size(), outer_free_before);
    }

    void start_heap(size_t bytes) {
        region = (byte *)port_malloc(bytes, false);
        ASSERT_NE(region, nullptr);
        gc_init(region, region + bytes);
        finalised.clear();
        finaliser_action = nullptr;
        QV_STATE_THREAD(dict_locals) = nullptr;
    }

    void stop_heap() {
        if (region != nullptr) {
            QV_STATE_THREAD(dict_locals) = nullptr;
            gc_deinit();
            port_free(region);
            region = nullptr;
        }
    }

    // A scanned root table held in the interpreter state's root range.
    void **make_root_table(size_t n) {
        void **roots = (void **)gc_alloc(n * sizeof(void *), 0);
        QV_STATE_THREAD(dict_locals) = (qv_obj_dict_t *)roots;
        return roots;
    }

    byte *region = nullptr;
    size_t outer_free_before = 0;
};

// ---- allocation and the tables --------------------------------------------------------------

TEST_F(GcTest, AllocationSizesAndFree) {
    SET_STACK_TOP();
    EXPECT_EQ(gc_alloc(0, 0), nullptr);
    // (bytes asked, bytes the allocation occupies)
    const size_t cases[][2] = {{1, 16}, {16, 16}, {17, 32}, {32, 32}, {33, 48}, {1000, 1008}};
    for (const auto &c : cases) {
        void *p = gc_alloc(c[0], 0);
        ASSERT_NE(p, nullptr) << c[0];
        EXPECT_EQ((uintptr_t)p % 16, 0u);
        EXPECT_EQ(gc_nbytes(p), c[1]) << c[0];
        EXPECT_TRUE(gc_ptr_on_heap(p));
        // Freeing releases every block: the same size fits the same place.
        gc_free(p);
        EXPECT_EQ(gc_nbytes(p), 0u);
        EXPECT_EQ(gc_alloc(c[0], 0), p) << c[0];
        gc_free(p);
    }
    check_heap();
}

TEST_F(GcTest, AllocationsAreZeroedAndDisjoint) {
    SET_STACK_TOP();
    std::vector<std::pair<byte *, size_t>> blocks;
    void **roots = make_root_table(64);
    for (size_t i = 0; i < 64; ++i) {
        size_t n = 1 + (i * 37) % 90;
        byte *p = (byte *)gc_alloc(n, GC_ALLOC_FLAG_DO_NOT_COLLECT);
        ASSERT_NE(p, nullptr);
        for (size_t j = 0; j < n; ++j) {
            ASSERT_EQ(p[j], 0) << "allocation " << i << " byte " << j;
        }
        memset(p, (int)i + 1, n);
        roots[i] = p;
        blocks.push_back({p, n});
    }
    for (size_t i = 0; i < blocks.size(); ++i) {
        for (size_t j = 0; j < blocks[i].second; ++j) {
            ASSERT_EQ(blocks[i].first[j], (byte)(i + 1)) << "allocation " << i << " was overwritten";
        }
    }
    check_heap();
}

TEST_F(GcTest, FreeIgnoresNullAndForeignPointers) {
    SET_STACK_TOP();
    int local = 0;
    gc_free(nullptr);
    gc_free(&local);
    void *p = gc_alloc(40, 0);
    gc_lock();
    EXPECT_EQ(gc_alloc(16, 0), nullptr); // a locked heap refuses to allocate
    gc_free(p);                          // and to free
    EXPECT_EQ(gc_nbytes(p), 48u);
    gc_unlock();
    gc_free(p);
    EXPECT_EQ(gc_nbytes(p), 0u);
}

// Stores a new allocation's address at where; returns it hidden (xor), so
// that no copy in the caller's frame keeps it alive.
static QV_NOINLINE uintptr_t store_new_child(byte *where) {
    void *child = gc_alloc(16, 0);
    memcpy(where, &child, sizeof(child));
    return (uintptr_t)child ^ 0x5A5A5A50;
}

TEST_F(GcTest, ReallocShrinksGrowsAndMoves) {
    SET_STACK_TOP();
    void **roots = make_root_table(4);
    byte *p = (byte *)gc_alloc(64, 0);
    roots[0] = p;
    memset(p, 0x5A, 64);

    // Shrinking frees the surplus blocks at once.
    EXPECT_EQ(gc_realloc(p, 16, false), p);
    EXPECT_EQ(gc_nbytes(p), 16u);
    byte *after = (byte *)gc_alloc(48, 0);
    EXPECT_EQ(after, p + 16) << "the freed tail is reused";
    roots[1] = after;

    // Growing in place is impossible now; without moving it fails.
    EXPECT_EQ(gc_realloc(p, 40, false), nullptr);
    EXPECT_EQ(gc_nbytes(p), 16u);

    // Moving keeps the contents and the allocation's flags.
    byte *q = (byte *)gc_alloc(16, GC_ALLOC_FLAG_DO_NOT_COLLECT);
    memset(q, 0x33, 16);
    roots[2] = q;
    roots[3] = gc_alloc(16, 0); // so that q cannot grow in place
    byte *moved = (byte *)gc_realloc(q, 200, true);
    ASSERT_NE(moved, nullptr);
    ASSERT_NE(moved, q);
    roots[2] = moved;
    EXPECT_EQ(gc_nbytes(q), 0u);
    q = nullptr; // its block is free for reuse: no stale copy may keep that alive
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(moved[i], 0x33);
    }
    for (int i = 16; i < 200; ++i) {
        EXPECT_EQ(moved[i], 0) << "grown bytes are zeroed";
    }
    // Still unscanned: a pointer stored in it keeps nothing alive.
    uintptr_t hidden_child = store_new_child(moved + 16);
    scrub_stack();
    gc_collect();
    EXPECT_EQ(gc_nbytes((void *)(hidden_child ^ 0x5A5A5A50)), 0u);

    // Growing in place when free blocks follow.
    gc_free(after);
    roots[1] = nullptr;
    EXPECT_EQ(gc_realloc(p, 60, false), p);
    EXPECT_EQ(gc_nbytes(p), 64u);
    EXPECT_EQ(p[0], 0x5A);
    EXPECT_EQ(p[20], 0) << "the added blocks are zeroed";

    // A null pointer allocates; size 0 frees.
    void *fresh = gc_realloc(nullptr, 20, true);
    EXPECT_EQ(gc_nbytes(fresh), 32u);
    EXPECT_EQ(gc_realloc(fresh, 0, true), nullptr);
    EXPECT_EQ(gc_nbytes(fresh), 0u);
    check_heap();
}

TEST_F(GcTest, InfoAddsUp) {
    SET_STACK_TOP();
    void **roots = make_root_table(3);
    roots[0] = gc_alloc(16, 0);
    roots[1] = gc_alloc(32, 0);
    roots[2] = gc_alloc(100, 0);
    gc_info_t info;
    gc_info(&info);
    EXPECT_EQ(info.used + info.free, info.total);
    EXPECT_EQ(info.used, (1 + 1 + 2 + 7) * 16u); // the root table, then the three
    EXPECT_EQ(info.num_1block, 2u);
    EXPECT_EQ(info.num_2block, 1u);
    EXPECT_EQ(info.max_block, 7u);
    EXPECT_EQ(info.max_free * 16, info.free); // one free run after them
    EXPECT_EQ(info.max_new_split, port_heap_get_largest_free_size());
}

// Allocation takes the lowest run of free blocks that fits, in area order,
// wherever it lies against the table's words and an area's end; frees,
// shrinks and in-place growth change exactly their own blocks. A
// block-per-entry model of the areas laid end to end checks every answer
// through a random mix of operations, with one area and with three.
static void check_first_fit_against_model(const std::vector<size_t> &added_area_bytes, uint32_t seed) {
    QV_STATE_MEM(gc_auto_collect_enabled) = 0; // nothing is rooted
    for (size_t bytes : added_area_bytes) {
        byte *region = (byte *)port_malloc(bytes, false);
        ASSERT_NE(region, nullptr);
        gc_add(region, region + bytes);
    }
    // No growth either: a request the areas cannot hold must fail.
    struct OuterHeapTaken {
        std::vector<void *> blocks;
        ~OuterHeapTaken() {
            for (void *p : blocks) {
                port_free(p);
            }
        }
    } taken;
    for (size_t size = 64 * 1024; size >= 8; size /= 2) {
        while (void *p = port_malloc(size, false)) {
            taken.blocks.push_back(p);
        }
    }
    // Model block index -> address, area by area in chain order; runs do not
    // cross from one area into the next.
    std::vector<byte *> address;
    std::vector<size_t> area_end; // model index where each area ends
    for (qv_state_mem_area_t *area = &QV_STATE_MEM(area); area != nullptr; area = area->next) {
        ASSERT_NE(area->gc_alloc_table_byte_len % 4, 0u) << "an ATB length that is not a whole number of words";
        for (size_t b = 0; b < area->gc_alloc_table_byte_len * GC_BLOCKS_PER_ATB_BYTE; ++b) {
            address.push_back(area->gc_pool_start + b * 16);
        }
        area_end.push_back(address.size());
    }
    const size_t n_blocks = address.size();
    std::vector<int> owner(n_blocks, 0); // 0 free, else the allocation's id
    std::vector<bool> last_of_area(n_blocks, false);
    for (size_t end : area_end) {
        last_of_area[end - 1] = true;
    }
    std::map<int, std::pair<size_t, size_t>> live; // id -> (first block, blocks)
    auto first_fit = [&](size_t n) -> long {
        size_t run = 0;
        for (size_t b = 0; b < n_blocks; ++b) {
            run = owner[b] == 0 ? run + 1 : 0;
            if (run == n) {
                return (long)(b + 1 - n);
            }
            if (last_of_area[b]) {
                run = 0;
            }
        }
        return -1;
    };
    std::mt19937 rng(seed);
    const size_t sizes[] = {1, 1, 1, 2, 2, 2, 3, 4, 5, 15, 16, 17, 31, 33, 64, 150};
    int next_id = 1;
    for (int step = 0; step < 6000; ++step) {
        unsigned op = rng() % 10;
        if (op < 6 || live.empty()) {
            size_t n = sizes[rng() % QV_ARRAY_SIZE(sizes)];
            long at = first_fit(n);
            byte *p = (byte *)gc_alloc(n * 16, 0);
            if (at < 0) {
                ASSERT_EQ(p, nullptr) << "step " << step << ", " << n << " blocks";
                continue;
            }
            ASSERT_EQ(p, address[at]) << "step " << step << ", " << n << " blocks";
            live[next_id] = {(size_t)at, n};
            std::fill(owner.begin() + at, owner.begin() + at + n, next_id++);
            continue;
        }
        auto it = std::next(live.begin(), rng() % live.size());
        auto [first, n] = it->second;
        byte *p = address[first];
        if (op < 8) {
            gc_free(p);
            std::fill(owner.begin() + first, owner.begin() + first + n, 0);
            live.erase(it);
        } else if (op == 8 && n > 1) {
            size_t keep = 1 + rng() % (n - 1);
            ASSERT_EQ(gc_realloc(p, keep * 16, false), p);
            std::fill(owner.begin() + first + keep, owner.begin() + first + n, 0);
            it->second.second = keep;
        } else {
            size_t grow = 1 + rng() % 20;
            size_t area_limit = *std::upper_bound(area_end.begin(), area_end.end(), first);
            bool fits = first + n + grow <= area_limit &&
                        std::all_of(owner.begin() + first + n, owner.begin() + first + n + grow,
                                    [](int o) { return o == 0; });
            ASSERT_EQ(gc_realloc(p, (n + grow) * 16, false), fits ? p : nullptr) << "step " << step;
            if (fits) {
                std::fill(owner.begin() + first + n, owner.begin() + first + n + grow, it->first);
                it->second.second = n + grow;
            }
        }
        if (step % 500 == 0) {
            check_heap();
        }
    }
    for (const auto &[id, alloc] : live) {
        EXPECT_EQ(gc_nbytes(address[alloc.first]), alloc.second * 16) << "allocation " << id;
    }
    EXPECT_EQ(area_count(), 1 + added_area_bytes.size());
    check_heap();
    QV_STATE_MEM(gc_auto_collect_enabled) = 1;
}

TEST_F(GcTest, AllocationIsFirstFitAgainstAModel) {
    SET_STACK_TOP();
    stop_heap();
    start_heap(20000);
    check_first_fit_against_model({}, 7);
}

TEST_F(GcTest, AllocationIsFirstFitOverSeveralAreas) {
    SET_STACK_TOP();
    stop_heap();
    start_heap(3000);
    check_first_fit_against_model({2300, 5000}, 8);
}

// A free that joins a run of fewer than seventeen blocks into a longer one
// makes that run found, although an earlier search for a long run passed
// the shorter one by.
TEST_F(GcTest, LongRunFormedByAFreeIsFound) {
    SET_STACK_TOP();
    QV_STATE_MEM(gc_auto_collect_enabled) = 0; // nothing is rooted
    byte *a = (byte *)gc_alloc(12 * 16, 0);
    byte *b = (byte *)gc_alloc(8 * 16, 0);
    ASSERT_NE(gc_alloc(40 * 16, 0), nullptr);
    gc_free(a); // 12 free blocks at the start: too short for 17
    byte *far = (byte *)gc_alloc(17 * 16, 0);
    EXPECT_GT(far, b);
    gc_free(b); // 20 free blocks at the start now
    EXPECT_EQ(gc_alloc(17 * 16, 0), a);
    QV_STATE_MEM(gc_auto_collect_enabled) = 1;
}

// ---- reachability ---------------------------------------------------------------------------

// A node: word 0 holds its id (a small-integer word, never a pointer), the
// rest are edges. Nodes allocated without scanning have edges the collector
// must not follow.
struct Node {
    void *ptr;
    size_t words;
    bool scanned;
};

class GraphModel {
  public:
    explicit GraphModel(uint32_t seed) : rng(seed) {}

    // Called from no-inline helpers only, so no heap pointer stays in the
    // test body's frame.
    QV_NOINLINE void allocate(size_t count) {
        for (size_t i = 0; i < count; ++i) {
            size_t words = 1 + rng() % 20;
            bool scanned = rng() % 8 != 0;
            void **p = (void **)gc_alloc(words * sizeof(void *), scanned ? 0 : GC_ALLOC_FLAG_DO_NOT_COLLECT);
            ASSERT_NE(p, nullptr);
            size_t id = next_id++;
            p[0] = (void *)(uintptr_t)QV_OBJ_NEW_SMALL_INT(id);
            nodes[id] = {p, words, scanned};
        }
    }

    // Rewires random edges: to another node, 4 bytes into another node
    // (which must not count), or nowhere.
    QV_NOINLINE void rewire(size_t count) {
        std::vector<size_t> ids = live_ids();
        for (size_t i = 0; i < count && !ids.empty(); ++i) {
            Node &from = nodes[ids[rng() % ids.size()]];
            if (from.words < 2) {
                continue;
            }
            size_t slot = 1 + rng() % (from.words - 1);
            const Node &to = nodes[ids[rng() % ids.size()]];
            unsigned kind = rng() % 10;
            void *value = kind < 7 ? to.ptr : kind < 8 ? (byte *)to.ptr + 4 : nullptr;
            ((void **)from.ptr)[slot] = value;
        }
    }

    QV_NOINLINE void choose_roots(void **roots, size_t n_roots) {
        std::vector<size_t> ids = live_ids();
        for (size_t i = 0; i < n_roots; ++i) {
            roots[i] = ids.empty() || rng() % 4 == 0 ? nullptr : nodes[ids[rng() % ids.size()]].ptr;
        }
    }

    // After a collection: reachable nodes are intact, the rest were freed
    // (and leave the model).
    QV_NOINLINE void check_after_collect(void **roots, size_t n_roots) {
        std::set<void *> reachable;
        std::vector<void *> todo(roots, roots + n_roots);
        std::map<void *, size_t> by_ptr;
        for (auto &[id, node] : nodes) {
            by_ptr[node.ptr] = id;
        }
        while (!todo.empty()) {
            void *p = todo.back();
            todo.pop_back();
            auto it = by_ptr.find(p);
            if (it == by_ptr.end() || !reachable.insert(p).second) {
                continue;
            }
            const Node &node = nodes[it->second];
            if (node.scanned) {
                for (size_t w = 1; w < node.words; ++w) {
                    todo.push_back(((void **)node.ptr)[w]);
                }
            }
        }
        for (auto it = nodes.begin(); it != nodes.end();) {
            const Node &node = it->second;
            if (reachable.count(node.ptr)) {
                EXPECT_EQ(gc_nbytes(node.ptr), (node.words * sizeof(void *) + 15) / 16 * 16) << "node " << it->first;
                EXPECT_EQ(((void **)node.ptr)[0], (void *)(uintptr_t)QV_OBJ_NEW_SMALL_INT(it->first))
                    << "node " << it->first << " was overwritten";
                ++it;
            } else {
                EXPECT_EQ(gc_nbytes(node.ptr), 0u) << "unreachable node " << it->first << " was kept";
                it = nodes.erase(it);
            }
        }
    }

    size_t size() const {
        return nodes.size();
    }

  private:
    std::vector<size_t> live_ids() const {
        std::vector<size_t> ids;
        for (const auto &[id, node] : nodes) {
            ids.push_back(id);
        }
        return ids;
    }

    std::mt19937 rng;
    std::map<size_t, Node> nodes;
    size_t next_id = 1;
};

TEST_F(GcTest, RandomGraphMatchesModel) {
    SET_STACK_TOP();
    constexpr size_t kRoots = 8;
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        void **roots = make_root_table(kRoots);
        GraphModel model(seed);
        for (int round = 0; round < 12; ++round) {
            // Nodes are unrooted until choose_roots, so no collection may run
            // before it: the heap grows instead.
            QV_STATE_MEM(gc_auto_collect_enabled) = 0;
            model.allocate(120);
            model.rewire(400);
            model.choose_roots(roots, kRoots);
            QV_STATE_MEM(gc_auto_collect_enabled) = 1;
            scrub_stack();
            gc_collect();
            model.check_after_collect(roots, kRoots);
            check_heap();
        }
        // With no roots left only the root table itself stays.
        memset(roots, 0, kRoots * sizeof(void *));
        scrub_stack();
        gc_collect();
        gc_info_t info;
        gc_info(&info);
        EXPECT_EQ(info.used, QV_ALIGN_UP(kRoots * sizeof(void *), (size_t)16)) << "seed " << seed;
        QV_STATE_THREAD(dict_locals) = nullptr;
    }
}

// Allocations of every size class, small ones and ones spanning whole table
// words, rooted or dropped at random over several collections: the rooted
// ones keep their size and contents, the dropped ones are freed, and the heap
// holds exactly the rooted blocks after each collection.
class SweepModel {
  public:
    explicit SweepModel(void **roots, size_t n_roots) : roots(roots), n_roots(n_roots), rng(11) {}

    // Fills the free root slots with new allocations and drops some old ones.
    QV_NOINLINE void churn() {
        static const size_t sizes[] = {1, 2, 3, 4, 5, 15, 16, 17, 31, 32, 33, 48, 64, 100, 200};
        for (size_t i = 0; i < n_roots; ++i) {
            if (roots[i] != nullptr && rng() % 3 == 0) {
                roots[i] = nullptr;
                blocks[i] = 0;
            }
            if (roots[i] == nullptr) {
                size_t n = sizes[rng() % QV_ARRAY_SIZE(sizes)];
                byte *p = (byte *)gc_alloc(n * 16, GC_ALLOC_FLAG_DO_NOT_COLLECT);
                ASSERT_NE(p, nullptr);
                memset(p, (int)(i + 1), n * 16);
                // Garbage of the same size, dropped at once.
                ASSERT_NE(gc_alloc(n * 16, GC_ALLOC_FLAG_DO_NOT_COLLECT), nullptr);
                if (rng() % 4 != 0) {
                    roots[i] = p;
                    blocks[i] = n;
                }
            }
        }
    }

    QV_NOINLINE void check(size_t round) const {
        size_t live = QV_ALIGN_UP(n_roots * sizeof(void *), (size_t)16) / 16; // the root table
        for (size_t i = 0; i < n_roots; ++i) {
            if (roots[i] == nullptr) {
                continue;
            }
            live += blocks[i];
            ASSERT_EQ(gc_nbytes(roots[i]), blocks[i] * 16) << "round " << round << " slot " << i;
            const byte *p = (const byte *)roots[i];
            for (size_t j = 0; j < blocks[i] * 16; ++j) {
                ASSERT_EQ(p[j], (byte)(i + 1)) << "round " << round << " slot " << i << " byte " << j;
            }
        }
        gc_info_t info;
        gc_info(&info);
        EXPECT_EQ(info.used, live * 16) << "round " << round;
    }

  private:
    void **roots;
    size_t n_roots;
    std::mt19937 rng;
    size_t blocks[256] = {};
};

// Roots a new allocation; true when it directly follows the root table.
// Helpers, so that no copy of the pointer stays in the test's frame.
static QV_NOINLINE bool root_new_after_table(void **root, size_t bytes) {
    *root = gc_alloc(bytes, 0);
    return (byte *)*root == (byte *)root + 16;
}

static QV_NOINLINE size_t nbytes_of_root(void **root) {
    return gc_nbytes(*root);
}

TEST_F(GcTest, SweepKeepsExactlyTheRootedAllocations) {
    SET_STACK_TOP();
    // The highest allocation ends with a whole table word of TAILs (blocks
    // 1 .. 95 after the one-block root table): kept, then freed in full.
    void **root = make_root_table(1);
    ASSERT_TRUE(root_new_after_table(root, 95 * 16));
    scrub_stack();
    gc_collect();
    EXPECT_EQ(nbytes_of_root(root), 95 * 16u);
    *root = nullptr;
    scrub_stack();
    gc_collect();
    gc_info_t info;
    gc_info(&info);
    EXPECT_EQ(info.used, 16u) << "only the root table is left";
    root = nullptr; // that table is garbage once the next one is rooted

    constexpr size_t kRoots = 200;
    void **roots = make_root_table(kRoots);
    SweepModel model(roots, kRoots);
    for (size_t round = 0; round < 10; ++round) {
        QV_STATE_MEM(gc_auto_collect_enabled) = 0; // the garbage waits for the collection below
        model.churn();
        QV_STATE_MEM(gc_auto_collect_enabled) = 1;
        scrub_stack();
        gc_collect();
        model.check(round);
        check_heap();
    }
}

// Roots a chain of n nodes, each pointing to a leaf and to the next node, so
// that marking pushes one more entry per level than it pops.
static QV_NOINLINE void root_caterpillar(void **root, size_t n, std::vector<void *> *all) {
    void *next = nullptr;
    for (size_t i = 0; i < n; ++i) {
        void **leaf = (void **)gc_alloc(16, 0);
        void **node = (void **)gc_alloc(16, 0);
        node[0] = leaf;
        node[1] = next;
        all->push_back(leaf);
        all->push_back(node);
        next = node;
    }
    *root = next;
}

TEST_F(GcTest, MarkStackOverflowStillMarksEverything) {
    SET_STACK_TOP();
    std::vector<void *> all;
    void **roots = make_root_table(1);
    root_caterpillar(&roots[0], 200, &all); // depth 200 > the 64-entry mark stack
    scrub_stack();
    gc_collect();
    EXPECT_EQ(count_live(all, 16), all.size());
    roots[0] = nullptr;
    scrub_stack();
    gc_collect();
    EXPECT_EQ(count_live(all, 16), 0u);
}

static QV_NOINLINE uintptr_t hidden_allocation(size_t bytes) {
    return (uintptr_t)gc_alloc(bytes, 0) ^ 0x5A5A5A50;
}

TEST_F(GcTest, StackWordKeepsAllocationAlive) {
    SET_STACK_TOP();
    volatile uintptr_t on_stack = hidden_allocation(32) ^ 0x5A5A5A50;
    volatile uintptr_t inside = (hidden_allocation(32) ^ 0x5A5A5A50) + 4; // not the first byte
    scrub_stack();
    gc_collect();
    EXPECT_EQ(gc_nbytes((void *)on_stack), 32u);
    EXPECT_EQ(gc_nbytes((void *)(inside - 4)), 0u) << "a pointer into an allocation keeps nothing alive";
}

// An unscanned two-block allocation whose first block ends with a pointer to
// its second (the address is hidden until then).
static QV_NOINLINE uintptr_t hidden_inner_buffer(bool points_inside) {
    void **p = (void **)gc_alloc(32, GC_ALLOC_FLAG_DO_NOT_COLLECT);
    p[GC_BLOCK_BYTES / sizeof(void *) - 1] = points_inside ? (byte *)p + GC_BLOCK_BYTES : (byte *)p + 4;
    return (uintptr_t)p ^ 0x5A5A5A50;
}

TEST_F(GcTest, InnerBufferPointerKeepsItsAllocation) {
    SET_STACK_TOP();
    volatile uintptr_t kept = (hidden_inner_buffer(true) ^ 0x5A5A5A50) + GC_BLOCK_BYTES;
    volatile uintptr_t other = (hidden_inner_buffer(false) ^ 0x5A5A5A50) + GC_BLOCK_BYTES;
    scrub_stack();
    gc_collect();
    EXPECT_EQ(gc_nbytes((void *)(kept - GC_BLOCK_BYTES)), 32u) << "its inner buffer's address keeps it";
    EXPECT_EQ(gc_nbytes((void *)(other - GC_BLOCK_BYTES)), 0u) << "a second block that is no inner buffer keeps nothing";
    check_heap();
}

TEST_F(GcTest, AllocationAtHintOnlyNeverSearches) {
    // Fill the heap's start with one-block allocations around one-block holes:
    // a pair only fits past them, which an at-hint allocation does not seek.
    void *singles[64];
    for (void *&p : singles) {
        p = gc_alloc(16, 0);
    }
    for (size_t i = 0; i < 64; i += 2) {
        gc_free(singles[i]);
    }
    EXPECT_EQ(gc_alloc(32, GC_ALLOC_FLAG_AT_HINT_ONLY), nullptr);
    void *one = gc_alloc(16, GC_ALLOC_FLAG_AT_HINT_ONLY);
    EXPECT_EQ(one, singles[0]) << "one block fits at the lowest hole";
    void *pair = gc_alloc(32, 0);
    EXPECT_NE(pair, nullptr) << "an ordinary allocation searches on";
    check_heap();
}

#if defined(__i386__)
// Holds the only copy of a pointer in ebx (callee-saved) across a collection.
static QV_NOINLINE uintptr_t collect_with_pointer_in_ebx(uintptr_t hidden) {
    uintptr_t result;
    void (*collect)() = gc_collect;
    // ebx and esi are saved on the stack and restored, so nothing is clobbered
    // that the compiler may need (ebx is the PIC register); the stack is
    // realigned to 16 for the call as the ABI wants.
    __asm__ volatile("pushl %%ebx\n\t"
                     "pushl %%esi\n\t"
                     "movl %%esp, %%esi\n\t"
                     "andl $-16, %%esp\n\t"
                     "movl %%eax, %%ebx\n\t"
                     "xorl $0x5A5A5A50, %%ebx\n\t"
                     "call *%%ecx\n\t"
                     "movl %%ebx, %%eax\n\t"
                     "movl %%esi, %%esp\n\t"
                     "popl %%esi\n\t"
                     "popl %%ebx"
                     : "=a"(result), "+c"(collect)
                     : "a"(hidden)
                     : "edx", "memory", "cc");
    return result;
}

TEST_F(GcTest, RegisterKeepsAllocationAlive) {
    SET_STACK_TOP();
    uintptr_t hidden = hidden_allocation(48);
    scrub_stack();
    uintptr_t ptr = collect_with_pointer_in_ebx(hidden);
    EXPECT_EQ(gc_nbytes((void *)ptr), 48u);
}
#endif

TEST_F(GcTest, PythonStackIsARoot) {
    SET_STACK_TOP();
    static void *frames[8];
    QV_STATE_THREAD(pystack_start) = (byte *)frames;
    QV_STATE_THREAD(pystack_end) = (byte *)(frames + 8);
    QV_STATE_THREAD(pystack_cur) = (byte *)(frames + 2); // two words in use
    frames[1] = (void *)(hidden_allocation(16) ^ 0x5A5A5A50);
    frames[3] = (void *)(hidden_allocation(16) ^ 0x5A5A5A50); // above the used part
    scrub_stack();
    gc_collect();
    EXPECT_EQ(gc_nbytes(frames[1]), 16u);
    EXPECT_EQ(gc_nbytes(frames[3]), 0u);
    QV_STATE_THREAD(pystack_start) = QV_STATE_THREAD(pystack_cur) = QV_STATE_THREAD(pystack_end) = nullptr;
}

// ---- finalisers -----------------------------------------------------------------------------

static QV_NOINLINE void *new_finalisable(const qv_obj_type_t *type) {
    qv_obj_base_t *o = (qv_obj_base_t *)gc_alloc(32, GC_ALLOC_FLAG_HAS_FINALISER);
    o->type = type;
    return o;
}

// Ten finalisable objects, the first four rooted; returns the other six.
static QV_NOINLINE std::vector<qv_obj_t> make_finalisable_objects(void **roots) {
    std::vector<qv_obj_t> dead;
    for (int i = 0; i < 10; ++i) {
        void *o = new_finalisable(FINALISABLE);
        if (i < 4) {
            roots[i] = o;
        } else {
            dead.push_back(QV_OBJ_FROM_PTR(o));
        }
    }
    // An unfinished object (type still zero) and one without __del__ are
    // freed without a call.
    new_finalisable(nullptr);
    new_finalisable(PLAIN);
    return dead;
}

TEST_F(GcTest, FinalisersRunOnceForUnreachableObjects) {
    SET_STACK_TOP();
    void **roots = make_root_table(4);
    std::vector<qv_obj_t> dead = make_finalisable_objects(roots);
    scrub_stack();
    gc_collect();
    std::vector<qv_obj_t> got = finalised;
    std::sort(got.begin(), got.end());
    std::sort(dead.begin(), dead.end());
    EXPECT_EQ(got, dead);
    for (qv_obj_t o : dead) {
        EXPECT_EQ(gc_nbytes((void *)o), 0u) << "freed in the same collection";
    }
    finalised.clear();
    scrub_stack();
    gc_collect();
    EXPECT_TRUE(finalised.empty()) << "no object is finalised twice";

    // The end of the run finalises the rest, once.
    stop_heap();
    EXPECT_EQ(finalised.size(), 4u);
    std::set<qv_obj_t> unique(finalised.begin(), finalised.end());
    EXPECT_EQ(unique.size(), 4u);
}

// Whether the one object finalised is the hidden one; a helper, so that the
// plain pointer never lands in the test's frame.
static QV_NOINLINE bool finalised_only(uintptr_t hidden) {
    return finalised.size() == 1 && finalised[0] == QV_OBJ_FROM_PTR((void *)(hidden ^ 0x5A5A5A50));
}

static QV_NOINLINE void make_finalisable_garbage() {
    new_finalisable(FINALISABLE);
}

// The finaliser pass is skipped while no allocation can carry a finaliser
// bit; a finalisable object that survives collections keeps the pass on.
TEST_F(GcTest, FinaliserOfALongLivedObjectStillRuns) {
    SET_STACK_TOP();
    void **roots = make_root_table(2);
    roots[0] = new_finalisable(FINALISABLE);
    for (int i = 0; i < 3; ++i) {
        scrub_stack();
        gc_collect(); // kept: nothing to finalise, but a bit remains set
        roots[1] = gc_alloc(64, 0); // allocations without a finaliser since
    }
    EXPECT_TRUE(finalised.empty());
    uintptr_t hidden_survivor = (uintptr_t)roots[0] ^ 0x5A5A5A50; // no copy of it keeps it alive
    roots[0] = nullptr;
    scrub_stack();
    gc_collect();
    ASSERT_EQ(finalised.size(), 1u);
    EXPECT_TRUE(finalised_only(hidden_survivor));
    // Every finaliser has run: later collections have none to call, and a
    // new finalisable object is finalised again.
    finalised.clear();
    scrub_stack();
    gc_collect();
    EXPECT_TRUE(finalised.empty());
    make_finalisable_garbage();
    scrub_stack();
    gc_collect();
    EXPECT_EQ(finalised.size(), 1u);
}

static void *freed_by_finaliser;
static void *allocated_in_finaliser;

TEST_F(GcTest, FinaliserMayFreeButNotAllocate) {
    SET_STACK_TOP();
    void **roots = make_root_table(1);
    roots[0] = gc_alloc(64, 0);
    freed_by_finaliser = roots[0];
    allocated_in_finaliser = (void *)1;
    finaliser_action = [](qv_obj_t) {
        gc_free(freed_by_finaliser);
        allocated_in_finaliser = gc_alloc(16, 0);
    };
    new_finalisable(FINALISABLE);
    scrub_stack();
    gc_collect();
    ASSERT_EQ(finalised.size(), 1u);
    EXPECT_EQ(allocated_in_finaliser, nullptr);
    EXPECT_EQ(gc_nbytes(freed_by_finaliser), 0u);
    roots[0] = nullptr;
    check_heap();
}

// ---- growth and release ---------------------------------------------------------------------

static QV_NOINLINE void fill_rooted(void **roots, size_t n, size_t bytes) {
    for (size_t i = 0; i < n; ++i) {
        roots[i] = gc_alloc(bytes, 0);
        ASSERT_NE(roots[i], nullptr) << i;
        memset((byte *)roots[i] + sizeof(void *), (int)i, bytes - sizeof(void *));
    }
}

static QV_NOINLINE void allocate_garbage(size_t n, size_t bytes) {
    for (size_t i = 0; i < n; ++i) {
        ASSERT_NE(gc_alloc(bytes, 0), nullptr);
    }
}

TEST_F(GcTest, HeapGrowsAndReleasesEmptyAreas) {
    SET_STACK_TOP();
    size_t first_total = total_pool_bytes();
    void **roots = make_root_table(200);
    fill_rooted(roots, 200, 200); // far more than the first area holds
    EXPECT_GT(area_count(), 1u);
    EXPECT_GE(total_pool_bytes(), 200u * 208);
    for (size_t i = 0; i < 200; ++i) {
        for (size_t j = sizeof(void *); j < 200; ++j) {
            ASSERT_EQ(((byte *)roots[i])[j], (byte)i);
        }
    }
    check_heap();
    // Dropping everything empties the added areas; they go back, the first stays.
    memset(roots, 0, 200 * sizeof(void *));
    scrub_stack();
    gc_collect();
    EXPECT_EQ(area_count(), 1u);
    EXPECT_EQ(total_pool_bytes(), first_total);
}

TEST_F(GcTest, DisabledCollectionGrowsInsteadOfCollecting) {
    SET_STACK_TOP();
    // Enabled: garbage filling the first area is collected, no area added.
    allocate_garbage(3 * kFirstArea / 64, 48);
    EXPECT_EQ(area_count(), 1u);
    // Disabled: the same garbage makes the heap grow.
    QV_STATE_MEM(gc_auto_collect_enabled) = 0;
    allocate_garbage(3 * kFirstArea / 64, 48);
    EXPECT_GT(area_count(), 1u);
    QV_STATE_MEM(gc_auto_collect_enabled) = 1;
}

// Takes blocks of the outer heap until no more than `keep` bytes of it can
// be had in one piece; returns them for release.
static std::vector<void *> exhaust_outer_heap(size_t keep) {
    std::vector<void *> taken;
    for (size_t size = 64 * 1024; size >= 16; size /= 2) {
        while (port_heap_get_largest_free_size() > keep + size) {
            void *p = port_malloc(size, false);
            if (p == nullptr) {
                break;
            }
            taken.push_back(p);
        }
    }
    return taken;
}

// A collection that keeps over half of the heap makes the next shortage grow
// the heap before collecting (a finalisable garbage object shows whether a
// collection ran); after growing, the next shortage collects again.
TEST_F(GcTest, HeapGrowsBeforeCollectingWhenMostOfItIsLive) {
    SET_STACK_TOP();
    void **roots = make_root_table(64);
    fill_rooted(roots, 64, 96); // 64 x 96 bytes: over half of the first area
    scrub_stack();
    gc_collect();
    ASSERT_EQ(area_count(), 1u);
    make_finalisable_garbage();
    allocate_garbage(kFirstArea / 48, 48); // more than the rest of the area holds
    EXPECT_EQ(area_count(), 2u) << "grew";
    EXPECT_TRUE(finalised.empty()) << "without collecting first";
    // The added area doubled the heap: filling it collects, and garbage alone
    // never makes the heap grow again.
    allocate_garbage(4 * kFirstArea / 48, 48);
    EXPECT_EQ(finalised.size(), 1u);
    EXPECT_EQ(area_count(), 2u);
    check_heap();
}

// The same with allocations of whole table words, whose TAILs the sweep
// counts sixteen at a time.
TEST_F(GcTest, LargeLiveAllocationsAlsoMakeTheHeapGrowFirst) {
    SET_STACK_TOP();
    void **roots = make_root_table(3);
    fill_rooted(roots, 3, 1600); // 3 x 100 blocks of about 490
    scrub_stack();
    gc_collect();
    make_finalisable_garbage();
    allocate_garbage(kFirstArea / 48, 48);
    EXPECT_EQ(area_count(), 2u);
    EXPECT_TRUE(finalised.empty());
}

// With most of the heap live and the outer heap unable to give an area, a
// shortage still collects and the allocation succeeds from the garbage; only
// when the collection frees too little does it fail.
TEST_F(GcTest, GrowingFirstFallsBackToCollecting) {
    SET_STACK_TOP();
    void **roots = make_root_table(64);
    fill_rooted(roots, 64, 96);
    scrub_stack();
    gc_collect();
    std::vector<void *> taken = exhaust_outer_heap(0);
    allocate_garbage(2 * kFirstArea / 48, 48); // collects instead of growing
    EXPECT_EQ(area_count(), 1u);
    EXPECT_EQ(gc_alloc(kFirstArea / 2, 0), nullptr) << "more than the collection can free";
    for (void *p : taken) {
        port_free(p);
    }
    EXPECT_NE(gc_alloc(kFirstArea / 2, 0), nullptr) << "the outer heap has room again";
}

TEST_F(GcTest, FailsWhenTheOuterHeapIsExhausted) {
    SET_STACK_TOP();
    // Take almost all of the outer heap.
    std::vector<void *> taken;
    for (size_t size = 64 * 1024; size >= 256; size /= 2) {
        while (void *p = port_malloc(size, false)) {
            taken.push_back(p);
        }
    }
    void **roots = make_root_table(1);
    EXPECT_EQ(gc_alloc(4 * kFirstArea, 0), nullptr);
    // Small allocations still succeed until the first area is full.
    roots[0] = gc_alloc(64, 0);
    EXPECT_NE(roots[0], nullptr);
    for (void *p : taken) {
        port_free(p);
    }
    EXPECT_NE(gc_alloc(4 * kFirstArea, 0), nullptr) << "the outer heap has room again";
}

TEST(GcSetup, TinyFirstRegionWritesNothingOutsideIt) {
    alignas(16) byte memory[96];
    memset(memory, 0xAA, sizeof(memory));
    // An 8-byte region: no room for a single table byte.
    gc_init(memory + 32, memory + 40);
    for (size_t i = 0; i < sizeof(memory); ++i) {
        if (i < 32 || i >= 40) {
            ASSERT_EQ(memory[i], 0xAA) << "byte " << i;
        }
    }
    EXPECT_EQ(QV_STATE_MEM(area).gc_alloc_table_byte_len, 0u);
    gc_deinit();
}

TEST(GcSetup, ComputeHeapSizeHoldsTheBlocks) {
    // An area of compute_heap_size(n) bytes at any 8-aligned start holds n blocks.
    for (size_t n : {1u, 2u, 3u, 4u, 5u, 63u, 64u, 65u, 1000u, 4097u}) {
        size_t size = compute_heap_size(n);
        for (uintptr_t misalign : {0u, 8u}) {
            std::vector<uint64_t> storage(size / 8 + 4);
            byte *start = (byte *)QV_ALIGN_UP((uintptr_t)storage.data(), (uintptr_t)16) + misalign;
            qv_state_mem_area_t saved = QV_STATE_MEM(area);
            QV_STATE_MEM(area) = {};
            gc_add(start, start + size);
            qv_state_mem_area_t *added = QV_STATE_MEM(area).next;
            EXPECT_GE(added->gc_alloc_table_byte_len * 4, n) << n << " blocks, start misaligned by " << misalign;
            EXPECT_LE(added->gc_pool_end, start + size);
            QV_STATE_MEM(area) = saved;
        }
    }
}

TEST(GcSetup, NoHeapAfterDeinit) {
    alignas(16) static byte memory[4096];
    gc_init(memory, memory + sizeof(memory));
    EXPECT_TRUE(gc_alloc_possible());
    gc_deinit();
    EXPECT_FALSE(gc_alloc_possible());
    EXPECT_EQ(QV_STATE_MEM(gc_last_free_area), nullptr);
}
