// The TLSF allocator against a model of what it has handed out.
#include <tlsf.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <vector>

namespace {

// The outer heap's size and pool limit on the board.
constexpr size_t BOARD_HEAP_BYTES = 466968;
constexpr size_t BOARD_MAX_POOL = 0x80000;

struct Memory {
    explicit Memory(size_t bytes) : bytes(bytes), storage(bytes + 16) {}
    // An address with the given offset from 8-byte alignment.
    char *at(size_t misalign) {
        uintptr_t p = (reinterpret_cast<uintptr_t>(storage.data()) + 7) & ~uintptr_t(7);
        return reinterpret_cast<char *>(p + misalign);
    }
    size_t bytes;
    std::vector<char> storage;
};

struct WalkedBlock {
    char *ptr;
    size_t size;
    bool used;
};

std::vector<WalkedBlock> walk(pool_t pool) {
    std::vector<WalkedBlock> blocks;
    tlsf_walk_pool(
        pool,
        [](void *ptr, size_t size, int used, void *user) {
            static_cast<std::vector<WalkedBlock> *>(user)->push_back({static_cast<char *>(ptr), size, used != 0});
        },
        &blocks);
    return blocks;
}

size_t largest_free(pool_t pool) {
    size_t largest = 0;
    for (const WalkedBlock &b : walk(pool)) {
        if (!b.used && b.size > largest) {
            largest = b.size;
        }
    }
    return largest;
}

// What the model knows of one live allocation: the bytes asked for and the
// seed of the pattern written into them.
struct Live {
    size_t requested;
    uint32_t seed;
};

uint8_t pattern(uint32_t seed, size_t i) {
    return uint8_t((seed * 2654435761u) >> 24 ^ i * 131);
}

void fill(char *p, size_t n, uint32_t seed) {
    for (size_t i = 0; i < n; i++) {
        p[i] = char(pattern(seed, i));
    }
}

bool holds(const char *p, size_t n, uint32_t seed) {
    for (size_t i = 0; i < n; i++) {
        if (uint8_t(p[i]) != pattern(seed, i)) {
            return false;
        }
    }
    return true;
}

class TlsfModel {
public:
    TlsfModel(char *mem, size_t bytes) : tlsf(tlsf_create_with_pool(mem, bytes, BOARD_MAX_POOL)) {
        pool_start = mem;
        pool_end = mem + bytes;
    }

    // Sizes mostly small, some medium, a few that take a large share of the
    // pool, so that the load both fragments the pool and exhausts it.
    size_t random_size(std::mt19937 &rng) {
        switch (rng() % 10) {
        case 0:
            return rng() % 80000;
        case 1:
        case 2:
            return rng() % 5000;
        default:
            return rng() % 300;
        }
    }

    void check_new_block(char *p, size_t requested) {
        ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % TLSF_ALIGN, 0u);
        size_t size = tlsf_block_size(p);
        ASSERT_GE(size, requested);
        ASSERT_GE(p, pool_start);
        ASSERT_LE(p + size, pool_end);
        auto next = live.lower_bound(p);
        if (next != live.end()) {
            ASSERT_LE(p + size, next->first) << "overlaps the block after it";
        }
        if (next != live.begin()) {
            auto prev = std::prev(next);
            ASSERT_LE(prev->first + tlsf_block_size(prev->first), p) << "overlaps the block before it";
        }
    }

    // A failed request is only allowed when no free block was sure to fit.
    void check_refusal(size_t requested) {
        ASSERT_LT(tlsf_fit_size(tlsf, largest_free(tlsf_get_pool(tlsf))), requested);
    }

    void allocate(std::mt19937 &rng) {
        size_t n = random_size(rng);
        char *p = static_cast<char *>(tlsf_malloc(tlsf, n));
        if (!p) {
            check_refusal(n);
            return;
        }
        check_new_block(p, n);
        uint32_t seed = uint32_t(rng());
        fill(p, n, seed);
        live[p] = {n, seed};
    }

    void release(std::mt19937 &rng) {
        if (live.empty()) {
            return;
        }
        auto it = std::next(live.begin(), long(rng() % live.size()));
        ASSERT_TRUE(holds(it->first, it->second.requested, it->second.seed));
        tlsf_free(tlsf, it->first);
        live.erase(it);
    }

