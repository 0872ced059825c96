// The supervisor's policy around the run cycle: the auto-reload state and
// its settle timer, the status LED, the safe-mode window and the way into
// safe mode through the saved word (also from a fault of the main thread),
// and the console explanations. (The status bar's bytes are checked on the
// console itself, by the system tests.) Timing checks allow generous slack:
// CI machines are loaded.
#include "tests/unit/errors_test_env.h"

#include <sim/board.h>
#include <sim/gpio.h>
#include <zephyr/board_gpio.h>
#include <zephyr/kernel.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <thread>
#include <vector>

#include "supervisor/port.h"
#include "supervisor/shared/reload.h"
#include "supervisor/shared/safe_mode.h"
#include "supervisor/shared/status_leds.h"
#include "supervisor/shared/tick.h"

namespace {

int64_t elapsed_ms(int64_t since) {
    return k_uptime_get() - since;
}

qv_obj_t pending_exception() {
    return QV_STATE_THREAD(qv_pending_exception);
}

qv_obj_t reload_exception() {
    return QV_OBJ_FROM_PTR(&QV_STATE_VM(qv_reload_exception));
}

class SupervisorTest : public ErrorsHeapTest {
protected:
    void SetUp() override {
        ErrorsHeapTest::SetUp();
        qv_init(); // the preallocated exceptions, among them the reload's
        autoreload_resume(0xFF);
        autoreload_enable();
        autoreload_reset();
    }
};

// ---- auto-reload -------------------------------------------------------------------------

TEST_F(SupervisorTest, TriggerIsIgnoredWhileDisabledOrSuspended) {
    autoreload_disable();
    EXPECT_FALSE(autoreload_is_enabled());
    autoreload_trigger();
    EXPECT_FALSE(autoreload_pending());
    EXPECT_EQ(pending_exception(), QV_OBJ_NULL);

    autoreload_enable();
    for (uint32_t mask : {uint32_t(AUTORELOAD_SUSPEND_REPL), uint32_t(AUTORELOAD_SUSPEND_USB),
                          uint32_t(AUTORELOAD_SUSPEND_USB | AUTORELOAD_SUSPEND_WEB)}) {
        autoreload_suspend(mask);
        autoreload_trigger();
        EXPECT_FALSE(autoreload_pending()) << mask;
        autoreload_resume(mask);
    }
    // Suspenders are bits: one that resumes leaves the other in force.
    autoreload_suspend(AUTORELOAD_SUSPEND_REPL | AUTORELOAD_SUSPEND_USB);
    autoreload_resume(AUTORELOAD_SUSPEND_USB);
    autoreload_trigger();
    EXPECT_FALSE(autoreload_pending());
    autoreload_resume(AUTORELOAD_SUSPEND_REPL);
    EXPECT_EQ(pending_exception(), QV_OBJ_NULL);
}

TEST_F(SupervisorTest, FirstTriggerStopsTheProgramLaterOnesOnlyPostpone) {
    supervisor_set_run_reason(RUN_REASON_STARTUP);
    autoreload_trigger();
    EXPECT_TRUE(autoreload_pending());
    EXPECT_EQ(supervisor_get_run_reason(), RUN_REASON_AUTO_RELOAD);
    EXPECT_EQ(pending_exception(), reload_exception());
    EXPECT_FALSE(autoreload_ready());

    // The program took the exception; a later trigger raises nothing new.
    QV_STATE_THREAD(qv_pending_exception) = QV_OBJ_NULL;
    autoreload_trigger();
    EXPECT_EQ(pending_exception(), QV_OBJ_NULL);

    // Disabling keeps the pending reload; enabling forgets it.
    autoreload_disable();
    EXPECT_TRUE(autoreload_pending());
    autoreload_enable();
    EXPECT_FALSE(autoreload_pending());
    autoreload_trigger();
    autoreload_reset();
    EXPECT_FALSE(autoreload_pending());
    EXPECT_FALSE(autoreload_ready());
}

// Three saves 300 ms apart: ready once, 750 ms after the last, and the
// settle timer wakes a main thread that sleeps with no deadline of its own.
TEST_F(SupervisorTest, SettleTimeRunsFromTheLastTriggerAndWakesTheMainThread) {
    int64_t start = k_uptime_get();
    for (int save = 0; save < 3; ++save) {
        if (save > 0) {
            k_msleep(300);
        }
        autoreload_trigger();
        EXPECT_FALSE(autoreload_ready()) << save;
    }
    int64_t last = k_uptime_get();
    port_idle_until_interrupt(); // drops the wake-up of the first trigger
    while (!autoreload_ready() && elapsed_ms(last) < 5000) {
        port_interrupt_after_ticks(10 * 1024); // far beyond the settle time
        port_idle_until_interrupt();
    }
    int64_t woken = elapsed_ms(last);
    EXPECT_TRUE(autoreload_ready());
    // Never early (the supervisor's millisecond tick and the uptime round
    // apart by a few ms); how late depends on the host's load, so only a
    // wake-up long before the main thread's own 10 s deadline is asked for.
    EXPECT_GE(woken, 745);
    EXPECT_LT(woken, 5000);
    EXPECT_GE(elapsed_ms(start), 1350);

    // A suspender holds a ready reload back until it resumes.
    autoreload_suspend(AUTORELOAD_SUSPEND_USB);
    EXPECT_FALSE(autoreload_ready());
    autoreload_resume(AUTORELOAD_SUSPEND_USB);
    EXPECT_TRUE(autoreload_ready());
}

TEST_F(SupervisorTest, ExplicitReloadKeepsItsReason) {
    for (supervisor_run_reason_t reason : {RUN_REASON_SUPERVISOR_RELOAD, RUN_REASON_REPL_RELOAD}) {
        QV_STATE_THREAD(qv_pending_exception) = QV_OBJ_NULL;
        reload_initiate(reason);
        EXPECT_EQ(supervisor_get_run_reason(), reason);
        EXPECT_EQ(pending_exception(), reload_exception());
        EXPECT_FALSE(autoreload_pending());
    }
}

// ---- the status LED ------------------------------------------------------------------------

int led_level() {
    return gpio_pin_get(&board_gpio_ports[0], 6);
}

TEST_F(SupervisorTest, StatusLedLightsForScaledColoursThatAreNotBlack) {
    new_status_color(STATUS_COLOR_REPL); // before the pin is set up: kept for it
    EXPECT_EQ(led_level(), 0);
    status_led_init();
    EXPECT_EQ(led_level(), 1);
    const struct {
        uint8_t brightness;
        uint32_t color;
        int level;
    } cases[] = {
        {255, STATUS_COLOR_OFF, 0},
        {255, STATUS_COLOR_ALL_DONE, 1},
        {0, STATUS_COLOR_EXCEPTION, 0},  // dark at brightness 0, whatever the colour
        {0, 0xFFFFFF, 0},
        {5, STATUS_COLOR_SAFE_MODE, 0},  // 0x30 * 5 / 255 = 0 in each channel
        {6, STATUS_COLOR_SAFE_MODE, 1},  // 0x30 * 6 / 255 = 1
        {128, 0x000001, 0},
        {255, 0x000001, 1},
    };
    for (const auto &c : cases) {
        set_status_brightness(c.brightness);
        new_status_color(c.color);
        EXPECT_EQ(led_level(), c.level) << int(c.brightness) << " " << std::hex << c.color;
    }
    set_status_brightness(255);
    EXPECT_EQ(get_status_brightness(), 255);
    new_status_color(STATUS_COLOR_ALL_DONE);
    status_led_deinit();
    EXPECT_EQ(led_level(), 0);
    status_led_init(); // the colour comes back with the pin
    EXPECT_EQ(led_level(), 1);
    status_led_init(); // a second init changes nothing
    EXPECT_EQ(led_level(), 1);
    new_status_color(STATUS_COLOR_OFF);
    status_led_deinit();
}

// ---- safe mode -------------------------------------------------------------------------------

uint32_t saved_word() {
    return port_get_saved_word();
}

struct LedChange {
    int64_t ms;
    int level;
};

std::vector<LedChange> led_changes(const std::string &path) {
    std::ifstream file(path);
    std::vector<LedChange> changes;
    for (std::string line; std::getline(file, line);) {
        long long ms;
        char pin[8];
        int level;
        if (sscanf(line.c_str(), "{\"ms\": %lld, \"pin\": \"%5[^\"]\", \"level\": %d}", &ms, pin, &level) == 3 &&
            std::string(pin) == "P0_06") {
            changes.push_back({ms, level});
        }
    }
    return changes;
}

class SafeModeTest : public SupervisorTest {
protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(sim_retained_mem_map(), 0);
    }
    void SetUp() override {
        SupervisorTest::SetUp();
        port_set_saved_word(0);
        set_safe_mode(SAFE_MODE_NONE);
    }
};

