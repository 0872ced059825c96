// The kernel stand-in: the behaviour the firmware relies on from events,
// timers, the interrupt lock, mutexes, message queues and poll signals, plus
// the simulated board's SRAM, main thread and services. Timing checks allow
// generous slack: CI machines are loaded.
#include <sim/board.h>
#include <zephyr/linker/linker-defs.h>
#include <zephyr/kernel.h>
#include <zephyr/random/random.h>
#include <zephyr/sys/errno.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace {

using std::chrono::milliseconds;

// Both values are whole milliseconds, so a result can be up to one off from the real time; the
// bounds of some checks allow for that.
int64_t elapsed_ms(int64_t since) {
    return k_uptime_get() - since;
}

// ---- time ----------------------------------------------------------------

TEST(KernelTime, UptimeCountsTenThousandTicksPerSecond) {
    // Both clocks are read in the same order before and after the sleep, so the small gap between
    // the two reads largely cancels out.
    int64_t ticks0 = k_uptime_ticks();
    int64_t ms0 = k_uptime_get();
    k_msleep(50);
    int64_t ticks = k_uptime_ticks() - ticks0;
    int64_t ms = k_uptime_get() - ms0;
    EXPECT_GE(ms, 50);
    // Ten ticks make a millisecond, so 50 ms is about 500 ticks. The 20 ticks of tolerance are 2
    // ms, for rounding and the gap between the reads.
    EXPECT_NEAR(double(ticks), double(ms) * 10, 20);
}

TEST(KernelTime, Timepoints) {
    // Forever and no wait map to the two ends of the tick range, so a plain comparison puts each
    // on the right side of a real deadline.
    EXPECT_EQ(sys_timepoint_calc(K_FOREVER).tick, UINT64_MAX);
    EXPECT_EQ(sys_timepoint_calc(K_NO_WAIT).tick, 0u);
    EXPECT_TRUE(K_TIMEOUT_EQ(sys_timepoint_timeout(sys_timepoint_calc(K_FOREVER)), K_FOREVER));
    EXPECT_TRUE(sys_timepoint_expired(sys_timepoint_calc(K_NO_WAIT)));
    EXPECT_EQ(sys_timepoint_calc(K_TIMEOUT_ABS_TICKS(12345)).tick, 12345u);

    k_timepoint_t soon = sys_timepoint_calc(K_MSEC(30));
    EXPECT_FALSE(sys_timepoint_expired(soon));
    EXPECT_LT(sys_timepoint_cmp(soon, sys_timepoint_calc(K_FOREVER)), 0);
    // The timeout of a timepoint is absolute: waiting on it twice ends at the
    // same moment.
    k_timeout_t timeout = sys_timepoint_timeout(soon);
    k_sleep(timeout);
    // The deadline has passed by now, so this returns at once. A relative timeout would sleep
    // another 30 ms.
    k_sleep(timeout);
    EXPECT_TRUE(sys_timepoint_expired(soon));
    // 10 * 20 ticks is 20 ms of slack, less than the 300 ticks that a second full sleep would add.
    EXPECT_LT(k_uptime_ticks() - int64_t(soon.tick), 10 * 20);
}

TEST(KernelTime, TimeoutMacrosRoundUp) {
    struct Case {
        k_timeout_t timeout;
        k_ticks_t ticks;
    };
    // A tick is 100 microseconds, so 101 microseconds round up to 2 ticks, and a negative time
    // counts as none. Absolute times are held as negative numbers from -2 down, because -1 already
    // means forever.
    const Case cases[] = {
        {K_MSEC(1), 10}, {K_MSEC(0), 0}, {K_MSEC(-5), 0}, {K_USEC(1), 1}, {K_USEC(100), 1},
        {K_USEC(101), 2}, {K_SECONDS(2), 20000}, {K_TIMEOUT_ABS_TICKS(0), -2}, {K_FOREVER, -1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.timeout.ticks, c.ticks);
    }
}

// ---- events ----------------------------------------------------------------

