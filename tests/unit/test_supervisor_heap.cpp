// The outer heap over the simulated SRAM, its fallback to the kernel's heap,
// and freeing objects wherever they live.
#include <sim/board.h>
#include <zephyr/linker/linker-defs.h>
#include <tlsf.h>
#include <zephyr/kernel.h>

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "py/gc.h"
#include "supervisor/port_heap.h"

namespace {

bool in_sram(const void *p) {
    uintptr_t a = reinterpret_cast<uintptr_t>(p);
    return a >= reinterpret_cast<uintptr_t>(_image_ram_end) && a < reinterpret_cast<uintptr_t>(__kernel_ram_end);
}

// Takes every block the pool still has (the fit size of the largest free
// block leaves a remainder behind each time).
std::vector<void *> fill_pool() {
    std::vector<void *> blocks;
    for (size_t n; (n = port_heap_get_largest_free_size()) >= 256;) {
        void *p = port_malloc(n, false);
        if (!p || !in_sram(p)) {
            ADD_FAILURE() << "the largest free size " << n << " was not obtainable";
            break;
        }
        blocks.push_back(p);
    }
    return blocks;
}

void free_all(const std::vector<void *> &blocks) {
    for (void *p : blocks) {
        port_free(p);
    }
}

// Maps the SRAM and builds the heap once for the whole test program, checking
// the kernel-log line it writes.
class OuterHeap : public testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(sim_sram_map(0), 0);
        testing::internal::CaptureStderr();
        port_heap_init();
        std::string log = testing::internal::GetCapturedStderr();
#if !defined(__SANITIZE_ADDRESS__)
        EXPECT_EQ(log, "Init heap at 0x2000dfe8 - 0x20080000 with size 466968\n");
#else
        EXPECT_NE(log.find("with size 466968\n"), std::string::npos);
#endif
        initial_largest = port_heap_get_largest_free_size();
    }
    static size_t initial_largest;
};

size_t OuterHeap::initial_largest;

TEST_F(OuterHeap, LargestFreeIsTheWholePoolAndCanBeHad) {
    // The whole region less the allocator's control record and pool ends.
    size_t pool = SIM_SRAM_FREE_SIZE - tlsf_size(0x80000) - tlsf_pool_overhead();
    EXPECT_LE(initial_largest, pool);
    EXPECT_GE(initial_largest, pool - pool / 32);
    EXPECT_EQ(gc_get_max_new_split(), initial_largest);
    std::vector<void *> blocks = fill_pool();
    EXPECT_LT(port_heap_get_largest_free_size(), 256u);
    free_all(blocks);
    EXPECT_EQ(port_heap_get_largest_free_size(), initial_largest);
}

TEST_F(OuterHeap, FallsBackToTheKernelHeapOnlyForWhatItCanHold) {
    std::vector<void *> blocks = fill_pool();
    // The pool is full: a small block comes from the kernel's heap, a large
    // one from nowhere, as on the board.
    void *small = port_malloc(200, true);
    ASSERT_NE(small, nullptr);
    EXPECT_FALSE(in_sram(small));
    EXPECT_EQ(port_malloc(64 * 1024, false), nullptr);
    // A fallback block is resized and freed by the fallback.
    small = port_realloc(small, 400, false);
    ASSERT_NE(small, nullptr);
    EXPECT_FALSE(in_sram(small));
    port_free(small);
    free_all(blocks);
    port_free(nullptr);
    EXPECT_EQ(port_heap_get_largest_free_size(), initial_largest);
}

