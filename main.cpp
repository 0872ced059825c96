// The run cycle: start-up of the board, then for ever code.py, a wait for a
// reload or a key, the REPL and a soft reboot, each run with an interpreter
// of its own.
//
// Every run (boot.py, code.py, the REPL) begins with start_qv, which takes
// the Python stack and the first heap area from the outer heap, and ends
// with cleanup_after_vm, which runs the finalisers, unmounts what Python
// mounted and gives both blocks back; between two runs no interpreter
// exists, so nothing created by Python survives a soft reboot. What must
// (the kept traceback, the next-code request) lives on the outer heap.
#include <cstring>

#include "extmod/vfs.h"
#include "extmod/vfs_fat.h"
#include "py/gc.h"
#include "py/mpstate.h"
#include "py/pystack.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "shared-bindings/os/__init__.h"
#include "shared/readline/readline.h"
#include "shared/runtime/pyexec.h"
#include "supervisor/filesystem.h"
#include "supervisor/port.h"
#include "supervisor/port_heap.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/display.h"
#include "supervisor/shared/reload.h"
#include "supervisor/shared/run_cycle.h"
#include "supervisor/shared/safe_mode.h"
#include "supervisor/shared/serial.h"
#include "supervisor/shared/settings.h"
#include "supervisor/shared/status_bar.h"
#include "supervisor/shared/status_leds.h"
#include "supervisor/shared/tick.h"
#include "supervisor/shared/translate/translate.h"
#include "supervisor/usb.h"

#include <zephyr/drivers/hwinfo.h>
#include <zephyr/sys/printk.h>

const char pyexec_version_line[] =
    "Vendrake Tarnwick 10.3.0-alpha.2 on 2026-05-15; RA6M5 Evaluation Kit with r7fa6m5bh3cfc";
static const char board_id[] = "renesas_ek_ra6m5";

supervisor_next_code_info_t *next_code_configuration;
char *prev_traceback_string;