TEST(KernelEvent, PostBeforeWaitIsSeenUnlessReset) {
    struct k_event event;
    k_event_init(&event);
    k_event_post(&event, 1);
    // The false argument keeps bits posted earlier, so the wait is over before it begins.
    EXPECT_EQ(k_event_wait(&event, UINT32_MAX, false, K_MSEC(1000)), 1u);
    // The bits stay held after a wait.
    EXPECT_EQ(k_event_test(&event, UINT32_MAX), 1u);
    // With reset the earlier post is cleared first, so the wait times out.
    int64_t start = k_uptime_get();
    EXPECT_EQ(k_event_wait(&event, UINT32_MAX, true, K_MSEC(40)), 0u);
    EXPECT_GE(elapsed_ms(start), 40);
    EXPECT_EQ(k_event_test(&event, UINT32_MAX), 0u);
}

TEST(KernelEvent, WaitEndsAtPostFromAnotherThreadOrAtTimeout) {
    // Static, so that the poster's lambda can use it without a capture.
    static K_EVENT_DEFINE(event);
    std::thread poster([] {
        // The wait has to start first: it clears the event on entry, and a post that came earlier
        // would be lost.
        std::this_thread::sleep_for(milliseconds(30));
        k_event_post(&event, 4);
    });
    int64_t start = k_uptime_get();
    // The mask is 12, but the result holds only the bits that matched, here 4.
    EXPECT_EQ(k_event_wait(&event, 4 | 8, true, K_MSEC(5000)), 4u);
    // Far below the 5000 ms timeout, so it must have been the post that ended the wait.
    EXPECT_LT(elapsed_ms(start), 2000);
    poster.join();

    // Bits outside the mask do not end the wait; an absolute timeout does.
    k_event_set(&event, 2);
    start = k_uptime_get();
    EXPECT_EQ(k_event_wait(&event, 1, false, K_TIMEOUT_ABS_TICKS(k_uptime_ticks() + 300)), 0u);
    // 300 ticks are 30 ms; the bound leaves one millisecond for rounding.
    EXPECT_GE(elapsed_ms(start), 29);
    EXPECT_EQ(k_event_wait(&event, 1, false, K_NO_WAIT), 0u);
}

TEST(KernelEvent, SetAndClear) {
    struct k_event event = {};
    // Each call returns the bits held before it: 0, then 1, then 1 | 2 = 3, then 2 once bit 1 is
    // cleared.
    EXPECT_EQ(k_event_post(&event, 1), 0u);
    EXPECT_EQ(k_event_post(&event, 2), 1u);
    EXPECT_EQ(k_event_clear(&event, 1), 3u);
    EXPECT_EQ(k_event_set(&event, 8), 2u);
    // Setting replaces the whole value where posting adds to it, so the 2 is gone and only 8 is
    // left.
    EXPECT_EQ(k_event_test(&event, UINT32_MAX), 8u);
}

// ---- timers and the interrupt lock -------------------------------------------

struct TimerProbe {
    struct k_timer timer;
    // The counters are atomic because the expiries run while the test's thread sleeps or reads
    // them.
    std::atomic<int> expiries{0};
    std::atomic<int> stops{0};
    // Callbacks only note a wrong context here; the test checks the flag after the timer has
    // stopped.
    std::atomic<bool> expired_outside_isr{false};
};

TimerProbe *probe_of(struct k_timer *timer) {
    // Works only for timers set up by init_probe, which stores the probe's address as user data.
    return static_cast<TimerProbe *>(k_timer_user_data_get(timer));
}

void count_expiry(struct k_timer *timer) {
    if (!k_is_in_isr()) {
        probe_of(timer)->expired_outside_isr = true;
    }
    probe_of(timer)->expiries++;
}

void count_stop(struct k_timer *timer) {
    probe_of(timer)->stops++;
}

// The user data is set before the timer can start, since the callbacks follow it without a check.
// The timer keeps the probe's address, so the probe must stay in place while the timer runs.
void init_probe(TimerProbe &probe, k_timer_expiry_t expiry = count_expiry) {
    k_timer_init(&probe.timer, expiry, count_stop);
    k_timer_user_data_set(&probe.timer, &probe);
}

