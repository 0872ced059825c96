// The allocation front end (m_malloc and friends), the Python stack and the
// machine-stack depth check: what raises, what returns null, and that the
// heap stays usable after an error.
#include <gtest/gtest.h>
#include <sim/board.h>
#include <string.h>

#include <vector>

#include "py/gc.h"
#include "py/mpstate.h"
#include "py/pystack.h"
#include "py/stackctrl.h"
#include "supervisor/port_heap.h"
#include "tests/unit/finaliser_doubles.h"
#include "tests/unit/raise_doubles.h"

// A macro and not a function, because __builtin_frame_address(0) has to be evaluated in the test
// body itself; a helper function would record its own frame, which is gone once it returns.
#define SET_STACK_TOP() (QV_STATE_THREAD(stack_top) = (char *)__builtin_frame_address(0))

class FrontEndTest : public ::testing::Test {
  protected:
    static constexpr size_t kHeap = 8192;

    static void SetUpTestSuite() {
        ASSERT_EQ(sim_sram_map(0), 0);
        port_heap_init();
    }
    void SetUp() override {
        // The collected heap is one 8192-byte block taken from the outer heap, so port_heap_init
        // must have run before.
        region = (byte *)port_malloc(kHeap, false);
        gc_init(region, region + kHeap);
    }
    void TearDown() override {
        QV_STATE_THREAD(dict_locals) = nullptr;
        // gc_deinit runs finalisers on blocks that live in the region, so the region goes back to
        // the outer heap after it, not before.
        gc_deinit();
        port_free(region);
        for (void *p : taken) {
            port_free(p);
        }
    }
    // Leaves the outer heap with nothing for new areas.
    void exhaust_outer_heap() {
        // Tries eleven sizes from 65536 bytes down to 64 and takes blocks of each until
        // port_malloc returns null, so the small sizes use up what the large ones leave. TearDown
        // returns the blocks through the taken list.
        for (size_t size = 64 * 1024; size >= 64; size /= 2) {
            while (void *p = port_malloc(size, false)) {
                taken.push_back(p);
            }
        }
    }
    byte *region = nullptr;
    std::vector<void *> taken;
};

TEST_F(FrontEndTest, ZeroBytesIsNullWithoutRaising) {
    SET_STACK_TOP();
    // The non-null start value shows that null really came back from the call, and that p was not
    // just left untouched.
    void *p = (void *)1;
    EXPECT_EQ(RAISED_BY(p = m_malloc(0)), nullptr);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(RAISED_BY(p = m_malloc_without_collect(0)), nullptr);
    EXPECT_EQ(p, nullptr);
    void *q = m_malloc(40);
    EXPECT_EQ(RAISED_BY(p = m_realloc(q, 0)), nullptr) << "shrinking to nothing frees";
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(gc_nbytes(q), 0u);
}

TEST_F(FrontEndTest, ExhaustionRaisesMemoryErrorAndMaybeReturnsNull) {
    SET_STACK_TOP();
    exhaust_outer_heap();
    // 32768 bytes exceed the whole 8192-byte region, so no collection can make room for them.
    const size_t too_big = 4 * kHeap;
    EXPECT_EQ(RAISED_BY(m_malloc(too_big)), &qv_type_MemoryError);
    EXPECT_EQ(raised_msg, QV_ERROR_TEXT("memory allocation failed, allocating %u bytes"));
    EXPECT_EQ(RAISED_BY(m_malloc_without_collect(too_big)), &qv_type_MemoryError);
    EXPECT_EQ(RAISED_BY(m_malloc_with_finaliser(too_big)), &qv_type_MemoryError);
    void *small = m_malloc(16);
    EXPECT_EQ(RAISED_BY(m_realloc(small, too_big)), &qv_type_MemoryError);
    EXPECT_EQ(gc_nbytes(small), 16u) << "a failed resize keeps the block";
    EXPECT_EQ(m_malloc_maybe(too_big), nullptr);
    EXPECT_EQ(m_malloc_maybe_without_collect(too_big), nullptr);
    EXPECT_EQ(m_realloc_maybe(small, too_big, true), nullptr);
    // Element counts whose byte size overflows a word raise too, without
    // allocating a wrapped-around small block.
    EXPECT_EQ(RAISED_BY(m_new(uint64_t, SIZE_MAX / 4)), &qv_type_MemoryError);
    // The heap is still usable.
    void *p = nullptr;
    EXPECT_EQ(RAISED_BY(p = m_malloc(100)), nullptr);
    // 100 bytes round up to seven 16-byte units, which is 112 bytes.
    EXPECT_EQ(gc_nbytes(p), 112u);
}