namespace {

pyexec_result_t _exec_result;
const char *_current_executing_filename; // "REPL" while the friendly REPL runs
bool _vm_is_running;
void *_heap;
void *_pystack;

const char *const boot_py_filenames[] = {"boot.py", "boot.txt"};
const char *const supported_filenames[] = {"code.txt", "code.py", "main.py", "main.txt"};
const char *const double_extension_filenames[] = {"code.txt.py", "code.py.txt", "code.txt.txt", "code.py.py",
                                                  "main.txt.py", "main.py.txt", "main.txt.txt", "main.py.py"};
const char *const repl_filenames[] = {"repl.py"};

constexpr size_t PYSTACK_DEFAULT = 2048;
constexpr size_t HEAP_START_DEFAULT = 8192;
// Sizes from the settings file below these are taken for a typo ("8" for
// 8 KB): the board would otherwise fail every boot before the host could
// reach the drive to fix the file.
constexpr int32_t PYSTACK_FLOOR = 256;
constexpr int32_t HEAP_START_FLOOR = 1024;

constexpr size_t BOOT_OUTPUT_CAPACITY = 512;
constexpr uint32_t BOOT_OUTPUT_REWRITE_DELAY_MS = 1000;

// The wait after code.py: blinks of 100 ms in 400 ms, then 5 s dark.
constexpr uint64_t BLINK_PERIOD_MS = 400;
constexpr uint64_t BLINK_ON_MS = 100;
constexpr uint64_t DARK_AFTER_BLINKS_MS = 5000;
// While an auto-reload settles, the wait looks again this often.
constexpr uint64_t RELOAD_SETTLE_POLL_MS = 20;

void write_line_clear() {
    serial_write("\x1b[2K\x1b[0G");
}

// ---- the interpreter's life ------------------------------------------------------------

// An outer-heap block of the size the settings file asks for, else of the
// default size; safe mode never reads the file.
void *allocate_memory(safe_mode_t safe_mode, const char *key, size_t default_size, int32_t floor, size_t align,
                      size_t *size_out) {
    size_t size = default_size;
    if (safe_mode == SAFE_MODE_NONE) {
        int32_t value = 0;
        if (settings_get_int(key, &value) == SETTINGS_OK && value > 0) {
            if (value < floor) {
                qv_printf(&qv_plat_print, "%s: ", key);
                serial_write_compressed(QV_ERROR_TEXT("too small, the default is used\n"));
            } else {
                size = size_t(value) / align * align;
            }
        }
    }
    void *block = port_malloc(size, false);
    if (block == nullptr && size != default_size) {
        size = default_size;
        block = port_malloc(size, false);
    }
    if (block == nullptr) {
        reset_into_safe_mode(SAFE_MODE_NO_HEAP);
    }
    *size_out = size;
    return block;
}

void set_sys_path() {
    static const char *const entries[] = {"", "/", "/lib"};
    qv_obj_t items[3];
    for (size_t i = 0; i < 3; ++i) {
        items[i] = QV_OBJ_NEW_QSTR(qstr_from_str(entries[i]));
    }
    QV_STATE_VM(sys_mutable)[QV_SYS_MUTABLE_PATH] = qv_obj_new_list(3, items);
}

void start_qv(safe_mode_t safe_mode) {
    supervisor_workflow_reset();
    char *stack_top = reinterpret_cast<char *>(port_stack_get_top());
    size_t stack_size = size_t(stack_top - reinterpret_cast<char *>(port_stack_get_limit()));
    qv_stack_set_top(stack_top);
    qv_stack_set_limit(stack_size - QV_STACK_MARGIN);

    filesystem_flush();
    readline_init0();

    size_t pystack_size;
    _pystack = allocate_memory(safe_mode, "TARNWICKY_PYSTACK_SIZE", PYSTACK_DEFAULT, PYSTACK_FLOOR, 8, &pystack_size);
    qv_pystack_init(_pystack, static_cast<byte *>(_pystack) + pystack_size);
    size_t heap_size;
    _heap = allocate_memory(safe_mode, "TARNWICKY_HEAP_START_SIZE", HEAP_START_DEFAULT, HEAP_START_FLOOR, 16,
                            &heap_size);
    gc_init(_heap, static_cast<byte *>(_heap) + heap_size);

    qv_init();
    set_sys_path();
    common_hal_os_chdir("/");
    _vm_is_running = true;
}

// A print sink that only counts, and one that fills a buffer and drops what
// does not fit: printing a traceback twice may give a longer text the second
// time (a __repr__ that changes).
struct bounded_buffer_t {
    char *buf;
    size_t capacity;
    size_t len;
};

void bounded_buffer_strn(void *data, const char *str, size_t len) {
    bounded_buffer_t *out = static_cast<bounded_buffer_t *>(data);
    size_t n = len < out->capacity - out->len ? len : out->capacity - out->len;
    if (out->buf != nullptr) {
        memcpy(out->buf + out->len, str, n);
    }
    out->len += n;
}

// Prints exc with its traceback into out; false when printing raised.
bool print_traceback_into(bounded_buffer_t *out, qv_obj_t exc) {
    qv_print_t print = {out, bounded_buffer_strn};
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        qv_obj_print_exception(&print, exc);
        nlr_pop();
        return true;
    }
    return false;
}

void keep_traceback(qv_obj_t exc) {
    bounded_buffer_t count = {nullptr, SIZE_MAX, 0};
    if (!print_traceback_into(&count, exc)) {
        return;
    }
    char *text = static_cast<char *>(port_malloc(count.len + 1, false));
    if (text == nullptr) {
        return;
    }
    bounded_buffer_t copy = {text, count.len, 0};
    print_traceback_into(&copy, exc);
    text[copy.len] = '\0';
    prev_traceback_string = text;
}

// Unmounts what Python mounted (records on the heap); the internal drive's
// record is static and stays. The current mount becomes the last one left.
void unmount_python_mounts() {
    qv_vfs_umount_heap_mounts();
    qv_vfs_mount_t *last = QV_STATE_VM(vfs_mount_table);
    while (last != nullptr && last->next != nullptr) {
        last = last->next;
    }
    QV_STATE_VM(vfs_cur) = last;
}