TEST(KernelTimer, PeriodicTimerRunsInInterruptContextUntilStopped) {
    TimerProbe probe;
    init_probe(probe);
    int64_t start = k_uptime_get();
    k_timer_start(&probe.timer, K_MSEC(1), K_MSEC(1));
    k_msleep(100);
    k_timer_stop(&probe.timer);
    // Read after the stop, so the number is final and can be compared again later.
    int counted = probe.expiries;
    // At most one expiry per millisecond that really passed: a loaded host
    // may oversleep, and the timer's absolute deadlines then catch up.
    EXPECT_GE(counted, 40);
    // The time is taken after the stop and so covers the whole run; the extra one allows for
    // rounding to milliseconds.
    EXPECT_LE(counted, elapsed_ms(start) + 1);
    EXPECT_FALSE(probe.expired_outside_isr);
    EXPECT_EQ(probe.stops, 1);
    // Nothing runs after stop has returned; a second stop calls no stop function.
    k_msleep(20);
    EXPECT_EQ(probe.expiries, counted);
    k_timer_stop(&probe.timer);
    EXPECT_EQ(probe.stops, 1);
    // The status is the number of expiries since it was last asked for, and reading it sets it
    // back to zero, as the next line shows.
    EXPECT_EQ(k_timer_status_get(&probe.timer), uint32_t(counted));
    EXPECT_EQ(k_timer_status_get(&probe.timer), 0u);
}

TEST(KernelTimer, OneShotRestartAndForever) {
    TimerProbe probe;
    init_probe(probe);
    // A period of K_NO_WAIT makes it a one-shot, and 80 ms is long enough for a second expiry to
    // show if it repeated.
    k_timer_start(&probe.timer, K_MSEC(20), K_NO_WAIT);
    k_msleep(80);
    EXPECT_EQ(probe.expiries, 1);
    // A one-shot that has fired is no longer running: stop calls nothing.
    k_timer_stop(&probe.timer);
    EXPECT_EQ(probe.stops, 0);

    // Restarting before the expiry moves it.
    int64_t start = k_uptime_get();
    k_timer_start(&probe.timer, K_MSEC(30), K_NO_WAIT);
    // Half of the first delay, so the timer is still pending when it is started again.
    k_msleep(15);
    k_timer_start(&probe.timer, K_MSEC(60), K_NO_WAIT);
    while (probe.expiries < 2 && elapsed_ms(start) < 2000) {
        k_msleep(1);
    }
    // The new delay counts from the restart: 15 + 60 = 75 ms, less one for rounding. The first
    // start alone would have fired at 30 ms.
    EXPECT_GE(elapsed_ms(start), 74);
    // Leaves time for a stray extra expiry, which would take the count to 3.
    k_msleep(40);
    EXPECT_EQ(probe.expiries, 2);

    // A K_FOREVER duration leaves the timer stopped.
    k_timer_start(&probe.timer, K_FOREVER, K_MSEC(1));
    // Had the 1 ms period taken effect, the count would have grown well past 2 by now.
    k_msleep(20);
    EXPECT_EQ(probe.expiries, 2);
}

void stop_self_after_three(struct k_timer *timer) {
    // Stopping from inside the expiry means that the stop must not wait for the running expiry to
    // end, or it would wait for itself.
    if (++probe_of(timer)->expiries == 3) {
        k_timer_stop(timer);
    }
}

TEST(KernelTimer, ExpiryMayStopItsOwnTimer) {
    TimerProbe probe;
    init_probe(probe, stop_self_after_three);
    k_timer_start(&probe.timer, K_MSEC(1), K_MSEC(1));
    // Time for about 60 expiries at 1 ms each, so a count of exactly 3 shows that the stop took
    // hold.
    k_msleep(60);
    EXPECT_EQ(probe.expiries, 3);
    EXPECT_EQ(probe.stops, 1);
}

TEST(KernelTimer, InterruptLockHoldsExpiriesOff) {
    TimerProbe probe;
    init_probe(probe);
    k_timer_start(&probe.timer, K_MSEC(1), K_MSEC(1));
    k_msleep(10);
    // Each lock returns the state it found, to be handed back to the matching unlock. The outer
    // key says interrupts were on, the inner that they were already off.
    unsigned int outer = arch_irq_lock();
    unsigned int inner = arch_irq_lock();
    EXPECT_TRUE(arch_irq_unlocked(outer));
    EXPECT_FALSE(arch_irq_unlocked(inner));
    // Read with the lock held, so an expiry cannot change the count between this read and the
    // comparisons.
    int held = probe.expiries;
    k_msleep(30);
    EXPECT_EQ(probe.expiries, held);
    // Still masked after the inner unlock.
    arch_irq_unlock(inner);
    // The inner key restores the masked state, so the keys must be given back in reverse order;
    // only the outer one lets expiries in again.
    k_msleep(10);
    EXPECT_EQ(probe.expiries, held);
    arch_irq_unlock(outer);
    int64_t start = k_uptime_get();
    // Waits for the first expiry up to a limit, not for a fixed time, so a slow host does not fail
    // the test.
    while (probe.expiries == held && elapsed_ms(start) < 2000) {
        k_msleep(1);
    }
    EXPECT_GT(probe.expiries, held);
    k_timer_stop(&probe.timer);
}