TEST_F(FrontEndTest, LockedHeapSaysSo) {
    SET_STACK_TOP();
    gc_lock();
    EXPECT_EQ(RAISED_BY(m_malloc(16)), &qv_type_MemoryError);
    EXPECT_EQ(raised_msg, QV_ERROR_TEXT("memory allocation failed, heap is locked"));
    gc_unlock();
    EXPECT_EQ(RAISED_BY(m_malloc(16)), nullptr);
}

TEST_F(FrontEndTest, ObjectsGetTheirTypeAndFinaliser) {
    SET_STACK_TOP();
    qv_obj_base_t *plain = (qv_obj_base_t *)qv_obj_malloc_helper(24, PLAIN);
    EXPECT_EQ(plain->type, PLAIN);
    EXPECT_EQ(gc_nbytes(plain), 32u);
    qv_obj_base_t *obj = (qv_obj_base_t *)qv_obj_malloc_with_finaliser_helper(8, FINALISABLE);
    EXPECT_EQ(obj->type, FINALISABLE);
    // Drops finalisers recorded earlier, so that the count below covers just this gc_deinit.
    finalised.clear();
    obj = nullptr;
    plain = nullptr;
    gc_deinit();
    // TearDown calls gc_deinit once more, so the heap is set up again over the same region.
    gc_init(region, region + kHeap);
    EXPECT_EQ(finalised.size(), 1u) << "only the finaliser allocation runs __del__";
}

TEST(PythonStack, FramesAndExhaustion) {
    alignas(8) static byte stack[256];
    qv_pystack_init(stack, stack + sizeof(stack));
    byte *a = (byte *)qv_pystack_alloc(10); // rounds up to 16
    byte *b = (byte *)qv_pystack_alloc(8);
    EXPECT_EQ(a, stack);
    EXPECT_EQ(b, stack + 16);
    // 16 bytes for the first request and 8 for the second: sizes round up to multiples of 8, not
    // of 16.
    EXPECT_EQ(qv_pystack_usage(), 24u);
    EXPECT_EQ(qv_pystack_limit(), sizeof(stack));
    qv_pystack_free(a); // releases a and everything after it
    EXPECT_EQ(qv_pystack_usage(), 0u);
    byte *all = nullptr;
    // A request for exactly the whole stack still succeeds; one byte more is what raises.
    EXPECT_EQ(RAISED_BY(all = (byte *)qv_pystack_alloc(256)), nullptr);
    EXPECT_EQ(all, stack);
    EXPECT_EQ(RAISED_BY(qv_pystack_alloc(1)), &qv_type_RuntimeError);
    EXPECT_EQ(raised_msg, QV_ERROR_TEXT("pystack exhausted"));
    qv_pystack_free(all);
    // Sizes that would wrap around the address space are refused too.
    EXPECT_EQ(RAISED_BY(qv_pystack_alloc(SIZE_MAX - 3)), &qv_type_RuntimeError);
    EXPECT_EQ(qv_pystack_usage(), 0u);
    // The thread state outlives this test, so it is left with no Python stack instead of pointers
    // into this buffer.
    QV_STATE_THREAD(pystack_start) = QV_STATE_THREAD(pystack_cur) = QV_STATE_THREAD(pystack_end) = nullptr;
}

// Has no end condition of its own: the check at the top of each call raises and jumps out. The
// volatile array gives a frame at least 64 bytes, so a 16384-byte limit is met within about 256
// calls, and the addition after the inner call keeps it from becoming a tail call that reuses the
// frame.
static QV_NOINLINE size_t recurse_until_limit(size_t depth) {
    qv_cstack_check();
    volatile char pad[64];
    pad[0] = (char)depth;
    return recurse_until_limit(depth + 1) + pad[0];
}

TEST(StackCheck, DeepRecursionRaisesRecursionError) {
    qv_stack_ctrl_init();
    qv_stack_set_limit(16 * 1024);
    EXPECT_LT(qv_stack_usage(), 1024u);
    // The type seen here is RuntimeError; raised_recursion is what tells a recursion error from
    // other runtime errors.
    EXPECT_EQ(RAISED_BY(recurse_until_limit(0)), &qv_type_RuntimeError);
    EXPECT_TRUE(raised_recursion);
    EXPECT_LT(qv_stack_usage(), 1024u) << "the jump came back to this frame";
}
