// A GC heap for the number tests: big integers keep their digits on it. The
// collector scans the test thread's whole machine stack, so numbers held in
// test locals stay alive across a collection.
#pragma once

#include <gtest/gtest.h>
#include <pthread.h>

#include "py/gc.h"
#include "py/stackctrl.h"

class NumbersHeapTest : public ::testing::Test {
protected:
    void SetUp() override {
        pthread_attr_t attr;
        void *stack_low;
        size_t stack_size;
        pthread_getattr_np(pthread_self(), &attr);
        pthread_attr_getstack(&attr, &stack_low, &stack_size);
        pthread_attr_destroy(&attr);
        qv_stack_set_top((char *)stack_low + stack_size);
        qv_stack_set_limit(stack_size - 64 * 1024);
        gc_init(heap_, heap_ + sizeof(heap_));
    }
    void TearDown() override {
        gc_deinit();
    }

private:
    alignas(16) static inline byte heap_[16 << 20];
};
