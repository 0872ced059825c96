// The background-callback queue, the nesting interrupt mask, the supervisor
// tick and qv_hal_delay_ms, with the main thread's sleep and wake-up.
#include <sim/board.h>
#include <zephyr/kernel.h>

#include <gtest/gtest.h>

#include <atomic>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "py/gc.h"
#include "py/mpstate.h"
#include "shared-bindings/microcontroller/__init__.h"
#include "supervisor/port.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/tick.h"

namespace {

using std::chrono::milliseconds;

int64_t elapsed_ms(int64_t since) {
    return k_uptime_get() - since;
}

// Records the order in which callbacks ran.
std::string ran;

void note(void *data) {
    ran += *static_cast<const char *>(data);
}

TEST(BackgroundCallback, FifoAndReaddingAQueuedRecordIsANoOp) {
    static background_callback_t a, b, c;
    static const char A = 'a', B = 'b', C = 'c';
    ran.clear();
    background_callback_add(&a, note, const_cast<char *>(&A));
    background_callback_add(&b, note, const_cast<char *>(&B));
    background_callback_add(&a, note, const_cast<char *>(&A));  // still queued: stays where it is
    background_callback_add(&c, note, const_cast<char *>(&C));
    background_callback_add(&b, note, const_cast<char *>(&B));
    background_callback_run_all();
    EXPECT_EQ(ran, "abc");
    EXPECT_EQ(a.next, nullptr);
    EXPECT_EQ(a.prev, nullptr);
    background_callback_run_all();
    EXPECT_EQ(ran, "abc");
    // A record without a function is dequeued without a call.
    background_callback_t empty = {};
    background_callback_add_core(&empty);
    background_callback_run_all();
    EXPECT_EQ(ran, "abc");
}

struct Readder {
    background_callback_t self;
    background_callback_t other;
    int self_runs;
    int other_runs;
};

void count_other(void *data) {
    static_cast<Readder *>(data)->other_runs++;
}

// Re-adds itself once and adds another record; both must wait for the next
// call, and a nested run_all from inside a callback must do nothing.
void readd_self(void *data) {
    Readder *r = static_cast<Readder *>(data);
    if (++r->self_runs == 1) {
        background_callback_add(&r->self, readd_self, r);
        background_callback_add(&r->other, count_other, r);
    }
    background_callback_run_all();
}

TEST(BackgroundCallback, WorkAddedDuringARunWaitsForTheNextCall) {
    static Readder r;
    background_callback_add(&r.self, readd_self, &r);
    background_callback_run_all();
    EXPECT_EQ(r.self_runs, 1);
    EXPECT_EQ(r.other_runs, 0);
    background_callback_run_all();
    EXPECT_EQ(r.self_runs, 2);
    EXPECT_EQ(r.other_runs, 1);
    background_callback_run_all();
    EXPECT_EQ(r.self_runs, 2);
}

// Producers on other threads (some in interrupt context) keep adding their
// records while the main thread runs the queue. Each add is made twice under
// the mask, so the second must always find the record queued. Every request
// must run exactly once.
constexpr int PRODUCERS = 4;
constexpr int RECORDS_PER_PRODUCER = 8;
constexpr int REQUESTS_PER_RECORD = 300;

struct Slot {
    background_callback_t cb;
    std::atomic<bool> pending;
    std::atomic<int> runs;
    std::atomic<int> runs_without_request;
};

Slot slots[PRODUCERS][RECORDS_PER_PRODUCER];

void run_slot(void *data) {
    Slot *slot = static_cast<Slot *>(data);
    if (!slot->pending.exchange(false)) {
        slot->runs_without_request++;
    }
    slot->runs++;
}

void add_twice(void *data) {
    Slot *slot = static_cast<Slot *>(data);
    common_hal_mcu_disable_interrupts();
    background_callback_add(&slot->cb, run_slot, slot);
    background_callback_add(&slot->cb, run_slot, slot);
    common_hal_mcu_enable_interrupts();
}

void produce(int producer, bool as_interrupt) {
    for (int request = 0; request < REQUESTS_PER_RECORD; request++) {
        for (Slot &slot : slots[producer]) {
            while (slot.pending) {
                std::this_thread::yield();
            }
            slot.pending = true;
            if (as_interrupt) {
                sim_run_as_isr(add_twice, &slot);
            } else {
                add_twice(&slot);
            }
        }
    }
}

TEST(BackgroundCallback, AddsFromOtherThreadsAreNeitherLostNorDoubled) {
    std::atomic<int> finished{0};
    std::vector<std::thread> producers;
    for (int p = 0; p < PRODUCERS; p++) {
        producers.emplace_back([p, &finished] {
            produce(p, p % 2 == 1);
            finished++;
        });
    }
    auto all_done = [&] {
        if (finished < PRODUCERS) {
            return false;
        }
        for (auto &row : slots) {
            for (Slot &slot : row) {
                if (slot.pending) {
                    return false;
                }
            }
        }
        return true;
    };
    int64_t start = k_uptime_get();
    while (!all_done() && elapsed_ms(start) < 60000) {
        background_callback_run_all();
        // Woken by every add of a record that was not queued yet.
        port_interrupt_after_ticks(10);
        port_idle_until_interrupt();
    }
    for (std::thread &t : producers) {
        t.join();
    }
    background_callback_run_all();
    for (auto &row : slots) {
        for (Slot &slot : row) {
            EXPECT_EQ(slot.runs, REQUESTS_PER_RECORD);
            EXPECT_EQ(slot.runs_without_request, 0);
        }
    }
}

// ---- reset and collection between runs (they need a heap) --------------------

alignas(16) char heap_area[16 * 1024];

struct GcHeap {
    GcHeap() { gc_init(heap_area, heap_area + sizeof(heap_area)); }
    ~GcHeap() { gc_deinit(); }
};

TEST(BackgroundCallback, ResetDropsRecordsOnTheHeapOrPointingIntoIt) {
    GcHeap heap;
    static background_callback_t kept, data_on_heap;
    static const char K = 'k', D = 'd', H = 'h';
    background_callback_t *record_on_heap = static_cast<background_callback_t *>(gc_alloc(sizeof(background_callback_t), 0));
    char *heap_data = static_cast<char *>(gc_alloc(16, 0));
    ASSERT_TRUE(record_on_heap && heap_data);
    *heap_data = D;
    ran.clear();
    background_callback_add(record_on_heap, note, const_cast<char *>(&H));
    background_callback_add(&data_on_heap, note, heap_data);
    background_callback_add(&kept, note, const_cast<char *>(&K));
    background_callback_reset();
    EXPECT_EQ(data_on_heap.prev, nullptr);
    EXPECT_EQ(data_on_heap.next, nullptr);
    background_callback_run_all();
    EXPECT_EQ(ran, "k");
}

TEST(BackgroundCallback, QueuedDataIsACollectionRoot) {
    GcHeap heap;
    static background_callback_t queued;
    void *held = gc_alloc(32, 0);
    void *dropped = gc_alloc(32, 0);
    ASSERT_TRUE(held && dropped);
    background_callback_add(&queued, [](void *) {}, held);
    // Only the interpreter state and the queue are scanned, not this stack.
    gc_collect_start();
    background_callback_gc_collect();
    gc_collect_end();
    EXPECT_GT(gc_nbytes(held), 0u);
    EXPECT_EQ(gc_nbytes(dropped), 0u);
    background_callback_run_all();
}

// ---- the interrupt mask ------------------------------------------------------

TEST(InterruptMask, NestsAndKeepsOtherContextsOut) {
    std::atomic<bool> other_inside{false};
    common_hal_mcu_disable_interrupts();
    common_hal_mcu_disable_interrupts();
    std::thread other([&] {
        common_hal_mcu_disable_interrupts();
        other_inside = true;
        common_hal_mcu_enable_interrupts();
    });
    std::this_thread::sleep_for(milliseconds(30));
    EXPECT_FALSE(other_inside);
    common_hal_mcu_enable_interrupts();
    std::this_thread::sleep_for(milliseconds(30));
    EXPECT_FALSE(other_inside) << "one enable of two unmasked";
    common_hal_mcu_enable_interrupts();
    other.join();
    EXPECT_TRUE(other_inside);
}

TEST(InterruptMaskDeathTest, UnbalancedEnableResetsIntoSafeMode) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(common_hal_mcu_enable_interrupts(), testing::ExitedWithCode(SIM_EXIT_STATUS_RESET), "");
}

