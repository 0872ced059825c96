// Host-only: where the simulated board's GPIO model reports its pins.
#pragma once

// Every change of an output's line level is appended to this file as one
// JSON line, {"ms": uptime milliseconds, "pin": "P0_06", "level": 0 or 1},
// so that LED patterns and pin sequences can be checked afterwards. The file
// is opened for appending here and stays open across the firmware's resets
// (each firmware process after a fork writes whole lines to it). 0, or -1
// when it cannot be opened.
int sim_gpio_log_to_file(const char *path);