void cleanup_after_vm(qv_obj_t exception) {
    if (exception != QV_OBJ_SENTINEL) {
        port_free(prev_traceback_string);
        prev_traceback_string = nullptr;
        if (exception != QV_OBJ_NULL && !qv_obj_exception_match(exception, &qv_type_ReloadException)) {
            keep_traceback(exception);
        }
    }
    reset_displays();
    reset_port();
    reset_board();
    filesystem_flush();
    unmount_python_mounts();
    background_callback_reset();
    qstr_reset();
    // Still "running" while the finalisers run: an open file on a card
    // mounted by Python writes its last data during gc_deinit.
    gc_deinit();
    _vm_is_running = false;
    port_free(_heap);
    port_free(_pystack);
    _heap = nullptr;
    _pystack = nullptr;
    supervisor_workflow_reset();
    // What outlives the run on the outer heap; a figure that grows from run
    // to run is a leak.
    printk("Outer heap in use after the run: %u bytes\n", unsigned(port_heap_get_used()));
}

// ---- running files -------------------------------------------------------------------------

bool is_file(const char *name) {
    return qv_vfs_import_stat(name) == QV_IMPORT_STAT_FILE;
}

bool maybe_run_list(const char *const *filenames, size_t count) {
    _exec_result.return_code = 0;
    _exec_result.exception = QV_OBJ_NULL;
    _exec_result.exception_line = 0;
    _current_executing_filename = nullptr;
    for (size_t i = 0; i < count && _current_executing_filename == nullptr; ++i) {
        if (is_file(filenames[i])) {
            _current_executing_filename = filenames[i];
        }
    }
    if (_current_executing_filename == nullptr) {
        return false;
    }
    write_line_clear();
    qv_hal_stdout_tx_str(_current_executing_filename);
    serial_write_compressed(QV_ERROR_TEXT(" output:\n"));
    supervisor_status_bar_update();
    pyexec_file(_current_executing_filename, &_exec_result);
    _current_executing_filename = nullptr;
    supervisor_status_bar_update();
    return true;
}

// ---- boot.py -------------------------------------------------------------------------------

void print_boot_header() {
    qv_printf(&qv_plat_print, "%s\nBoard ID:%s\n", pyexec_version_line, board_id);
    uint8_t uid[32] = {};
    hwinfo_get_device_id(uid, sizeof(uid));
    serial_write_compressed(QV_ERROR_TEXT("UID:"));
    for (uint8_t b : uid) {
        qv_printf(&qv_sys_stdout_print, "%02X", b);
    }
    qv_print_str(&qv_plat_print, "\n");
}

// Whether /boot_out.txt already holds exactly the capture.
bool boot_output_unchanged(fs_user_mount_t *drive, const vstr_t *capture) {
    FIL file;
    if (f_open(&drive->fatfs, &file, "/boot_out.txt", FA_READ) != FR_OK) {
        return false;
    }
    char *old = static_cast<char *>(m_malloc_maybe_without_collect(capture->len + 1));
    UINT read = 0;
    bool same = old != nullptr && f_read(&file, old, UINT(capture->len + 1), &read) == FR_OK &&
                read == capture->len && memcmp(old, capture->buf, capture->len) == 0;
    f_close(&file);
    m_free(old);
    return same;
}

void write_boot_output(fs_user_mount_t *drive, const vstr_t *capture) {
    if (boot_output_unchanged(drive, capture)) {
        return; // the drive is not written on every boot
    }
    qv_hal_delay_ms(BOOT_OUTPUT_REWRITE_DELAY_MS);
    FIL file;
    if (f_open(&drive->fatfs, &file, "/boot_out.txt", FA_WRITE | FA_CREATE_ALWAYS) == FR_OK) {
        UINT written;
        f_write(&file, capture->buf, UINT(capture->len), &written);
        f_close(&file);
        filesystem_flush();
    }
}

void run_boot_py(safe_mode_t safe_mode) {
    if (safe_mode == SAFE_MODE_NO_HEAP) {
        return;
    }
    start_qv(safe_mode);
    usb_set_defaults();
    if (filesystem_present() && safe_mode == SAFE_MODE_NONE && QV_STATE_VM(vfs_mount_table) != nullptr) {
        supervisor_status_bar_suspend();
        vstr_t capture;
        vstr_init(&capture, BOOT_OUTPUT_CAPACITY);
        boot_output = &capture;
        fs_user_mount_t *drive = filesystem_tarnwicky();
        filesystem_set_ignore_write_protection(drive, true);

        print_boot_header();
        port_boot_info();
        maybe_run_list(boot_py_filenames, 2);

        boot_output = nullptr;
        supervisor_status_bar_resume();
        write_boot_output(drive, &capture);
        filesystem_set_ignore_write_protection(drive, false);
    }
    cleanup_after_vm(_exec_result.exception);
    _exec_result.exception = QV_OBJ_NULL;
}

