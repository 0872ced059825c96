// The kernel log. It never reaches the Python console: on the simulated board
// it goes to stderr, or to the file chosen with sim_log_to_file.
#pragma once

#include <cstdarg>

void printk(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void vprintk(const char *fmt, va_list args);