// ---- sleeping, waking and the tick -------------------------------------------

// How long one idle lasts after the given wake-up requests.
int64_t idle_ms(std::initializer_list<uint32_t> requests) {
    for (uint32_t ticks : requests) {
        port_interrupt_after_ticks(ticks);
    }
    int64_t start = k_uptime_get();
    port_idle_until_interrupt();
    return elapsed_ms(start);
}

TEST(Idle, EarliestRequestWinsAndIsForgottenAfterTheIdle) {
    idle_ms({1});  // consume any wake-up left from earlier tests
    // 50 ticks are 48.8 ms; 1024 would be a second.
    for (auto requests : {std::initializer_list<uint32_t>{1024, 50}, {50, 1024}}) {
        int64_t took = idle_ms(requests);
        EXPECT_GE(took, 48);
        EXPECT_LT(took, 600);
    }
    // The last idle forgot its request: this one is not cut short by it.
    EXPECT_GE(idle_ms({100}), 97);
}

TEST(Idle, WakeUpPostedBeforeTheIdleEndsItAtOnce) {
    idle_ms({1});
    port_wake_main_task();
    EXPECT_LT(idle_ms({5 * 1024}), 1000);
    // The wake-up is used up: the next idle sleeps its full time.
    EXPECT_GE(idle_ms({30}), 25);
}