// ---- code.py -------------------------------------------------------------------------------

// Runs the requested next file, else the first code file found; the
// result is in _exec_result.
void run_code_file() {
    bool found = false;
    if (next_code_configuration != nullptr && next_code_configuration->filename[0] != '\0') {
        if (next_code_configuration->working_directory != nullptr) {
            common_hal_os_chdir(next_code_configuration->working_directory);
        }
        const char *const next[] = {next_code_configuration->filename};
        found = maybe_run_list(next, 1);
        if (!found) {
            qv_hal_stdout_tx_str(next_code_configuration->filename);
            serial_write_compressed(QV_ERROR_TEXT(" was not found.\n"));
        }
    }
    if (!found && !maybe_run_list(supported_filenames, 4)) {
        if (maybe_run_list(double_extension_filenames, 8)) {
            serial_write_compressed(QV_ERROR_TEXT("Warning: the file name of the code has two extensions.\n"));
        }
    }
}

uint32_t ms_to_ticks(uint64_t ms) {
    return uint32_t((ms * 1024 + 999) / 1000);
}

struct wait_state_t {
    uint32_t color;
    uint32_t blink_count;
    bool status_printed;
    bool prompt_printed;
};

// The wait after a run: blinks the pattern, then waits for a reload, a key
// or the host. Returns skip_repl; situation collects the sticky reasons.
bool wait_after_run(safe_mode_t safe_mode, wait_state_t *wait, bool skip_repl, uint8_t *situation) {
    uint64_t blink_time = BLINK_PERIOD_MS * wait->blink_count;
    uint64_t total_time = blink_time + DARK_AFTER_BLINKS_MS;
    uint64_t start_ticks = supervisor_ticks_ms64();
    bool safe_mode_printed = wait->status_printed;
    status_led_init();
    bool led_on = false;
    for (;;) {
        background_callback_run_all();
        if (autoreload_ready()) {
            *situation |= SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_RELOAD;
            autoreload_reset();
            skip_repl = true;
            break;
        }
        if (serial_connected() && serial_bytes_available() > 0 && !autoreload_pending()) {
            char c = serial_read();
            if (c == CHAR_CTRL_D) {
                supervisor_set_run_reason(RUN_REASON_REPL_RELOAD);
                skip_repl = true;
            } else {
                skip_repl = false;
            }
            break;
        }
        if (!wait->prompt_printed && serial_connected() && !autoreload_pending()) {
            if (!wait->status_printed) {
                print_code_py_status_message(safe_mode);
                wait->status_printed = true;
            }
            if (!safe_mode_printed) {
                print_safe_mode_message(safe_mode);
                safe_mode_printed = true;
            }
            serial_write("\r\n");
            serial_write_compressed(QV_ERROR_TEXT("Press any key for the REPL, Ctrl-D to run the code again.\n"));
            wait->prompt_printed = true;
        }
        if (!serial_connected()) {
            wait->status_printed = false;
            wait->prompt_printed = false;
        }

        uint64_t tick_diff = supervisor_ticks_ms64() - start_ticks;
        uint64_t sleep_ms;
        if (tick_diff < blink_time) {
            uint64_t phase = tick_diff % BLINK_PERIOD_MS;
            bool on = phase < BLINK_ON_MS;
            if (on != led_on) {
                new_status_color(on ? wait->color : STATUS_COLOR_OFF);
                led_on = on;
            }
            sleep_ms = on ? BLINK_ON_MS - phase : BLINK_PERIOD_MS - phase;
        } else if (tick_diff < total_time) {
            if (led_on) {
                new_status_color(STATUS_COLOR_OFF);
                led_on = false;
            }
            sleep_ms = total_time - tick_diff;
        } else {
            start_ticks = supervisor_ticks_ms64();
            continue;
        }
        // A pending reload becomes ready by time alone, with nothing to wake us.
        if (autoreload_pending() && sleep_ms > RELOAD_SETTLE_POLL_MS) {
            sleep_ms = RELOAD_SETTLE_POLL_MS;
        }
        if (sleep_ms > 0) {
            port_interrupt_after_ticks(ms_to_ticks(sleep_ms));
            port_idle_until_interrupt();
        }
    }
    if (led_on) {
        new_status_color(STATUS_COLOR_OFF);
    }
    status_led_deinit();
    return skip_repl;
}