    void resize(std::mt19937 &rng) {
        if (live.empty()) {
            return;
        }
        auto it = std::next(live.begin(), long(rng() % live.size()));
        char *old = it->first;
        Live entry = it->second;
        size_t n = rng() % 2 ? entry.requested / 2 : random_size(rng) + entry.requested;
        live.erase(it);
        char *p = static_cast<char *>(tlsf_realloc(tlsf, old, n));
        if (!p) {
            check_refusal(n);
            ASSERT_TRUE(holds(old, entry.requested, entry.seed)) << "a failed realloc changed the block";
            live[old] = entry;
            return;
        }
        check_new_block(p, n);
        size_t kept = n < entry.requested ? n : entry.requested;
        ASSERT_TRUE(holds(p, kept, entry.seed)) << "realloc lost the contents";
        fill(p, n, entry.seed);
        live[p] = {n, entry.seed};
    }

    // The pool as walked must be exactly the live blocks plus free ones, and
    // the largest free block must be obtainable at its fit size.
    void check_pool() {
        pool_t pool = tlsf_get_pool(tlsf);
        ASSERT_EQ(tlsf_check(tlsf), 0);
        ASSERT_EQ(tlsf_check_pool(pool), 0);
        size_t used = 0;
        for (const WalkedBlock &b : walk(pool)) {
            if (b.used) {
                ASSERT_TRUE(live.count(b.ptr)) << "a used block the model does not know";
                ASSERT_EQ(b.size, tlsf_block_size(b.ptr));
                used++;
            }
        }
        ASSERT_EQ(used, live.size());
        size_t fit = tlsf_fit_size(tlsf, largest_free(pool));
        if (fit) {
            void *p = tlsf_malloc(tlsf, fit);
            ASSERT_NE(p, nullptr) << "the largest free block's fit size was refused";
            tlsf_free(tlsf, p);
        }
    }

    tlsf_t tlsf;
    char *pool_start;
    char *pool_end;
    std::map<char *, Live> live;
};

TEST(Tlsf, RandomLoadAgainstModel) {
    Memory memory(BOARD_HEAP_BYTES);
    TlsfModel model(memory.at(0), memory.bytes);
    ASSERT_NE(model.tlsf, nullptr);
    const size_t initial_largest = largest_free(tlsf_get_pool(model.tlsf));
    std::mt19937 rng(20240515);
    for (int step = 0; step < 40000; step++) {
        switch (rng() % 7) {
        case 0:
        case 1:
        case 2:
            model.allocate(rng);
            break;
        case 3:
        case 4:
            model.release(rng);
            break;
        default:
            model.resize(rng);
            break;
        }
        if (HasFatalFailure()) {
            FAIL() << "at step " << step;
        }
        if (step % 500 == 0) {
            model.check_pool();
            if (HasFatalFailure()) {
                FAIL() << "at step " << step;
            }
        }
    }
    // Freeing everything must coalesce the pool back into its single block.
    while (!model.live.empty()) {
        model.release(rng);
    }
    std::vector<WalkedBlock> blocks = walk(tlsf_get_pool(model.tlsf));
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_FALSE(blocks[0].used);
    EXPECT_EQ(blocks[0].size, initial_largest);
    EXPECT_EQ(tlsf_check(model.tlsf), 0);
}

TEST(Tlsf, PoolLayout) {
    Memory memory(BOARD_HEAP_BYTES);
    tlsf_t tlsf = tlsf_create_with_pool(memory.at(0), memory.bytes, BOARD_MAX_POOL);
    ASSERT_NE(tlsf, nullptr);
    std::vector<WalkedBlock> blocks = walk(tlsf_get_pool(tlsf));
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].size,
              memory.bytes - tlsf_size(BOARD_MAX_POOL) - tlsf_pool_overhead());
    EXPECT_EQ(reinterpret_cast<char *>(tlsf_get_pool(tlsf)), memory.at(0) + tlsf_size(BOARD_MAX_POOL));

    // Too small for the control record, or for the record and one block.
    EXPECT_EQ(tlsf_create_with_pool(memory.at(0), tlsf_size(BOARD_MAX_POOL) - 1, BOARD_MAX_POOL), nullptr);
    EXPECT_EQ(tlsf_create_with_pool(memory.at(0), tlsf_size(BOARD_MAX_POOL) + 8, BOARD_MAX_POOL), nullptr);
    // A pool larger than the control record was sized for is refused.
    Memory big(0x200000);
    tlsf_t small_limit = tlsf_create_with_pool(big.at(0), 4096, 4096);
    ASSERT_NE(small_limit, nullptr);
    EXPECT_EQ(tlsf_add_pool(small_limit, big.at(8192), big.bytes - 8192 - 16), nullptr);
}

