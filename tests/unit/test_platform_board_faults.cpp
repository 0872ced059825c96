// What the simulated board keeps and catches around resets: retained memory
// shared across the fork of a new firmware process, processor faults of the
// main thread turned into the fatal-error hook, the reset button, and the
// GPIO ports with their log of line levels.
#include <sim/board.h>
#include <sim/gpio.h>
#include <zephyr/board_gpio.h>
#include <zephyr/board_retained_mem.h>
#include <zephyr/fatal.h>
#include <zephyr/kernel.h>
#include <zephyr/sys/errno.h>

#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

// The hook as the board layer would define it: here it reports what it got
// through the process's exit status (100 + signal, or 200 for an overflow).
void k_sys_fatal_error_handler(unsigned int reason, const struct arch_esf *esf) {
    _exit(reason == K_ERR_STACK_CHK_FAIL ? 200 : reason == K_ERR_CPU_EXCEPTION ? 100 + esf->signal : 1);
}

namespace {

// ---- retained memory ---------------------------------------------------------

uint32_t read_word() {
    uint32_t word = 0;
    EXPECT_EQ(retained_mem_read(&board_retained_mem, 0, reinterpret_cast<uint8_t *>(&word), sizeof word), 0);
    return word;
}

void write_word(uint32_t word) {
    EXPECT_EQ(retained_mem_write(&board_retained_mem, 0, reinterpret_cast<const uint8_t *>(&word), sizeof word), 0);
}

TEST(SimRetainedMemory, SharedWithEveryProcessForkedAfterTheMapping) {
    uint8_t byte = 0;
    // Before the board process maps it, there is none.
    EXPECT_FALSE(device_is_ready(&board_retained_mem));
    EXPECT_EQ(retained_mem_read(&board_retained_mem, 0, &byte, 1), -ENODEV);
    EXPECT_EQ(retained_mem_size(&board_retained_mem), -ENODEV);

    ASSERT_EQ(sim_retained_mem_map(), 0);
    ASSERT_TRUE(device_is_ready(&board_retained_mem));
    EXPECT_EQ(read_word(), 0u); // zeroed, as after power-up
    ssize_t size = retained_mem_size(&board_retained_mem);
    ASSERT_GE(size, 4);
    EXPECT_EQ(retained_mem_read(&board_retained_mem, size, &byte, 1), -EINVAL);
    EXPECT_EQ(retained_mem_write(&board_retained_mem, size - 1, &byte, 2), -EINVAL);
    EXPECT_EQ(retained_mem_read(&board_retained_mem, -1, &byte, 1), -EINVAL);

    // Two resets in a row: each new process reads what the previous wrote.
    write_word(0xAD0011AF);
    for (uint32_t next : {0xAD0004AFu, 0xAD000DAFu}) {
        uint32_t expected = read_word();
        pid_t child = fork();
        if (child == 0) {
            uint32_t seen = 0;
            retained_mem_read(&board_retained_mem, 0, reinterpret_cast<uint8_t *>(&seen), sizeof seen);
            retained_mem_write(&board_retained_mem, 0, reinterpret_cast<const uint8_t *>(&next), sizeof next);
            _exit(seen == expected ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_EQ(read_word(), next);
    }
    EXPECT_EQ(retained_mem_clear(&board_retained_mem), 0);
    EXPECT_EQ(read_word(), 0u);
}

// ---- faults and the reset button -------------------------------------------------

// The faults are meant: the undefined-behaviour sanitizer must let them
// reach the processor (the signal) instead of reporting them itself.

__attribute__((no_sanitize("undefined"))) int write_through_null(void *) {
    *static_cast<volatile int *>(nullptr) = 1;
    return 0;
}

__attribute__((no_sanitize("undefined"))) int divide_by_zero(void *) {
    // Both volatile: the compiler turns 1 / x into comparisons, with no trap.
    volatile int dividend = 7, zero = 0;
    return dividend / zero;
}

int trap(void *) {
    __builtin_trap();
}

// Deep native recursion, with a frame the optimiser cannot drop.
int recurse(int depth) {
    volatile char frame[512];
    frame[0] = char(depth);
    return recurse(depth + 1) + frame[0];
}

int overflow_the_stack(void *) {
    return recurse(0);
}

__attribute__((no_sanitize("undefined"))) void *fault_in_another_thread(void *) {
    *static_cast<volatile int *>(nullptr) = 1;
    return nullptr;
}

int fault_outside_the_main_thread(void *) {
    pthread_t thread;
    pthread_create(&thread, nullptr, fault_in_another_thread, nullptr);
    pthread_join(thread, nullptr);
    return 0;
}

int press_the_reset_button(void *) {
    kill(getpid(), SIM_RESET_BUTTON_SIGNAL);
    for (;;) {
        pause();
    }
}

struct FaultCase {
    const char *name;
    int (*entry)(void *);
    int exit_status; // -1: killed by signal instead
    int signal;
};

TEST(SimFaultDeathTest, FaultsOfTheMainThreadBecomeTheFatalErrorHook) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const FaultCase cases[] = {
        {"null write", write_through_null, 100 + SIGSEGV, 0},
        {"integer division by zero", divide_by_zero, 100 + SIGFPE, 0},
        {"trap instruction", trap, 100 + SIGILL, 0},
        {"stack overflow", overflow_the_stack, 200, 0},
        {"fault in another thread", fault_outside_the_main_thread, -1, SIGSEGV},
        {"reset button", press_the_reset_button, SIM_EXIT_STATUS_RESET, 0},
    };
    for (const FaultCase &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.exit_status >= 0) {
            EXPECT_EXIT(sim_main_thread_run(c.entry, nullptr, 0), testing::ExitedWithCode(c.exit_status), "");
        } else {
            EXPECT_EXIT(sim_main_thread_run(c.entry, nullptr, 0), testing::KilledBySignal(c.signal), "");
        }
    }
}

// ---- GPIO ------------------------------------------------------------------------

std::vector<std::string> log_lines(const std::string &path) {
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) {
        // Drop the time stamp, keep the pin and level.
        size_t pin = line.find("\"pin\"");
        lines.push_back(pin == std::string::npos ? line : line.substr(pin));
    }
    return lines;
}

