// Host-only: the simulated board's pin model, seen from outside the firmware
// (the board description, the harness, device models and tests).
//
// A line's level: the firmware's output when one of its pins drives it (an
// open-drain output set high lets go); else what is attached outside (a
// button, a signal the harness plays: 0, 1, or nothing); else the pins'
// pulls; else low. Wires join pins into one line. Edges of a line go to the
// firmware's interrupt callbacks on the GPIO interrupt thread.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int SIM_GPIO_PORTS = 7;
constexpr int SIM_GPIO_PINS_PER_PORT = 16;
constexpr int SIM_GPIO_PINS = SIM_GPIO_PORTS * SIM_GPIO_PINS_PER_PORT;
// What the outside drives on a pin: low, high, or nothing.
constexpr int SIM_GPIO_FLOAT = -1;

// A pin's index (port * 16 + bit) from its name "P<port>_<bit>" (P0_05), or
// -1.
int sim_gpio_pin_by_name(const char *name);
// "P0_05" into buffer (at least 8 bytes).
void sim_gpio_pin_name(int index, char *buffer);

// Drives a pin from outside (0, 1 or SIM_GPIO_FLOAT). From any thread but the
// firmware's main thread this returns once the firmware's callbacks for the
// edges it caused have run, so played sequences arrive step by step.
// 0, or -1 for a bad pin.
int sim_gpio_drive(int index, int level);
// Joins two pins into one line: 0 or -1.
int sim_gpio_wire(int a, int b);
// The physical level of a pin's line (0 or 1), or -1 for a bad pin.
int sim_gpio_level(int index);

// How many times the pin's line has changed level: a device that sees the
// count move knows it was deselected and selected again in between.
uint64_t sim_gpio_change_count(int index);

struct sim_gpio_pin_state {
    uint32_t flags; // as the firmware configured it (0: disconnected)
    int latch;      // the output latch, physical
    int external;   // 0, 1 or SIM_GPIO_FLOAT
    int level;      // the line's physical level
    bool interrupt; // edge interrupts enabled
};
int sim_gpio_state(int index, sim_gpio_pin_state *out);

// Every change of a line's level, numbered from 1: the pin, the new level
// and the uptime in milliseconds. The last SIM_GPIO_EVENTS_KEPT are kept.
constexpr size_t SIM_GPIO_EVENTS_KEPT = 4096;
struct sim_gpio_event {
    uint64_t seq;
    int64_t ms;
    int pin;
    int level;
};
// Copies up to max events numbered after `after` into out; their count.
size_t sim_gpio_events(uint64_t after, sim_gpio_event *out, size_t max);

// Also appends each change to this file as one JSON line,
// {"ms": uptime milliseconds, "pin": "P0_06", "level": 0 or 1}. The file
// stays open across the firmware's resets (each firmware process writes
// whole lines). 0, or -1 when it cannot be opened.
int sim_gpio_log_to_file(const char *path);