TEST_F(SafeModeTest, ReasonLeftInTheSavedWordIsTakenOnce) {
    // Bits 16 to 23 are not part of the pattern and stay as they are.
    port_set_saved_word(0xAD5A0DAF);
    EXPECT_EQ(wait_for_safe_mode_reset(), SAFE_MODE_STACK_OVERFLOW);
    EXPECT_EQ(saved_word(), 0xAD5A00AFu);
    safe_mode_on_next_reset(SAFE_MODE_PROGRAMMATIC);
    EXPECT_EQ(saved_word(), 0xAD000AAFu);
}

TEST_F(SafeModeTest, WindowBlinksForOneSecondWithUserSafeModeWaitingMeanwhile) {
    std::string path = testing::TempDir() + "window-leds.jsonl";
    std::remove(path.c_str());
    ASSERT_EQ(sim_gpio_log_to_file(path.c_str()), 0);
    // A word that is not a pending safe mode: the window opens and restores it.
    port_set_saved_word(0x12345678);
    std::atomic<uint32_t> word_in_window{0};
    std::thread watcher([&] {
        k_msleep(500);
        word_in_window = saved_word();
    });
    int64_t start = k_uptime_get();
    EXPECT_EQ(wait_for_safe_mode_reset(), SAFE_MODE_NONE);
    int64_t took = elapsed_ms(start);
    watcher.join();
    EXPECT_EQ(word_in_window.load(), 0xAD0011AFu); // a reset now comes back in SAFE_MODE_USER
    EXPECT_EQ(saved_word(), 0x12345678u);
    EXPECT_GE(took, 999); // the window counts in the supervisor's 1/1024 s ticks, this in ms
    EXPECT_LT(took, 5000); // a loaded host only delays

    // Four blinks of 125 ms in 250 ms periods, then off: no change comes
    // before its time (a loaded host may make any of them late).
    std::vector<LedChange> changes = led_changes(path);
    ASSERT_EQ(changes.size(), 8u);
    for (size_t i = 0; i < changes.size(); ++i) {
        EXPECT_EQ(changes[i].level, i % 2 == 0 ? 1 : 0) << i;
        EXPECT_GE(changes[i].ms - changes[0].ms, 125 * int64_t(i) - 2) << i;
    }
    EXPECT_EQ(led_level(), 0);
}