TEST_F(OuterHeap, ReallocKeepsContentsAndFailsWithoutLoss) {
    char *p = static_cast<char *>(port_realloc(nullptr, 1000, false));
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(in_sram(p));
    for (int i = 0; i < 1000; i++) {
        p[i] = char(i * 7);
    }
    void *fence = port_malloc(16, false);
    char *grown = static_cast<char *>(port_realloc(p, 50000, false));
    ASSERT_NE(grown, nullptr);
    EXPECT_TRUE(in_sram(grown));
    for (int i = 0; i < 1000; i++) {
        ASSERT_EQ(grown[i], char(i * 7));
    }
    // Larger than the pool: null, the block intact, no fallback.
    EXPECT_EQ(port_realloc(grown, SIM_SRAM_SIZE, false), nullptr);
    EXPECT_EQ(grown[999], char(999 * 7));
    port_free(grown);
    port_free(fence);
    EXPECT_EQ(port_heap_get_largest_free_size(), initial_largest);
}

// The USB thread (flash cache) and the main thread use the heap at once.
TEST_F(OuterHeap, TwoThreadsAtOnce) {
    auto churn = [](unsigned seed, bool *ok) {
        std::mt19937 rng(seed);
        std::vector<std::pair<unsigned char *, size_t>> held;
        *ok = true;
        for (int step = 0; step < 20000; step++) {
            if (held.size() < 40 && rng() % 2) {
                size_t n = 1 + rng() % 3000;
                unsigned char *p = static_cast<unsigned char *>(port_malloc(n, false));
                if (p) {
                    memset(p, int(seed), n);
                    held.emplace_back(p, n);
                }
            } else if (!held.empty()) {
                auto [p, n] = held.back();
                held.pop_back();
                for (size_t i = 0; i < n; i++) {
                    *ok &= p[i] == (unsigned char)seed;
                }
                port_free(p);
            }
        }
        for (auto [p, n] : held) {
            port_free(p);
        }
    };
    bool ok_a = false, ok_b = false;
    std::thread a(churn, 0x11, &ok_a);
    std::thread b(churn, 0x22, &ok_b);
    a.join();
    b.join();
    EXPECT_TRUE(ok_a);
    EXPECT_TRUE(ok_b);
    EXPECT_EQ(port_heap_get_largest_free_size(), initial_largest);
}

TEST_F(OuterHeap, FreeObjectWhereverItLives) {
    tarnwicky_free_obj(qv_const_none);
    void *outer = port_malloc(5000, false);
    ASSERT_NE(outer, nullptr);
    tarnwicky_free_obj(QV_OBJ_FROM_PTR(outer));
    EXPECT_EQ(port_heap_get_largest_free_size(), initial_largest);

    size_t area_size = 16 * 1024;
    char *area = static_cast<char *>(port_malloc(area_size, false));
    ASSERT_NE(area, nullptr);
    gc_init(area, area + area_size);
    void *on_heap = gc_alloc(64, 0);
    ASSERT_NE(on_heap, nullptr);
    tarnwicky_free_obj(QV_OBJ_FROM_PTR(on_heap));
    EXPECT_EQ(gc_nbytes(on_heap), 0u);
    gc_deinit();
    port_free(area);
    EXPECT_EQ(port_heap_get_largest_free_size(), initial_largest);
}

// Without usable RAM every request goes to the kernel's heap. Run in a fresh
// process, since the heap is built once per boot.
TEST(OuterHeapDeathTest, NoPoolMeansKernelHeapAndTheDefaultSplit) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            port_heap_init();
            void *p = port_malloc(100, false);
            bool ok = port_heap_get_largest_free_size() == 65536 && p && !in_sram(p) &&
                      port_malloc(64 * 1024, false) == nullptr;
            port_free(p);
            exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "Skipping region because the linker filled it up.\n");
}

// With more RAM than the chip has (quorrel --heap) the pool spans all of it.
TEST(OuterHeapDeathTest, LargerRamGivesALargerPool) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            size_t bytes = 2 << 20;
            bool ok = sim_sram_map(bytes) == 0;
            port_heap_init();
            size_t largest = port_heap_get_largest_free_size();
            void *p = port_malloc(largest, false);
            ok = ok && largest >= bytes - bytes / 32 - 4096 && p && in_sram(p);
            exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "with size 2097152\n");
}

}  // namespace
