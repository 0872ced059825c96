// What the board layer provides to the supervisor: start-up and reset hooks,
// the main thread's stack bounds, background-work hooks, and time, sleeping
// and waking. The outer heap is in supervisor/port_heap.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "supervisor/shared/safe_mode.h"

// ---- start-up and resets -------------------------------------------------

// Sets the main thread's priority and readies the tick timer.
safe_mode_t port_init(void);
void reset_port(void);
void reset_board(void);
void board_init(void);
void port_boot_info(void);
void stack_init(void);
void init_rxtx_leds(void);
bool port_boot_button_pressed(void);
// Reboots the processor; RAM is lost, flash survives.
[[noreturn]] void reset_cpu(void);
// A word kept across a reset (in retained memory); 0 when the board keeps
// none.
uint32_t port_get_saved_word(void);
void port_set_saved_word(uint32_t value);

// The main thread's stack: limit is its lowest address, top the highest
// address frames may use (start + size - the system's reserved part).
uint32_t *port_stack_get_limit(void);
uint32_t *port_stack_get_top(void);

// ---- background work -----------------------------------------------------

void port_background_task(void);
void port_start_background_tick(void);
void port_finish_background_tick(void);
void port_background_tick(void);
void port_gc_collect(void);

// ---- time, sleeping and waking ---------------------------------------------

// Supervisor ticks (1/1024 s) since boot; the 1/32768 s remainder (0..31) goes
// to subticks when it is not null.
uint64_t port_get_raw_ticks(uint8_t *subticks);
// Start and stop the 1 ms tick timer (supervisor_enable_tick counts users).
void port_enable_tick(void);
void port_disable_tick(void);
// Asks for a wake-up after this many supervisor ticks; the earliest request
// since the last idle wins.
void port_interrupt_after_ticks(uint32_t ticks);
// Sleeps until woken or until the requested wake-up, then forgets the request.
void port_idle_until_interrupt(void);
// Wakes the main thread from any context.
void port_wake_main_task(void);