TEST(Tlsf, EdgeRequests) {
    Memory memory(64 * 1024);
    tlsf_t tlsf = tlsf_create_with_pool(memory.at(0), memory.bytes, BOARD_MAX_POOL);
    ASSERT_NE(tlsf, nullptr);

    void *zero = tlsf_malloc(tlsf, 0);
    ASSERT_NE(zero, nullptr);
    EXPECT_EQ(tlsf_block_size(zero), TLSF_ALIGN);
    EXPECT_EQ(tlsf_malloc(tlsf, SIZE_MAX), nullptr);
    EXPECT_EQ(tlsf_malloc(tlsf, SIZE_MAX - 4), nullptr);
    EXPECT_EQ(tlsf_malloc(tlsf, memory.bytes), nullptr);

    // realloc of null allocates; growing into a free neighbour and shrinking
    // both stay in place.
    char *p = static_cast<char *>(tlsf_realloc(tlsf, nullptr, 100));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(tlsf_realloc(tlsf, p, 4000), p);
    EXPECT_GE(tlsf_block_size(p), 4000u);
    EXPECT_EQ(tlsf_realloc(tlsf, p, 16), p);
    EXPECT_EQ(tlsf_block_size(p), 16u);
    // A block whose neighbour is in use moves when it grows.
    void *fence = tlsf_malloc(tlsf, 8);
    char *moved = static_cast<char *>(tlsf_realloc(tlsf, p, 1000));
    ASSERT_NE(moved, nullptr);
    EXPECT_NE(moved, p);
    // An impossible growth fails and leaves the block alone.
    memset(moved, 0x5A, 1000);
    EXPECT_EQ(tlsf_realloc(tlsf, moved, memory.bytes), nullptr);
    EXPECT_EQ(moved[999], 0x5A);
    tlsf_free(tlsf, moved);
    tlsf_free(tlsf, fence);
    tlsf_free(tlsf, zero);
    tlsf_free(tlsf, nullptr);
    EXPECT_EQ(walk(tlsf_get_pool(tlsf)).size(), 1u);
    EXPECT_EQ(tlsf_check(tlsf), 0);
}

TEST(Tlsf, SecondPoolAtOddAddress) {
    Memory first(8 * 1024);
    Memory second(32 * 1024);
    tlsf_t tlsf = tlsf_create_with_pool(first.at(0), first.bytes, BOARD_MAX_POOL);
    ASSERT_NE(tlsf, nullptr);
    // The board adds further regions at start + 4.
    pool_t pool = tlsf_add_pool(tlsf, second.at(4), second.bytes - 4);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(tlsf_check_pool(pool), 0);
    // Too big for the first pool, so it must come from the second.
    char *p = static_cast<char *>(tlsf_malloc(tlsf, 16 * 1024));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % TLSF_ALIGN, 0u);
    EXPECT_GE(p, second.at(4));
    EXPECT_LE(p + tlsf_block_size(p), second.at(0) + second.bytes);
    tlsf_free(tlsf, p);
    EXPECT_EQ(walk(pool).size(), 1u);
}

// tlsf_fit_size is the largest request a free block of that size is sure to
// satisfy: never above the block, and within one list step below it.
TEST(Tlsf, FitSize) {
    Memory memory(BOARD_HEAP_BYTES);
    tlsf_t tlsf = tlsf_create_with_pool(memory.at(0), memory.bytes, BOARD_MAX_POOL);
    ASSERT_NE(tlsf, nullptr);
    struct Case {
        size_t block;
        size_t fit;
    };
    const Case cases[] = {
        {0, 0}, {7, 0}, {8, 8}, {100, 96}, {248, 248}, {256, 256}, {263, 256}, {264, 264},
        {511, 504}, {512, 512}, {527, 512}, {528, 528}, {466000, 458752},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(tlsf_fit_size(tlsf, c.block), c.fit) << "block of " << c.block;
    }
    for (size_t block = 8; block < 400000; block = block * 9 / 8 + 8) {
        size_t fit = tlsf_fit_size(tlsf, block);
        EXPECT_LE(fit, block);
        EXPECT_GE(fit, block - block / 32 - TLSF_ALIGN) << "block of " << block;
    }
    // Fragment the pool so that one free block of an awkward size is the
    // largest, then ask for exactly its fit size and one byte more.
    char *base = static_cast<char *>(tlsf_malloc(tlsf, 100000));
    void *hole = tlsf_malloc(tlsf, 150001);
    void *rest = tlsf_malloc(tlsf, tlsf_fit_size(tlsf, largest_free(tlsf_get_pool(tlsf))) - 64);
    ASSERT_TRUE(base && hole && rest);
    tlsf_free(tlsf, base);
    tlsf_free(tlsf, hole);
    size_t largest = largest_free(tlsf_get_pool(tlsf));
    size_t fit = tlsf_fit_size(tlsf, largest);
    void *exact = tlsf_malloc(tlsf, fit);
    EXPECT_NE(exact, nullptr);
    tlsf_free(tlsf, exact);
    EXPECT_EQ(tlsf_malloc(tlsf, largest + 1), nullptr);
}

}  // namespace
