// The interpreter's state for a unit test, set up afresh for each case: the
// C stack check over the test thread's whole machine stack (so the collector
// also scans it, and values held in test locals stay alive), a GC heap, a
// Python stack and the interned strings. Test groups derive their fixture
// from InterpreterTest and give it the heap size they need.
#pragma once

#include <gtest/gtest.h>
#include <pthread.h>

#include "py/gc.h"
#include "py/mpstate.h"
#include "py/nlr.h"
#include "py/pystack.h"
#include "py/qstr.h"
#include "py/stackctrl.h"

// Lets the stack check watch the calling thread's whole stack, less a
// margin for the test framework's own frames.
inline void use_thread_stack() {
    pthread_attr_t attr;
    void *stack_low;
    size_t stack_size;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstack(&attr, &stack_low, &stack_size);
    pthread_attr_destroy(&attr);
    qv_stack_set_top((char *)stack_low + stack_size);
    qv_stack_set_limit(stack_size - 64 * 1024);
}

class InterpreterTest : public ::testing::Test {
protected:
    explicit InterpreterTest(size_t heap_bytes = sizeof(heap_)) : heap_bytes_(heap_bytes) {
    }
    void SetUp() override {
        use_thread_stack();
        QV_STATE_THREAD(nlr_top) = nullptr;
        QV_STATE_THREAD(nlr_jump_callback_top) = nullptr;
        qv_pystack_init(pystack_, pystack_ + sizeof(pystack_));
        gc_init(heap_, heap_ + heap_bytes_);
        qstr_init();
        QV_STATE_VM(qv_optimise_value) = 0;
    }
    void TearDown() override {
        // Every handler and jump callback was popped again.
        EXPECT_EQ(QV_STATE_THREAD(nlr_top), nullptr);
        EXPECT_EQ(QV_STATE_THREAD(nlr_jump_callback_top), nullptr);
        while (gc_is_locked()) {
            gc_unlock();
        }
        gc_deinit();
    }

private:
    size_t heap_bytes_;
    alignas(16) static inline byte heap_[16 << 20];
    alignas(8) static inline byte pystack_[4096];
};