// Each case runs in a process of its own, as the firmware does after a
// reset; the saved word, in retained memory, tells what it left behind.
struct ResetCase {
    const char *name;
    safe_mode_t current;
    int (*entry)(void *);
    int exit_status;          // -1: halts instead of resetting
    uint32_t word_after;
};

safe_mode_t reset_reason;

int reset_into_reason(void *) {
    reset_into_safe_mode(reset_reason);
}

__attribute__((no_sanitize("undefined"))) int fault_in_native_code(void *) {
    *static_cast<volatile int *>(nullptr) = 1;
    return 0;
}

int native_recursion(int depth) {
    volatile char frame[256];
    frame[0] = char(depth);
    return native_recursion(depth + 1) + frame[0];
}

int overflow_native_stack(void *) {
    return native_recursion(0);
}

TEST_F(SafeModeTest, ResetsIntoSafeModeOrHaltsWhenAlreadyInOne) {
    std::string log = testing::TempDir() + "reset-kernel.log";
    const ResetCase cases[] = {
        {"requested", SAFE_MODE_NONE, reset_into_reason, SIM_EXIT_STATUS_RESET, 0xAD0007AF},
        {"brown-out in safe mode", SAFE_MODE_BROWNOUT, reset_into_reason, SIM_EXIT_STATUS_RESET, 0xAD0007AF},
        {"fault in native code", SAFE_MODE_NONE, fault_in_native_code, SIM_EXIT_STATUS_RESET, 0xAD0004AF},
        {"stack overflow", SAFE_MODE_NONE, overflow_native_stack, SIM_EXIT_STATUS_RESET, 0xAD000DAF},
        {"again while in safe mode", SAFE_MODE_HARD_FAULT, reset_into_reason, -1, 0},
        {"fault while in safe mode", SAFE_MODE_NLR_JUMP_FAIL, fault_in_native_code, -1, 0},
    };
    for (const ResetCase &c : cases) {
        SCOPED_TRACE(c.name);
        port_set_saved_word(0);
        std::remove(log.c_str());
        fflush(nullptr);
        pid_t child = fork();
        if (child == 0) {
            sim_log_to_file(log.c_str());
            set_safe_mode(c.current);
            reset_reason = SAFE_MODE_NLR_JUMP_FAIL;
            _exit(sim_main_thread_run(c.entry, nullptr, 0) == 0 ? 0 : 1);
        }
        int status = 0;
        int64_t start = k_uptime_get();
        if (c.exit_status < 0) {
            // Halted: the kernel log says why, and the process stays.
            std::string text;
            while (text.find("Current safe mode: ") == std::string::npos && elapsed_ms(start) < 5000) {
                k_msleep(10);
                std::ifstream file(log);
                text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
            }
            EXPECT_NE(text.find("Already in safe mode\nReason: "), std::string::npos) << text;
            EXPECT_NE(text.find("Current safe mode: " + std::to_string(int(c.current)) + "\n"), std::string::npos)
                << text;
            k_msleep(100);
            EXPECT_EQ(waitpid(child, &status, WNOHANG), 0) << "should have halted";
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
        } else {
            ASSERT_EQ(waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status)) << status;
            EXPECT_EQ(WEXITSTATUS(status), c.exit_status);
        }
        EXPECT_EQ(saved_word(), c.word_after);
    }
}

