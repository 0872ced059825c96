// The assertion stop (QV_ASSERT in py/misc.h).
#include "py/port.h"

#include "py/misc.h"

void qv_assert_fail(const char *file, int line, const char *expr) {
    // The kernel log, not the Python console: this is a firmware fault.
    printk("assertion failed: %s (%s:%d)\n", expr, file, line);
    __builtin_trap();
}