TEST(KernelInterrupts, RunAsIsr) {
    EXPECT_FALSE(k_is_in_isr());
    bool inside = false;
    // The result is read straight after the call, which therefore has to run the function before
    // it returns.
    sim_run_as_isr([](void *data) { *static_cast<bool *>(data) = k_is_in_isr(); }, &inside);
    EXPECT_TRUE(inside);
    EXPECT_FALSE(k_is_in_isr());
}

// ---- mutex -----------------------------------------------------------------

TEST(KernelMutex, RecursiveByOwnerAndExclusiveBetweenThreads) {
    static K_MUTEX_DEFINE(mutex);
    // Nobody holds the mutex here, which gives a different error from unlocking one that another
    // thread owns.
    EXPECT_EQ(k_mutex_unlock(&mutex), -EINVAL);
    ASSERT_EQ(k_mutex_lock(&mutex, K_NO_WAIT), 0);
    EXPECT_EQ(k_mutex_lock(&mutex, K_NO_WAIT), 0);  // the owner may take it again

    // The other thread only records its results, and they are checked here after the join. later
    // starts at 1 so that a lock never reached cannot pass for success.
    int busy = 0, timed_out = 0, not_owner = 0, later = 1;
    int64_t waited = 0;
    std::thread other([&] {
        // A try without waiting reports busy, while a wait that runs out reports try again.
        busy = k_mutex_lock(&mutex, K_NO_WAIT);
        int64_t start = k_uptime_get();
        timed_out = k_mutex_lock(&mutex, K_MSEC(30));
        waited = elapsed_ms(start);
        not_owner = k_mutex_unlock(&mutex);
        later = k_mutex_lock(&mutex, K_MSEC(5000));  // ends when the owner lets go
        k_mutex_unlock(&mutex);
    });
    // Keeps the mutex held well past the other thread's 30 ms wait, so its failing attempts are
    // over before the first unlock.
    std::this_thread::sleep_for(milliseconds(100));
    // The mutex was locked twice, so this leaves it still owned by this thread; the second unlock
    // sets it free for the waiter.
    EXPECT_EQ(k_mutex_unlock(&mutex), 0);
    std::this_thread::sleep_for(milliseconds(20));
    EXPECT_EQ(k_mutex_unlock(&mutex), 0);
    other.join();
    EXPECT_EQ(busy, -EBUSY);
    EXPECT_EQ(timed_out, -EAGAIN);
    EXPECT_GE(waited, 30);
    EXPECT_EQ(not_owner, -EPERM);
    EXPECT_EQ(later, 0);
    EXPECT_EQ(k_mutex_lock(&mutex, K_NO_WAIT), 0);
    EXPECT_EQ(k_mutex_unlock(&mutex), 0);
}

// ---- message queue ---------------------------------------------------------

TEST(KernelMsgq, FifoWithBoardErrors) {
    // Four messages of one byte each.
    K_MSGQ_DEFINE(queue, 1, 4, 1);
    char c = 0;
    EXPECT_EQ(k_msgq_get(&queue, &c, K_NO_WAIT), -ENOMSG);
    // The board's number for this error, where Linux uses 42, so the code has to be built with the
    // board's errno values.
    EXPECT_EQ(-ENOMSG, -35);
    int64_t start = k_uptime_get();
    EXPECT_EQ(k_msgq_get(&queue, &c, K_MSEC(20)), -EAGAIN);
    EXPECT_GE(elapsed_ms(start), 20);
    // Wrap the ring more than once, checking order and the counts.
    char next_in = 'a', next_out = 'a';
    // The first round puts in four and takes out three, and the later rounds put in three each.
    // Ten messages, 'a' to 'j', pass through four slots, so the ring wraps twice.
    for (int round = 0; round < 3; round++) {
        while (k_msgq_num_free_get(&queue) > 0) {
            ASSERT_EQ(k_msgq_put(&queue, &next_in, K_NO_WAIT), 0);
            next_in++;
        }
        // The refused message does not advance next_in, so the same letter is the first to go in
        // next round and the order stays unbroken.
        EXPECT_EQ(k_msgq_put(&queue, &next_in, K_NO_WAIT), -ENOMSG);
        EXPECT_EQ(k_msgq_num_used_get(&queue), 4u);
        for (int i = 0; i < 3; i++) {
            ASSERT_EQ(k_msgq_get(&queue, &c, K_NO_WAIT), 0);
            EXPECT_EQ(c, next_out++);
        }
    }
    // One message, 'j', is still queued after the last round, so the purge has something to
    // discard.
    k_msgq_purge(&queue);
    EXPECT_EQ(k_msgq_num_used_get(&queue), 0u);
    EXPECT_EQ(k_msgq_get(&queue, &c, K_NO_WAIT), -ENOMSG);
}