bool run_code_py(safe_mode_t safe_mode) {
    bool serial_connected_at_start = serial_connected();
    if (serial_connected_at_start) {
        serial_write("\r\n");
        print_code_py_status_message(safe_mode);
        print_safe_mode_message(safe_mode);
    }
    wait_state_t wait = {STATUS_COLOR_ALL_DONE, 1, serial_connected_at_start, false};
    bool skip_repl = false;
    bool skip_wait = false;
    uint8_t situation = SUPERVISOR_NEXT_CODE_OPT_NEWLY_SET;
    bool previous_failed = _exec_result.return_code == RESULT_EXCEPTION;

    bool run = false;
    if (safe_mode != SAFE_MODE_NONE) {
        wait.color = previous_failed ? STATUS_COLOR_EXCEPTION : STATUS_COLOR_SAFE_MODE;
        wait.blink_count = previous_failed ? 2 : 3;
    } else {
        filesystem_flush();
        if (autoreload_pending()) {
            wait.color = previous_failed ? STATUS_COLOR_EXCEPTION : STATUS_COLOR_ALL_DONE;
            wait.blink_count = previous_failed ? 2 : 1;
        } else {
            run = true;
        }
    }

    if (run) {
        start_qv(safe_mode);
        usb_setup_with_vm();
        uint8_t options = 0;
        if (next_code_configuration != nullptr) {
            next_code_configuration->options &= uint8_t(~SUPERVISOR_NEXT_CODE_OPT_NEWLY_SET);
            options = next_code_configuration->options;
        }
        run_code_file();

        int32_t r = _exec_result.return_code;
        if ((r & RESULT_RELOAD) && supervisor_get_run_reason() == RUN_REASON_AUTO_RELOAD) {
            serial_write_compressed(QV_ERROR_TEXT("\nCode stopped by an auto-reload; it starts again soon.\n"));
        } else {
            serial_write_compressed(QV_ERROR_TEXT("\nCode has finished.\n"));
        }
        cleanup_after_vm(_exec_result.exception);
        _exec_result.exception = QV_OBJ_NULL;

        if (r & RESULT_RELOAD) {
            situation |= SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_RELOAD;
            // An explicit reload restarts at once; an auto-reload waits for
            // the host to finish writing.
            skip_repl = skip_wait = supervisor_get_run_reason() != RUN_REASON_AUTO_RELOAD;
        } else if (r == 0) {
            situation |= SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_SUCCESS;
            skip_repl = skip_wait = (options & SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_SUCCESS) != 0;
        } else {
            situation |= SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_ERROR;
            skip_repl = skip_wait = (options & SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_ERROR) && !(r & RESULT_DEEP_SLEEP);
        }
        if (r & RESULT_FORCED_EXIT) {
            // sys.exit() leads straight to the REPL.
            skip_wait = true;
            skip_repl = false;
        } else if (r == RESULT_EXCEPTION) {
            wait.color = STATUS_COLOR_EXCEPTION;
            wait.blink_count = 2;
        }
    }

    if (!skip_wait) {
        skip_repl = wait_after_run(safe_mode, &wait, skip_repl, &situation);
    }

    if (next_code_configuration != nullptr && (situation & next_code_configuration->options) == 0) {
        port_free(next_code_configuration);
        next_code_configuration = nullptr;
    }
    return skip_repl;
}

// ---- the REPL ------------------------------------------------------------------------------

