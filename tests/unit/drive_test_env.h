// The drive as the board brings it up, for tests: each boot is a child
// process (as every reset of the simulated board is), which opens the flash
// chip over an image file, runs filesystem_init, runs Python source with the
// board's os and storage modules and flushes the drive, then exits. The
// parent only forks, waits and judges the image with the real tools
// (fat_tools.h), so no thread of the firmware ever runs in it.
//
// Include it from one file per test program: it defines the program's
// built-in module table.
#pragma once

#include "fat_tools.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <functional>
#include <string>

#include <sim/flash.h>
#include <sim/board.h>

#include "py/builtin.h"
#include "py/runtime.h"
#include "shared-bindings/os/__init__.h"
#include "shared-bindings/storage/__init__.h"
#include "shared/runtime/run_script.h"
#include "supervisor/filesystem.h"
#include "supervisor/flash.h"
#include "supervisor/port_heap.h"

// The board's modules that these tests need.
static const qv_rom_map_elem_t drive_test_modules_table[] = {
    {QV_ROM_QSTR(QV_QSTR_os), QV_ROM_PTR(&os_module)},
    {QV_ROM_QSTR(QV_QSTR_storage), QV_ROM_PTR(&storage_module)},
};
QV_DEFINE_CONST_DICT(qv_port_builtin_module_map, drive_test_modules_table);

namespace drivetest {

using namespace fattest;

// A small chip (1 MiB of 4 KiB pages) keeps every test quick; the drive is
// all of it but the journal and scratch pages.
constexpr flash_sim_geometry GEOMETRY = {4096, 256, 0, 0, 0xFF, 1};
constexpr size_t CHIP_BYTES = 4096 * 256;

struct Boot {
    std::string code;            // Python to run after the drive is up (none when empty)
    bool create_allowed = true;  // filesystem_init's first argument
    bool force_create = false;
    long cut_after = -1;         // the power goes after this many programs and erases
    bool host_may_write = false; // the board's start-up permissions: Python may not write
    std::function<void()> before; // runs in the child after the chip opens
};

struct BootResult {
    int status = -1;      // the program's exit status; -1 when it did not run
    bool mounted = false; // filesystem_init succeeded
    std::string out;      // what the program printed, and its traceback
    flash_sim_counters init{}, total{}; // chip operations by the start-up, and by the whole boot
    double run_seconds = 0; // the program and the flush after it
};

namespace detail {

// What a boot's child hands back to the parent.
struct Report {
    int status;
    bool mounted;
    flash_sim_counters init, total;
    double run_seconds;
};

inline double now_seconds() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

struct ChildArgs {
    const Boot *boot;
    BootResult *result;
};

inline void err_strn(void *data, const char *str, size_t len) {
    fflush(stdout);
    if (write(1, str, len) < 0) {
    }
}

inline int firmware(void *arg) {
    ChildArgs *args = (ChildArgs *)arg;
    const Boot &boot = *args->boot;
    BootResult &r = *args->result;
    r.mounted = filesystem_init(boot.create_allowed, boot.force_create);
    r.init = flash_sim_get_counters(&flash_sim_qspi);
    if (r.mounted && boot.host_may_write) {
        filesystem_set_internal_concurrent_write_protection(true);
        filesystem_set_internal_writable_by_usb(true);
    }
    double started = now_seconds();
    if (r.mounted && !boot.code.empty()) {
        static const qv_print_t err = {nullptr, err_strn};
        const char *argv[] = {"-c", boot.code.c_str()};
        run_script_t script = {};
        script.code = boot.code.c_str();
        script.argc = 2;
        script.argv = argv;
        script.out = &err;
        script.err = &err;
        r.status = run_script(&script);
    }
    fflush(stdout);
    if (r.mounted) {
        filesystem_flush();
    }
    r.run_seconds = now_seconds() - started;
    r.total = flash_sim_get_counters(&flash_sim_qspi);
    return 0;
}

} // namespace detail

// Boots once over the image file (made blank when missing).
inline BootResult boot(const std::string &image, const Boot &boot) {
    std::string out_path = temp_path("boot-out.txt");
    std::string result_path = temp_path("boot-result.bin");
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        BootResult r;
        sim_log_to_file("/dev/null");
        if (sim_sram_map(0) == 0 && flash_sim_open(&flash_sim_qspi, image.c_str(), &GEOMETRY) == 0) {
            port_heap_init();
            flash_sim_set_strict(&flash_sim_qspi, true);
            if (boot.before) {
                boot.before();
            }
            if (boot.cut_after >= 0) {
                flash_sim_cut_power_after(&flash_sim_qspi, boot.cut_after);
            }
            detail::ChildArgs args = {&boot, &r};
            sim_main_thread_run(detail::firmware, &args, 0);
        }
        int fd = open(result_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        detail::Report raw = {r.status, r.mounted, r.init, r.total, r.run_seconds};
        if (write(fd, &raw, sizeof raw) != (ssize_t)sizeof raw) {
            _exit(2);
        }
        close(fd);
        _exit(0);
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    BootResult r;
    r.out = read_host_file(out_path);
    std::string raw_bytes = read_host_file(result_path);
    detail::Report raw = {};
    if (WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0 && raw_bytes.size() == sizeof raw) {
        memcpy(&raw, raw_bytes.data(), sizeof raw);
        r.status = raw.status;
        r.mounted = raw.mounted;
        r.init = raw.init;
        r.total = raw.total;
        r.run_seconds = raw.run_seconds;
    } else {
        r.out += "\n[the boot crashed: wait status " + std::to_string(wstatus) + "]";
    }
    return r;
}

// A fresh, erased chip image.
inline std::string blank_image(const std::string &name) {
    std::string path = temp_path(name);
    std::filesystem::remove(path);
    return path;
}

// The image copied, for tests that start several boots from one state.
inline void copy_image(const std::string &from, const std::string &to) {
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}

// mtools on the image as it is: its byte 0 is the partition's first sector.
inline CommandResult mtools(const std::string &command, const std::string &image, const std::string &args) {
    return run(command + " -i " + quote(image) + " " + args);
}

} // namespace drivetest