TEST(KernelMsgq, BlockedGetEndsAtPutFromInterrupt) {
    // Static, like the queue, because the interrupt function captures nothing. The buffer holds
    // four messages of eight bytes.
    static char buffer[4 * 8];
    static struct k_msgq queue;
    k_msgq_init(&queue, buffer, 8, 4);
    std::thread device([] {
        // Gives the main thread time to block in the get, so that the put has a waiter to wake.
        std::this_thread::sleep_for(milliseconds(30));
        sim_run_as_isr(
            [](void *) {
                // Seven characters and the terminating zero fill the eight-byte message exactly,
                // so the received copy can be compared as a string.
                const char message[8] = "rx byte";
                // K_NO_WAIT because an interrupt handler must not block.
                k_msgq_put(&queue, message, K_NO_WAIT);
            },
            nullptr);
    });
    char got[8] = {};
    EXPECT_EQ(k_msgq_get(&queue, got, K_MSEC(5000)), 0);
    EXPECT_STREQ(got, "rx byte");
    device.join();
}

// ---- poll signal -----------------------------------------------------------

TEST(KernelPollSignal, RaiseCheckReset) {
    struct k_poll_signal signal;
    k_poll_signal_init(&signal);
    // Both start at nonzero values, so the zero seen after the first check must have been written
    // by it.
    unsigned int signaled = 1;
    int result = 1;
    k_poll_signal_check(&signal, &signaled, &result);
    EXPECT_EQ(signaled, 0u);
    std::thread raiser([&] { k_poll_signal_raise(&signal, -5); });
    // Joined before the check, so the raise is certain to have happened.
    raiser.join();
    k_poll_signal_check(&signal, &signaled, &result);
    EXPECT_EQ(signaled, 1u);
    EXPECT_EQ(result, -5);
    k_poll_signal_reset(&signal);
    k_poll_signal_check(&signal, &signaled, &result);
    EXPECT_EQ(signaled, 0u);
}

// ---- the simulated board -----------------------------------------------------

TEST(SimBoard, SramHasTheBoardLayout) {
    // A size of zero asks for the board's own amount of RAM.
    ASSERT_EQ(sim_sram_map(0), 0);
    uintptr_t start = reinterpret_cast<uintptr_t>(_image_ram_end);
    uintptr_t end = reinterpret_cast<uintptr_t>(__kernel_ram_end);
    // 0x20080000 - 0x2000DFE8 = 466968. The size is checked in sanitizer builds too, the addresses
    // only in ordinary ones.
    EXPECT_EQ(end - start, 466968u);
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_EQ(start, 0x2000DFE8u);
    EXPECT_EQ(end, 0x20080000u);
#endif
    // Writes to the whole range, so a part that was not mapped would crash the test.
    memset(reinterpret_cast<void *>(start), 0xA5, end - start);
    EXPECT_EQ(*reinterpret_cast<volatile unsigned char *>(end - 1), 0xA5);
    // Once per process.
    EXPECT_EQ(sim_sram_map(0), -1);
}