TEST(Tick, CountedEnableDrivesWakeUps) {
    ASSERT_EQ(port_init(), SAFE_MODE_NONE);  // readies the tick timer
    EXPECT_EQ(k_thread_priority_get(k_current_get()), 14);
    idle_ms({1});
    supervisor_disable_tick();  // at zero users: stays at zero
    supervisor_enable_tick();
    supervisor_enable_tick();
    // Each tick queues its callback, which wakes the idle main thread.
    EXPECT_LT(idle_ms({1024}), 500);
    background_callback_run_all();
    supervisor_disable_tick();
    EXPECT_LT(idle_ms({1024}), 500) << "one user is left";
    background_callback_run_all();
    supervisor_disable_tick();
    k_msleep(5);
    background_callback_run_all();
    idle_ms({1});
    EXPECT_GE(idle_ms({60}), 50) << "the tick kept running without users";
}

TEST(Ticks, MillisecondsFromSupervisorTicks) {
    uint8_t subticks = 99;
    uint64_t raw = port_get_raw_ticks(&subticks);
    EXPECT_LT(subticks, 32);
    EXPECT_EQ(supervisor_ticks_ms32(), uint32_t(supervisor_ticks_ms64()));
    int64_t uptime = k_uptime_get();
    EXPECT_NEAR(double(raw) * 1000 / 1024, double(uptime), 3);
    EXPECT_NEAR(double(supervisor_ticks_ms64()), double(k_uptime_get()), 3);
}

// ---- qv_hal_delay_ms ---------------------------------------------------------

TEST(Delay, WaitsAsLongAsAsked) {
    for (uint32_t ms : {0u, 1u, 3u, 40u}) {
        int64_t start = k_uptime_ticks();
        qv_hal_delay_ms(ms);
        int64_t took = k_uptime_ticks() - start;
        EXPECT_GE(took, int64_t(ms) * 10 - 1) << ms << " ms";
        EXPECT_LT(took, int64_t(ms) * 10 + 500) << ms << " ms";
    }
}

TEST(Delay, RunsBackgroundWorkWhileWaiting) {
    static background_callback_t cb;
    static std::atomic<int64_t> ran_at{-1};
    std::thread adder([] {
        std::this_thread::sleep_for(milliseconds(20));
        background_callback_add(&cb, [](void *) { ran_at = k_uptime_get(); }, nullptr);
    });
    int64_t start = k_uptime_get();
    qv_hal_delay_ms(300);
    adder.join();
    ASSERT_GE(ran_at, 0);
    EXPECT_LT(ran_at - start, 200) << "the callback waited for the end of the delay";
    EXPECT_GE(elapsed_ms(start), 300);
}

TEST(Delay, EndsEarlyWhenAnExceptionBecomesPending) {
    std::thread interrupter([] {
        std::this_thread::sleep_for(milliseconds(30));
        QV_STATE_THREAD(qv_pending_exception) = qv_const_none;
        port_wake_main_task();
    });
    int64_t start = k_uptime_get();
    qv_hal_delay_ms(5000);
    int64_t took = elapsed_ms(start);
    interrupter.join();
    EXPECT_GE(took, 25);
    EXPECT_LT(took, 1000);
    // Already pending: returns at once.
    start = k_uptime_get();
    qv_hal_delay_ms(5000);
    EXPECT_LT(elapsed_ms(start), 100);
    QV_STATE_THREAD(qv_pending_exception) = QV_OBJ_NULL;
}

}  // namespace