int run_repl(safe_mode_t safe_mode) {
    filesystem_flush();
    start_qv(safe_mode);
    usb_setup_with_vm();
    autoreload_suspend(AUTORELOAD_SUSPEND_REPL);
    if (safe_mode == SAFE_MODE_NONE) {
        maybe_run_list(repl_filenames, 1);
    }
    status_led_init();
    new_status_color(STATUS_COLOR_REPL);
    int exit_code;
    if (pyexec_mode_kind == PYEXEC_MODE_RAW_REPL) {
        supervisor_status_bar_suspend();
        exit_code = pyexec_raw_repl();
        supervisor_status_bar_resume();
    } else {
        _current_executing_filename = "REPL";
        supervisor_status_bar_update();
        exit_code = pyexec_friendly_repl();
        _current_executing_filename = nullptr;
        supervisor_status_bar_update();
    }
    cleanup_after_vm(QV_OBJ_SENTINEL);
    new_status_color(STATUS_COLOR_OFF);
    status_led_deinit();
    autoreload_resume(AUTORELOAD_SUSPEND_REPL);
    return exit_code;
}

// A print sink straight to the console, for the status bar's text.
void serial_strn(void *data, const char *str, size_t len) {
    serial_write_substring(str, uint32_t(len));
}

} // namespace

bool vm_is_running(void) {
    return _vm_is_running;
}

void supervisor_execution_status(void) {
    if (_current_executing_filename != nullptr) {
        serial_write(_current_executing_filename);
    } else if ((_exec_result.return_code & RESULT_EXCEPTION) && _exec_result.exception_line > 0 &&
               _exec_result.exception != QV_OBJ_NULL) {
        qv_print_t print = {nullptr, serial_strn};
        qv_printf(&print, "%d@%s %q", int(_exec_result.exception_line), _exec_result.exception_filename,
                  qv_obj_get_type(_exec_result.exception)->name);
    } else {
        qv_print_t print = {nullptr, serial_strn};
        qv_printf(&print, "%S", QV_ERROR_TEXT("Idle"));
    }
}

void supervisor_workflow_start(void) {
    usb_init();
    serial_init();
}

void supervisor_workflow_reset(void) {
}

extern "C" [[noreturn]] void nlr_jump_fail(void *val) {
    reset_into_safe_mode(SAFE_MODE_NLR_JUMP_FAIL);
}

int tarnwick_main(void) {
    set_safe_mode(port_init());
    port_heap_init();
    init_rxtx_leds();
    serial_early_init();
    write_line_clear();
    if (get_safe_mode() == SAFE_MODE_NONE) {
        set_safe_mode(wait_for_safe_mode_reset());
    }
    stack_init();
    supervisor_status_bar_init();
    if (!filesystem_init(get_safe_mode() == SAFE_MODE_NONE, false)) {
        set_safe_mode(SAFE_MODE_NO_TARNWICKY);
    }
    reset_port();
    reset_board();
    board_init();
    common_hal_displayio_auto_primary_display();
    write_line_clear();
    supervisor_set_run_reason(RUN_REASON_STARTUP);
    if (get_safe_mode() == SAFE_MODE_NONE) {
        autoreload_enable();
    }
    filesystem_set_internal_concurrent_write_protection(true);
    filesystem_set_internal_writable_by_usb(true);
    run_boot_py(get_safe_mode());
    supervisor_workflow_start();
    supervisor_status_bar_request_update(true);

    int exit_code = RESULT_FORCED_EXIT;
    bool skip_repl = true;
    bool simulate_reset = true;
    for (;;) {
        if (exit_code & (RESULT_FORCED_EXIT | RESULT_RELOAD)) {
            if (!simulate_reset) {
                serial_write_compressed(QV_ERROR_TEXT("\nSoft reboot.\n"));
            }
            simulate_reset = false;
            if (pyexec_mode_kind == PYEXEC_MODE_RAW_REPL) {
                skip_repl = false; // the raw REPL comes back at once
            } else {
                skip_repl = run_code_py(get_safe_mode());
            }
        } else if (exit_code != 0) {
            break;
        }
        if (skip_repl) {
            continue;
        }
        exit_code = run_repl(get_safe_mode());
        supervisor_set_run_reason(RUN_REASON_REPL_RELOAD);
        skip_repl = false;
    }
    qv_deinit();
    return 0;
}
