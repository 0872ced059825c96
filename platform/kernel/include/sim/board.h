// Host-only calls that build the simulated board around the firmware. Only
// the host programs' mains and tests use them; firmware code never does.
#pragma once

#include <cstddef>
#include <cstdint>

#include <signal.h>

// ---- SRAM ----------------------------------------------------------------

// The board's SRAM: 512 KiB at 0x20000000; the static image ends at
// 0x2000DFE8, leaving 466968 bytes for the outer heap.
constexpr uintptr_t SIM_SRAM_BASE = 0x20000000;
constexpr size_t SIM_SRAM_SIZE = 0x80000;
constexpr size_t SIM_SRAM_IMAGE_SIZE = 0xDFE8;
constexpr size_t SIM_SRAM_FREE_SIZE = SIM_SRAM_SIZE - SIM_SRAM_IMAGE_SIZE;

// Maps the simulated SRAM once per process, with free_bytes of RAM after the
// static image (0 means the board's 466968). The board's size is mapped at
// the board's addresses (MAP_FIXED_NOREPLACE), except under AddressSanitizer;
// any other size is mapped where the host finds room. Returns 0, or -1 after
// printing the reason to stderr (for example when 0x20000000 is taken).
int sim_sram_map(size_t free_bytes);

// ---- main thread ---------------------------------------------------------

// The board's main thread stack, all of it usable by the firmware.
constexpr size_t SIM_MAIN_STACK_BOARD_DEPTH = 24288;

// Runs entry(arg) on the main thread and returns its result, or -1 when the
// thread could not be made. A processor fault in the firmware's code on this
// thread (SIGSEGV, SIGBUS, SIGILL, SIGFPE) is handled on a stack of its own
// and becomes the RTOS fatal-error hook, k_sys_fatal_error_handler
// (<zephyr/fatal.h>): K_ERR_STACK_CHK_FAIL when the thread ran into the
// guard page below its stack, K_ERR_CPU_EXCEPTION otherwise. A fault in any
// other thread ends the process as the signal would. The thread's stack is mapped here with a guard
// page at its bottom:
//
//   guard page | host margin | firmware depth            | thread record
//              ^             ^ stack_info.start          ^ top (entry frame)
//
// k_current_get()->stack_info then reports start, size and delta so that
// start + size - delta is the top and the top minus start is the firmware
// depth: depth bytes if given, else the board's 24288 (scaled up under
// AddressSanitizer, whose frames are several times larger). The host margin
// below start takes the host library calls made near the firmware's own
// recursion limit.
int sim_main_thread_run(int (*entry)(void *arg), void *arg, size_t depth);

// ---- interrupts ----------------------------------------------------------

// Runs handler(data) in interrupt context on the calling host thread: under
// the interrupt lock with k_is_in_isr() true. Device models (USB, UART, GPIO)
// deliver their interrupts this way.
void sim_run_as_isr(void (*handler)(void *data), void *data);

// ---- kernel services -----------------------------------------------------

// The exit status of the firmware process after sys_reboot.
constexpr int SIM_EXIT_STATUS_RESET = 82;

// The reset button: this signal, sent to the firmware process, resets it at
// once, as sys_reboot would (installed by sim_main_thread_run).
constexpr int SIM_RESET_BUTTON_SIGNAL = SIGUSR1;

// ---- what survives a reset -------------------------------------------------

// Maps the board's retained memory (<zephyr/board_retained_mem.h>) as memory
// shared with every process forked afterwards, so that a firmware process
// started after a reset finds what the one before it left there (the word in
// which safe mode waits for the next start-up). Call it once in the board
// process before the first firmware process is forked; the memory starts
// zeroed, as after power-up. Without it the device is not ready. 0, or -1
// after printing the reason to stderr.
int sim_retained_mem_map(void);

// Sends the kernel log to a file (appended) instead of stderr: 0 or -1.
int sim_log_to_file(const char *path);

// Makes sys_csrand_get a repeatable stream from this seed, so that formatted
// drive images and similar outputs repeat from run to run.
void sim_csrand_seed(uint64_t seed);