// quorrel --heap asks for more RAM than the chip has: it is mapped wherever
// the host has room. Run in a fresh process (the SRAM is mapped once).
TEST(SimBoardDeathTest, LargerSramIsMappedElsewhere) {
    // The threadsafe style runs the program again for the child, so the child does not inherit a
    // mapping made by an earlier test.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            size_t bytes = 8 << 20;
            bool ok = sim_sram_map(bytes) == 0 && reinterpret_cast<uintptr_t>(__kernel_ram_end) - reinterpret_cast<uintptr_t>(_image_ram_end) == bytes &&
                      reinterpret_cast<uintptr_t>(_image_ram_end) != 0x2000DFE8;
            if (ok) {
                // Touches all of the 8 MiB; a hole would end the child by a signal, which does not
                // count as an exit with code 0.
                memset(reinterpret_cast<void *>(reinterpret_cast<uintptr_t>(_image_ram_end)), 1, bytes);
            }
            exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

struct StackReport {
    uintptr_t start, top, frame;
    int priority;
};

// Runs on the simulated main thread and fills in the report for the test. The 42 shows that its
// return value reaches the caller.
int report_stack(void *arg) {
    StackReport *report = static_cast<StackReport *>(arg);
    const struct _thread_stack_info &stack = k_current_get()->stack_info;
    report->start = stack.start;
    // delta is the part at the upper end that the thread cannot use, so the top is lowered by it.
    report->top = stack.start + stack.size - stack.delta;
    report->frame = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    // The whole depth is usable: touch the bottom of it.
    volatile char *bottom = reinterpret_cast<volatile char *>(stack.start);
    // The stack grows downwards, so its start is the lowest address and the last to be reached.
    bottom[0] = 1;
    report->priority = k_thread_priority_get(k_current_get());
    return 42;
}

TEST(SimBoard, MainThreadReportsItsStack) {
    StackReport report = {};
    EXPECT_EQ(sim_main_thread_run(report_stack, &report, 0), 42);
    size_t depth = report.top - report.start;
    EXPECT_GE(depth, SIM_MAIN_STACK_BOARD_DEPTH);
    EXPECT_EQ(depth % SIM_MAIN_STACK_BOARD_DEPTH, 0u);  // the board's, or a whole multiple of it
    // The address of a live frame must lie between the reported limits, which ties the report to
    // the stack really in use.
    EXPECT_GT(report.frame, report.start);
    EXPECT_LE(report.frame, report.top);

    EXPECT_EQ(sim_main_thread_run(report_stack, &report, 100000), 42);
    // A depth given by the caller is reported exactly, where 0 selects the default one.
    EXPECT_EQ(report.top - report.start, 100000u);
}

TEST(SimBoard, CsrandRepeatsWhenSeeded) {
    // 37 is not a multiple of a word or block size, so a final partial piece has to repeat as
    // well.
    unsigned char first[37], second[37], other[37];
    sim_csrand_seed(7);
    ASSERT_EQ(sys_csrand_get(first, sizeof(first)), 0);
    sim_csrand_seed(7);
    ASSERT_EQ(sys_csrand_get(second, sizeof(second)), 0);
    sim_csrand_seed(8);
    ASSERT_EQ(sys_csrand_get(other, sizeof(other)), 0);
    EXPECT_EQ(memcmp(first, second, sizeof(first)), 0);
    EXPECT_NE(memcmp(first, other, sizeof(first)), 0);
}

TEST(SimBoard, KernelHeapIsBounded) {
    EXPECT_EQ(k_malloc(CONFIG_HEAP_MEM_POOL_SIZE), nullptr);
    void *small = k_malloc(100);
    ASSERT_NE(small, nullptr);
    void *grown = k_realloc(small, 1000);
    ASSERT_NE(grown, nullptr);
    // A failed realloc leaves the old block allocated, so grown is still valid and is freed below.
    EXPECT_EQ(k_realloc(grown, CONFIG_HEAP_MEM_POOL_SIZE), nullptr);
    k_free(grown);
}

TEST(SimBoard, KernelLogGoesToItsFile) {
    std::string path = testing::TempDir() + "kernel.log";
    // Only the first line is read back, so a log left by an earlier run must not be in the way.
    std::remove(path.c_str());
    ASSERT_EQ(sim_log_to_file(path.c_str()), 0);
    testing::internal::CaptureStdout();
    printk("Init heap at %p - %p with size %d\n", reinterpret_cast<void *>(0x2000DFE8),
           reinterpret_cast<void *>(0x20080000), 466968);
    // With the log sent to its file, nothing of it may appear on standard output.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    FILE *file = std::fopen(path.c_str(), "r");
    ASSERT_NE(file, nullptr);
    char line[128] = {};
    // Read through a second stream while the log is still in use, so the line has to be in the
    // file by the time printk returns.
    ASSERT_NE(std::fgets(line, sizeof(line), file), nullptr);
    std::fclose(file);
    EXPECT_STREQ(line, "Init heap at 0x2000dfe8 - 0x20080000 with size 466968\n");
}

}  // namespace