// ---- the console explanations ------------------------------------------------------------------

// What f printed through sys.stdout (the raw console writes go to the USB
// console, which a unit test does not have).
std::string printed(void (*f)(safe_mode_t), safe_mode_t reason) {
    testing::internal::CaptureStdout();
    f(reason);
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

TEST_F(SupervisorTest, EverySafeModeReasonIsExplained) {
    EXPECT_EQ(printed(print_safe_mode_message, SAFE_MODE_NONE), "");
    const std::string heading = "\nThe board is running in safe mode because:\n";
    const std::string crash = "Tarnwick's own code failed.\n";
    const std::string report = "Please report this, saying what the board was running.\n";
    const std::string closing = "Press reset to leave safe mode.\n";
    const std::string generic = "Something unexpected went wrong.\n";
    const safe_mode_t crashes[] = {SAFE_MODE_FLASH_WRITE_FAIL, SAFE_MODE_GC_ALLOC_OUTSIDE_VM, SAFE_MODE_HARD_FAULT,
                                   SAFE_MODE_INTERRUPT_ERROR,  SAFE_MODE_NLR_JUMP_FAIL,       SAFE_MODE_NO_HEAP,
                                   SAFE_MODE_SDK_FATAL_ERROR};
    std::vector<std::string> own_lines;
    for (int reason = SAFE_MODE_BROWNOUT; reason <= SAFE_MODE_WATCHDOG + 1; ++reason) {
        SCOPED_TRACE(reason);
        std::string text = printed(print_safe_mode_message, safe_mode_t(reason));
        ASSERT_EQ(text.rfind(heading, 0), 0u) << text;
        ASSERT_GE(text.size(), heading.size() + closing.size());
        EXPECT_EQ(text.substr(text.size() - closing.size()), closing);
        std::string body = text.substr(heading.size(), text.size() - heading.size() - closing.size());
        bool is_crash = std::find(std::begin(crashes), std::end(crashes), reason) != std::end(crashes);
        bool shared = reason == SAFE_MODE_MANUAL || reason == SAFE_MODE_SAFEMODE_PY_ERROR || reason > SAFE_MODE_WATCHDOG;
        if (is_crash || shared) {
            ASSERT_EQ(body.rfind(crash, 0), 0u) << body;
            ASSERT_GE(body.size(), crash.size() + report.size());
            EXPECT_EQ(body.substr(body.size() - report.size()), report);
            body = body.substr(crash.size(), body.size() - crash.size() - report.size());
        }
        EXPECT_EQ(std::count(body.begin(), body.end(), '\n'), 1) << body;
        if (shared) {
            EXPECT_EQ(body, generic);
        } else {
            EXPECT_NE(body, generic);
            EXPECT_EQ(std::find(own_lines.begin(), own_lines.end(), body), own_lines.end()) << body;
            own_lines.push_back(body);
        }
    }
    EXPECT_EQ(own_lines.size(), 16u);
}

TEST_F(SupervisorTest, CodePyStatusSaysWhetherAutoReloadIsOnAndCodeRuns) {
    autoreload_enable();
    std::string on = printed(print_code_py_status_message, SAFE_MODE_NONE);
    EXPECT_EQ(on.rfind("Auto-reload is on", 0), 0u) << on;
    EXPECT_EQ(std::count(on.begin(), on.end(), '\n'), 1) << on;
    autoreload_disable();
    std::string off = printed(print_code_py_status_message, SAFE_MODE_USER);
    EXPECT_EQ(off, "Auto-reload is off.\nSafe mode: the saved code is not being run.\n");
    autoreload_enable();
}

} // namespace