TEST(SimGpio, LevelsAndTheirLog) {
    std::string path = testing::TempDir() + "gpio-log.jsonl";
    std::remove(path.c_str());
    ASSERT_EQ(sim_gpio_log_to_file(path.c_str()), 0);
    const device *p0 = &board_gpio_ports[0];
    const device *p6 = &board_gpio_ports[6];
    ASSERT_TRUE(device_is_ready(p0));
    EXPECT_STREQ(p0->name, "gpio@40080000");
    EXPECT_STREQ(p6->name, "gpio@400800c0");

    EXPECT_EQ(gpio_pin_configure(p0, 6, GPIO_OUTPUT_LOW), 0); // already low: not logged
    EXPECT_EQ(gpio_pin_set(p0, 6, 1), 0);
    EXPECT_EQ(gpio_pin_get(p0, 6), 1);
    EXPECT_EQ(gpio_pin_set(p0, 6, 7), 0); // any non-zero value is 1: no change
    EXPECT_EQ(gpio_pin_set(p0, 6, 0), 0);
    // Active low: logical 1 drives the line low.
    EXPECT_EQ(gpio_pin_configure(p6, 15, GPIO_OUTPUT_ACTIVE | GPIO_ACTIVE_LOW), 0);
    EXPECT_EQ(gpio_pin_get(p6, 15), 1);
    EXPECT_EQ(gpio_pin_set(p6, 15, 0), 0);
    // Open drain lets go of a high line; the pull-up then holds it high.
    EXPECT_EQ(gpio_pin_configure(p0, 7, GPIO_OUTPUT_LOW | GPIO_OPEN_DRAIN), 0);
    EXPECT_EQ(gpio_pin_set(p0, 7, 1), 0);
    EXPECT_EQ(gpio_pin_get(p0, 7), 0);
    EXPECT_EQ(gpio_pin_configure(p0, 7, GPIO_OUTPUT | GPIO_OPEN_DRAIN | GPIO_PULL_UP), 0);
    EXPECT_EQ(gpio_pin_get(p0, 7), 1);
    // A disconnected pin reads low.
    EXPECT_EQ(gpio_pin_configure(p0, 7, GPIO_DISCONNECTED), 0);
    EXPECT_EQ(gpio_pin_get(p0, 7), 0);
    EXPECT_EQ(gpio_pin_configure(p0, 16, GPIO_OUTPUT), -EINVAL);
    EXPECT_EQ(gpio_pin_set(p0, 16, 1), -EINVAL);
    EXPECT_EQ(gpio_pin_get(p0, 16), -EINVAL);

    std::vector<std::string> expected = {
        "\"pin\": \"P0_06\", \"level\": 1}", "\"pin\": \"P0_06\", \"level\": 0}",
        "\"pin\": \"P6_15\", \"level\": 1}", "\"pin\": \"P0_07\", \"level\": 1}",
        "\"pin\": \"P0_07\", \"level\": 0}",
    };
    // P6_15 starts low as the active-low output's logical 1, so its first
    // change is to high when it is set to logical 0.
    EXPECT_EQ(log_lines(path), expected);
    std::ifstream file(path);
    std::string first;
    std::getline(file, first);
    EXPECT_EQ(first.rfind("{\"ms\": ", 0), 0u) << first;
}

} // namespace
