/*
 * Logs an RTOS error by name if the table has it, otherwise by number, then raises OSError with
 * the sign flipped: -22 prints EINVAL and raises 22.
 */
#include "ports/zephyr/common-hal/microcontroller/raise_zephyr_error.h"

#include <zephyr/kernel.h>

#include "py/runtime.h"

void raise_zephyr_error(int err) {
    if (err == 0) {
        return;
    }
    static const struct {
        int err;
        const char *name;
    } names[] = {{-5, "EIO"},          {-22, "EINVAL"},         {-88, "ENOSYS"},         {-112, "EADDRINUSE"},
                 {-120, "EALREADY"},   {-121, "EDESTADDRREQ"},  {-122, "EMSGSIZE"},      {-123, "EPROTONOSUPPORT"},
                 {-125, "EADDRNOTAVAIL"}, {-126, "ENETRESET"},  {-127, "EISCONN"},       {-128, "ENOTCONN"},
                 {-134, "ENOTSUP"}};
    const char *name = nullptr;
    for (const auto &n : names) {
        if (n.err == err) {
            name = n.name;
        }
    }
    // A number without a table row is still raised; just the log line differs.
    if (name) {
        printk("%s\n", name);
    } else {
        printk("Zephyr error %d\n", err);
    }
    qv_raise_OSError(-err);
}
